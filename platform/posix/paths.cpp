#include "platform/paths.hpp"

#include <system_error>

namespace platform {

std::filesystem::path current_executable() {
  return std::filesystem::read_symlink("/proc/self/exe");
}

std::filesystem::path temp_dir() { return std::filesystem::temp_directory_path(); }

}  // namespace platform
