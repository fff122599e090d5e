/*
 * Hashes a file in blocks of 64 KiB, so memory use does not grow with its size, and returns the
 * digest as hexadecimal text.
 */
#include "md5.hpp"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace updater {

std::string file_md5_hex(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  try {
    Md5 md5;
    std::vector<char> block(65536);
    while (in) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      if (in.bad()) return {};
      // The last read usually fails at the end of the file but still delivers gcount() bytes:
      // 70000 bytes arrive as 65536 and 4464.
      md5.update(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : md5.finish()) {
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    }
    return out;
  } catch (const std::runtime_error&) {
    return {};
  }
}

}  // namespace updater
