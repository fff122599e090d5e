#include "replacement_script.hpp"

#include "console.hpp"

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/temp_files.hpp"

#include <stdexcept>
#include <string_view>
#include <vector>


namespace updater {
namespace {

// A single-quoted shell word: every "'" becomes '\''.
std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the word is closed, a quote added and the
    // word reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

// The log exists as this user's own plain file before the script appends to it, so that the
// shell's ">>" cannot be sent through a link.
void prepare_log(const std::filesystem::path& path) {
  platform::OutputFile log = platform::OutputFile::append(path);
  log.close();
}

}  // namespace

void write_script_file(const std::filesystem::path& path, const std::string& bytes) {
  platform::OutputFile out = platform::OutputFile::create(path);
  // A close() that fails counts as a failed write, so a script that may be incomplete is not
  // started.
  if (!out.write(bytes) || !out.close()) throw std::runtime_error("cannot write " + path_text(path));
}

std::string batch_script(int attempts) {
  // !NAME! is expanded after the line is parsed; endlocal before the last line turns that off
  // again, so that "!" in the script's own path (%~f0) stays literal.
  const std::string log = ">> \"!" + std::string(LOG_VARIABLE) + "!\"";
  const std::string fresh = "\"!" + std::string(NEW_VARIABLE) + "!\"";
  const std::string current = "\"!" + std::string(CURRENT_VARIABLE) + "!\"";
  const std::string backup = "\"!" + std::string(BACKUP_VARIABLE) + "!\"";
  const std::vector<std::string> lines = {
      "@echo off",
      "setlocal EnableExtensions EnableDelayedExpansion",
      "echo [!date! !time!] bat started " + log,
      "timeout /t 3 /nobreak >nul",
      "set /a attempts=0",
      ":retry",
      "set /a attempts+=1",
      "if not exist " + current + " if exist " + backup + " move /y " + backup + " " + current + " >nul 2>&1",
      "move /y " + current + " " + backup + " >nul 2>&1",
      "if not errorlevel 1 (",
      "    move /y " + fresh + " " + current + " >nul 2>&1",
      "    if not errorlevel 1 goto moved",
      "    move /y " + backup + " " + current + " >nul 2>&1",
      ")",
      "if !attempts! GEQ " + std::to_string(attempts) + " goto giveup",
      "echo [!date! !time!] move failed, retrying " + log,
      "timeout /t 1 /nobreak >nul",
      "goto retry",
      ":moved",
      "echo [!date! !time!] move ok " + log,
      "timeout /t 1 /nobreak >nul",
      "del /f /q " + backup + " >nul 2>&1",
      "goto launch",
      ":giveup",
      "if not exist " + current + " move /y " + backup + " " + current + " >nul 2>&1",
      "echo [!date! !time!] move failed, giving up " + log,
      ":launch",
      "echo [!date! !time!] launching: !" + std::string(CURRENT_VARIABLE) + "! " + log,
      current,
      "echo [!date! !time!] launch done " + log,
      "endlocal",
      "del \"%~f0\"",
  };
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

platform::EnvironmentVariables batch_variables(const std::filesystem::path& log, const std::filesystem::path& new_exe,
                                               const std::filesystem::path& current_exe,
                                               const std::filesystem::path& backup) {
  return {{LOG_VARIABLE, path_text(log)},
          {NEW_VARIABLE, path_text(new_exe)},
          {CURRENT_VARIABLE, path_text(current_exe)},
          {BACKUP_VARIABLE, path_text(backup)}};
}

std::filesystem::path backup_path(const std::filesystem::path& current_exe) {
  std::filesystem::path backup = current_exe;
  backup += ".old-" + platform::unique_suffix();
  return backup;
}

std::string posix_script(const std::string& log, const std::string& new_exe,
                         const std::string& current_exe, const std::string& self,
                         int attempts) {
  // `mv` onto a directory would move the file into it, hence the -d test; a directory there counts
  // as a failed attempt. The program runs in the foreground, so 'launch done' is logged only after
  // it exits.
  return "#!/bin/sh\n"
         "log=" + shell_quote(log) + "\n"
         "new=" + shell_quote(new_exe) + "\n"
         "current=" + shell_quote(current_exe) + "\n"
         "note() { printf '%s\\n' \"[$(date '+%Y-%m-%d %H:%M:%S')] $1\" >> \"$log\"; }\n"
         "note 'bat started'\n"
         "sleep 3\n"
         "chmod 755 \"$new\" 2>/dev/null\n"
         "attempts=0\n"
         "while :; do\n"
         "    attempts=$((attempts + 1))\n"
         "    if [ ! -d \"$current\" ] && mv -f \"$new\" \"$current\" 2>/dev/null; then\n"
         "        note 'move ok'\n"
         "        sleep 1\n"
         "        break\n"
         "    fi\n"
         "    if [ \"$attempts\" -ge " + std::to_string(attempts) + " ]; then\n"
         "        note 'move failed, giving up'\n"
         "        break\n"
         "    fi\n"
         "    note 'move failed, retrying'\n"
         "    sleep 1\n"
         "done\n"
         "note \"launching: $current\"\n"
         "\"$current\"\n"
         "note 'launch done'\n"
         "rm -f " + shell_quote(self) + "\n";
}

void _launch_updater_bat(const std::filesystem::path& new_exe,
                         const std::filesystem::path& current_exe,
                         const std::filesystem::path& temp_dir) {
  prepare_log(temp_dir / LOG_NAME);
  const ReplacementScript script = write_replacement_script(new_exe, current_exe, temp_dir);
  platform::start_script_detached(script.path, script.variables);
}

void _launch_updater_bat(const std::filesystem::path& new_exe,
                         const std::filesystem::path& current_exe) {
  _launch_updater_bat(new_exe, current_exe, platform::private_temp_dir());
}

}  // namespace updater
