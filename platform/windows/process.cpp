/*
 * Starts child processes in three ways: detached, waited for on this program's own standard
 * streams, or waited for with their output collected. Text arrives as UTF-8 and is widened for
 * CreateProcessW; extra variables go into a copy of the environment, so this process's own stays
 * unchanged. A child that cannot be started raises std::system_error, while one that starts and
 * then fails shows it only in its exit code, which detached starts do not report.
 */
#include "platform/process.hpp"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/command_line.hpp"
#include "platform/windows/wide.hpp"

namespace platform {
namespace {

[[noreturn]] void throw_last_error(const std::string& what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// The path of cmd.exe in the system directory: never one found beside the program or on PATH.
std::wstring system_cmd_exe() {
  std::wstring dir(MAX_PATH, L'\0');
  UINT n = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
  // On success n excludes the terminating NUL; for a buffer that is too small it is the size
  // needed, so n >= size means nothing usable was written.
  if (n == 0 || n >= dir.size()) throw_last_error("cannot find the system directory");
  dir.resize(n);
  return dir + L"\\cmd.exe";
}

// This process's environment with `variables` added (an earlier variable of the same name is
// dropped), as a block for CreateProcessW: NAME=VALUE strings, each ended by a NUL, then one
// more NUL.
std::wstring environment_with(const std::vector<std::pair<std::wstring, std::wstring>>& variables) {
  // For the name PATH, "Path=C:\x" has '=' at index 4 and matches without regard to case;
  // "PATHEXT=.EXE" has 'E' there and is kept.
  auto replaced = [&](std::wstring_view entry) {
    for (const auto& [name, value] : variables)
      if (entry.size() > name.size() && entry[name.size()] == L'=' &&
          CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(),
                               static_cast<int>(name.size()), TRUE) == CSTR_EQUAL)
        return true;
    return false;
  };
  std::wstring block;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* p = env; *p != L'\0'; p += wcslen(p) + 1) {
      std::wstring_view entry(p);
      if (!replaced(entry)) block.append(entry).push_back(L'\0');
    }
    FreeEnvironmentStringsW(env);
  }
  for (const auto& [name, value] : variables) block.append(name).append(L"=").append(value).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// Starts `application` (or the program the command line names) detached: no inherited
// handles, no console window, a process group of its own so that it outlives us.
void start_detached(const wchar_t* application, std::wstring command_line, wchar_t* environment,
                    const std::string& what) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, hence the string taken by value. A null
  // `environment` gives the child this process's own.
  if (!CreateProcessW(application, command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                      environment, nullptr, &si, &pi))
    throw_last_error("cannot start " + what);
  // Closing these handles does not end the child; it only gives up our references to it.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace

void spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) throw std::invalid_argument("spawn_detached: empty argument vector");
  // With no application given, Windows takes the program from the command line's first word and
  // searches for it, PATH included.
  start_detached(nullptr, win::widen(windows_command_line(argv)), nullptr, argv[0]);
}

void start_script_detached(const std::filesystem::path& script, const EnvironmentVariables& variables) {
  std::wstring cmd = system_cmd_exe();
  // The script's path travels in a variable, not in the command line, so cmd.exe is started with
  // the same text for every script.
  std::vector<std::pair<std::wstring, std::wstring>> wide{{win::widen(SCRIPT_PATH_VARIABLE), script.wstring()}};
  for (const auto& [name, value] : variables) wide.emplace_back(win::widen(name), win::widen(value));
  std::wstring environment = environment_with(wide);
  start_detached(cmd.c_str(), win::widen(script_command_line()), environment.data(), "cmd.exe");
}

int run_and_wait(const std::vector<std::string>& argv, const EnvironmentVariables& variables) {
  if (argv.empty() || argv[0].empty()) throw std::invalid_argument("run_and_wait: empty argument vector");
  std::vector<std::pair<std::wstring, std::wstring>> wide;
  for (const auto& [name, value] : variables) wide.emplace_back(win::widen(name), win::widen(value));
  std::wstring environment = environment_with(wide);
  // Naming the application turns off the PATH search that spawn_detached relies on: argv[0] must
  // itself lead to the program.
  std::wstring application = win::widen(argv[0]);
  std::wstring command_line = win::widen(windows_command_line(argv));
  // The same standard streams: a redirected output of this program gets the child's lines too.
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), nullptr, &si, &pi))
    throw_last_error("cannot start " + argv[0]);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Codes above INT_MAX come out negative: 0xC0000005, an access violation, is returned as
  // -1073741819.
  return static_cast<int>(code);
}

CaptureResult run_capture(const std::string& shell_command) {
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) throw_last_error("cannot create a pipe");
  // Both pipe ends were created inheritable, but the child needs only the write end.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null_in;
  si.hStdOutput = write_end;
  // Both streams share one pipe, so error text lands in `output` among the normal lines.
  si.hStdError = write_end;
  PROCESS_INFORMATION pi{};
  std::wstring command_line = L"cmd.exe /c " + win::widen(shell_command);
  BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  // Our copy of the write end must go before reading: while it is open, ReadFile never reports the
  // end of the pipe and the loop would hang.
  CloseHandle(write_end);
  if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
  if (!started) {
    CloseHandle(read_end);
    throw_last_error("cannot start cmd.exe");
  }
  CaptureResult result;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) result.output.append(buf, n);
  CloseHandle(read_end);
  // Waiting comes after the pipe is drained, because a child blocked on a full pipe would never
  // exit.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  result.status = static_cast<int>(code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return result;
}

void exit_now(int status) {
  // TerminateProcess runs no destructors or exit handlers, so buffered stdio output would be lost
  // without this flush.
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));  // not reached
}

}  // namespace platform
