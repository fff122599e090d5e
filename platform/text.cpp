/*
 * Converts between UTF-8 strings and paths through std::u8string, which std::filesystem::path
 * reads as UTF-8 on every platform.
 */
#include "platform/text.hpp"

namespace platform {

std::filesystem::path utf8_path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_utf8(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace platform
