/*
 * Asks Windows for the running program's path and the temporary folder.
 */
#include "platform/paths.hpp"

#include <windows.h>

#include <string>

namespace platform {

std::filesystem::path current_executable() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A result equal to the buffer size means the path was cut: 260 of 260 retries with 520.
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

std::filesystem::path temp_dir() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  return std::filesystem::path(std::wstring(buf, n));
}

}  // namespace platform
