#include "console.hpp"

#include "platform/text.hpp"

#include <iostream>
#include <string>

namespace updater {

std::string console_text(std::string_view text) {
  std::string line = "[更新] ";
  std::size_t cut = text.size();
  if (cut > MAX_CONSOLE_TEXT) {
    cut = MAX_CONSOLE_TEXT;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  }
  for (char c : text.substr(0, cut)) {
    const auto u = static_cast<unsigned char>(c);
    line += u < 0x20 || u == 0x7f ? '?' : c;
  }
  if (cut < text.size()) line += "…（共 " + std::to_string(text.size()) + " 字节）";
  return line;
}

void console_line(std::string_view text) {
  // One write per line, so that lines from different threads do not interleave.
  std::cout << console_text(text) + "\n" << std::flush;
}

std::string path_text(const std::filesystem::path& p) { return platform::path_utf8(p); }

}  // namespace updater
