/*
 * Hashes a file in 64 KiB blocks, so memory use does not grow with its size, and writes the digest
 * as hex text.
 */
#include "digest.hpp"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace updater {

std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    // High half first: 0x3f gives "3", then "f".
    out += kHex[byte >> 4];
    out += kHex[byte & 0xf];
  }
  return out;
}

std::string file_digest_hex(const std::filesystem::path& path, Digest::Kind kind) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  try {
    Digest digest(kind);
    std::vector<char> block(65536);
    while (in) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      if (in.bad()) return {};
      // The last read usually comes up short and ends the loop; gcount keeps stale block bytes
      // out.
      digest.update(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    return hex(digest.finish());
  } catch (const std::runtime_error&) {
    return {};
  }
}

}  // namespace updater
