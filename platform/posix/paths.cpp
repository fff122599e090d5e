/*
 * Finds the process's paths from /proc, the environment and the standard library.
 */
#include "platform/paths.hpp"

#include <cstdlib>
#include <system_error>

namespace platform {

std::filesystem::path current_executable() {
  // Throws std::filesystem::filesystem_error when the link cannot be read.
  return std::filesystem::read_symlink("/proc/self/exe");
}

std::filesystem::path temp_dir() { return std::filesystem::temp_directory_path(); }

std::filesystem::path user_cache_dir() {
  auto absolute_from = [](const char* variable) -> std::filesystem::path {
    const char* value = std::getenv(variable);
    // Unset, empty and relative values all give an empty path, which makes the caller try the next
    // choice.
    if (value == nullptr || value[0] != '/') return {};
    return value;
  };
  if (auto cache = absolute_from("XDG_CACHE_HOME"); !cache.empty()) return cache;
  if (auto home = absolute_from("HOME"); !home.empty()) return home / ".cache";
  return temp_dir();
}

}  // namespace platform
