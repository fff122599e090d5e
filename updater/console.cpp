#include "console.hpp"

#include <iostream>
#include <string>

namespace updater {

void console_line(std::string_view text) {
  // One write per line, so that lines from different threads do not interleave.
  std::string line = "[更新] ";
  line += text;
  line += '\n';
  std::cout << line << std::flush;
}

std::string path_text(const std::filesystem::path& p) {
  auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace updater
