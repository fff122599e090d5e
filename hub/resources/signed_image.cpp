#include "hub/resources/signed_image.hpp"

#include <array>

namespace hub::resources {
namespace {

// Little-endian `N`-byte number at `offset`, or nothing when the file is shorter.
template <std::size_t N>
bool read_le(std::istream& in, std::uint64_t offset, std::uint64_t file_size, std::uint64_t& value) {
  if (offset > file_size || file_size - offset < N) return false;
  std::array<unsigned char, N> bytes{};
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), N);
  if (!in) return false;
  value = 0;
  for (std::size_t i = N; i-- > 0;) value = (value << 8) | bytes[i];
  return true;
}

constexpr std::uint64_t kSecurityDirectory = 4;  // IMAGE_DIRECTORY_ENTRY_SECURITY

}  // namespace

std::uint64_t size_before_signature(std::istream& in, std::uint64_t file_size) {
  std::uint64_t mz = 0, pe_at = 0, pe = 0, magic = 0;
  if (!read_le<2>(in, 0, file_size, mz) || mz != 0x5A4D) return file_size;  // "MZ"
  if (!read_le<4>(in, 0x3C, file_size, pe_at)) return file_size;
  if (!read_le<4>(in, pe_at, file_size, pe) || pe != 0x00004550) return file_size;  // "PE\0\0"
  const std::uint64_t optional = pe_at + 24;  // after the signature and the COFF header
  if (!read_le<2>(in, optional, file_size, magic)) return file_size;
  std::uint64_t count_at = 0, directories = 0;
  if (magic == 0x10B) {         // PE32
    count_at = optional + 92;
  } else if (magic == 0x20B) {  // PE32+
    count_at = optional + 108;
  } else {
    return file_size;
  }
  std::uint64_t count = 0, table = 0, table_size = 0;
  directories = count_at + 4;
  if (!read_le<4>(in, count_at, file_size, count) || count <= kSecurityDirectory) return file_size;
  const std::uint64_t entry = directories + kSecurityDirectory * 8;
  if (!read_le<4>(in, entry, file_size, table) || !read_le<4>(in, entry + 4, file_size, table_size)) return file_size;
  if (table_size == 0 || table > file_size || file_size - table != table_size) return file_size;
  // The zero bytes that aligned the table to 8.
  std::uint64_t end = table;
  for (int i = 0; i < 7 && end > 0; ++i) {
    std::uint64_t byte = 1;
    if (!read_le<1>(in, end - 1, file_size, byte) || byte != 0) break;
    --end;
  }
  in.clear();
  return end;
}

}  // namespace hub::resources
