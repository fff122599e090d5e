// SHA-256 (FIPS 180-4), for the digests of the payload's members. Kept here rather than taken
// from a crypto library so that the executable loads nothing more before its splash.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace hub::resources {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
  std::string hex();

 private:
  void block(const unsigned char* p);
  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace hub::resources
