// Paths the operating system gives this process.
#pragma once

#include <filesystem>

namespace platform {

// The absolute path of the running executable.
std::filesystem::path current_executable();

// The per-user directory for temporary files (TMPDIR or /tmp; GetTempPath on Windows).
std::filesystem::path temp_dir();

}  // namespace platform
