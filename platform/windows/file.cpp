/*
 * Opens C streams through _wfopen, so path characters outside ANSI survive.
 */
#include "platform/file.hpp"

#include "platform/windows/wide.hpp"

namespace platform {

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  return _wfopen(path.c_str(), win::widen(mode).c_str());
}

}  // namespace platform
