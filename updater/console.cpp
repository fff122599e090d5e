#include "console.hpp"

#include "platform/text.hpp"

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

std::string path_text(const std::filesystem::path& p) { return platform::path_utf8(p); }

}  // namespace updater
