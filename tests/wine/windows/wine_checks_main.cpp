/*
 * Runs the wine checks as one GoogleTest program and reads their settings from the environment as
 * UTF-8 text.
 */
#include "wine_checks.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "platform/windows/wide.hpp"

namespace wine_checks {

std::string env(const char* name) {
  std::wstring wide_name = platform::win::widen(name);
  // This first call returns the length including the terminating null, the second one without it,
  // so the resize drops the null.
  DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
  value.resize(n);
  return platform::win::narrow(value);
}

std::filesystem::path scratch_dir() {
  std::string dir = env("WINE_CHECKS_SCRATCH");
  return dir.empty() ? platform::temp_dir() : platform::utf8_path(dir);
}

}  // namespace wine_checks

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
