// Paths the operating system gives this process.
#pragma once

#include <filesystem>

namespace platform {

// The absolute path of the running executable.
std::filesystem::path current_executable();

// The per-user directory for temporary files (TMPDIR or /tmp; GetTempPath on Windows).
std::filesystem::path temp_dir();

// The per-user directory for data the program can recreate: XDG_CACHE_HOME when it is an
// absolute path, else $HOME/.cache (the temporary directory without a home); on Windows
// %LOCALAPPDATA% (the known folder LocalAppData). It need not exist yet.
std::filesystem::path user_cache_dir();

}  // namespace platform
