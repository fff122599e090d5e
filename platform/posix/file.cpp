/*
 * Opens files directly, since POSIX paths are already narrow strings.
 */
#include "platform/file.hpp"

namespace platform {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

}  // namespace platform
