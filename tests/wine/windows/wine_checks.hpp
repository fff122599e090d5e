// Checks of the Windows build that run under wine, started by tests/wine/wine_test.cpp, which
// passes what they need in the environment:
//   WINE_CHECKS_SCRATCH   a folder (Windows path) the checks may fill
//   WINE_CHECKS_EXE       the installed vorandel.exe, in a folder with blanks and Chinese
//   WINE_CHECKS_TOOLS     a folder with the tool programs
//   WINE_CHECKS_SERVER    the base address of a version service on 127.0.0.1
#pragma once

#include <filesystem>
#include <string>

namespace wine_checks {

// The value of the environment variable `name` (UTF-8); empty when unset.
std::string env(const char* name);

// WINE_CHECKS_SCRATCH as a path; the system's temporary folder when unset.
std::filesystem::path scratch_dir();

// What the driver's version service offers as version 1.2.0 (wine_test.cpp serves the same).
inline std::string download_body() { return std::string(300000, 'e') + "end"; }

}  // namespace wine_checks
