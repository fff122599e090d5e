/*
 * Produces the texts of the two replacement scripts, writes script files and starts the one for
 * this platform. Raw paths go into batch_script() and posix_script(), which do all the escaping
 * themselves, so callers must not quote anything beforehand. _launch_updater_bat() prepares the
 * log, then has the script written, then starts it; an exception in an earlier step means that
 * nothing is started.
 */
#include "replacement_script.hpp"

#include "console.hpp"

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/temp_files.hpp"

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>


namespace updater {
namespace {

// Inside a batch file "%" starts a variable reference; "%%" is a literal "%".
std::string batch_escape(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// For the unquoted log text of the "launching:" line: the characters that cmd.exe would take
// as redirection or command separators are taken literally after a caret.
std::string batch_echo_escape(std::string_view path) {
  std::string out;
  // Percent signs are doubled before the carets go in: "a&b%" becomes "a^&b%%".
  for (char c : batch_escape(path)) {
    if (c == '^' || c == '&' || c == '|' || c == '<' || c == '>') out += '^';
    out += c;
  }
  return out;
}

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

std::string batch_script(const std::string& log, const std::string& new_exe,
                         const std::string& current_exe, int attempts) {
  // These stand inside double quotes, where "&" and the like are already literal. The launching
  // line starts from the raw path instead, as batch_echo_escape() doubles "%" itself.
  const std::string L = batch_escape(log), N = batch_escape(new_exe), C = batch_escape(current_exe);
  // cmd.exe expands %attempts% when it parses the whole bracketed block, which is after the `set
  // /a` above it, so the test sees the current count. With 60 attempts the 60th failed move jumps
  // to :giveup, which runs on into :launch.
  const std::vector<std::string> lines = {
      "@echo off",
      "chcp 65001 >nul",
      "echo [%date% %time%] bat started >> \"" + L + "\"",
      "timeout /t 3 /nobreak >nul",
      "set /a attempts=0",
      ":retry",
      "set /a attempts+=1",
      "move /y \"" + N + "\" \"" + C + "\"",
      "if errorlevel 1 (",
      "    if %attempts% GEQ " + std::to_string(attempts) + " goto giveup",
      "    echo [%date% %time%] move failed, retrying >> \"" + L + "\"",
      "    timeout /t 1 /nobreak >nul",
      "    goto retry",
      ")",
      "echo [%date% %time%] move ok >> \"" + L + "\"",
      "timeout /t 1 /nobreak >nul",
      "goto launch",
      ":giveup",
      "echo [%date% %time%] move failed, giving up >> \"" + L + "\"",
      ":launch",
      "echo [%date% %time%] launching: " + batch_echo_escape(current_exe) + " >> \"" + L + "\"",
      "\"" + C + "\"",
      "echo [%date% %time%] launch done >> \"" + L + "\"",
      "del \"%~f0\"",
  };
  std::string out = "\xEF\xBB\xBF";
  for (const auto& line : lines) out += line + "\r\n";
  return out;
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
  // The script's first note already appends to the log, so this has to come before the start.
  prepare_log(temp_dir / LOG_NAME);
  platform::start_script_detached(write_replacement_script(new_exe, current_exe, temp_dir));
}

void _launch_updater_bat(const std::filesystem::path& new_exe,
                         const std::filesystem::path& current_exe) {
  _launch_updater_bat(new_exe, current_exe, platform::private_temp_dir());
}

}  // namespace updater
