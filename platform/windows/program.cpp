#include "platform/program.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>

#include "platform/windows/wide.hpp"

namespace platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  int n = 0;
  std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &n), &LocalFree);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) args.push_back(win::narrow(wide.get()[i]));
  return args;
}

namespace {

// True when `handle` leads somewhere: a file, a pipe or a console.
bool usable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void use_parent_console() {
  if (usable(GetStdHandle(STD_OUTPUT_HANDLE))) return;  // redirected: keep it
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;   // not started from a console
  SetConsoleOutputCP(CP_UTF8);
  FILE* ignored = nullptr;
  freopen_s(&ignored, "CONOUT$", "w", stdout);
  freopen_s(&ignored, "CONOUT$", "w", stderr);
}

std::optional<std::string> take_environment_variable(const std::string& name) {
  // The Win32 environment, from which CreateProcessW copies a child's (the C runtime's
  // getenv keeps a copy of its own, not read here).
  const std::wstring wide_name = win::widen(name);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  value.resize(length < size ? length : 0);
  SetEnvironmentVariableW(wide_name.c_str(), nullptr);
  return win::narrow(value);
}

}  // namespace platform
