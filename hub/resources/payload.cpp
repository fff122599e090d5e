#include "hub/resources/payload.hpp"

#include "hub/resources/signed_image.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>

namespace hub::resources {
namespace {

// Reads a whole number of exactly `text.size()` decimal digits.
std::optional<std::uint64_t> digits(std::string_view text) {
  std::uint64_t value = 0;
  // Checking the characters first rules out signs, blanks and trailing text, so from_chars
  // consumes the whole text. Its result goes unchecked because callers pass at most 12 digits,
  // which always fit in 64 bits.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool lower_hex(std::string_view text, std::size_t digits) {
  return text.size() == digits &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void read_at(std::ifstream& in, std::uint64_t offset, char* buffer, std::size_t size) {
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(buffer, static_cast<std::streamsize>(size));
  // A short read counts as a failure, so callers never go on with a partly filled buffer.
  if (!in || static_cast<std::size_t>(in.gcount()) != size) throw PayloadError("cannot read the payload");
}

}  // namespace

bool valid_member_name(const std::string& name) {
  if (name.empty() || name.size() > MAX_NAME_BYTES) return false;
  std::size_t start = 0;
  while (true) {
    // Each round takes the part up to the next "/". Stray slashes show up as empty parts: "/a"
    // fails on its first part, "a//b" on its second, and "a/" on the part after the slash, where
    // start equals the name's length.
    std::size_t end = name.find('/', start);
    std::string_view part(name.data() + start, (end == std::string::npos ? name.size() : end) - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
            c == '_' || c == '+'))
        return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::optional<Payload> Payload::read(const std::filesystem::path& executable) {
  std::ifstream in(executable, std::ios::binary);
  if (!in) throw PayloadError("cannot open " + executable.string());
  in.seekg(0, std::ios::end);
  // A signed Windows program carries its signature after the payload.
  const std::uint64_t file_size = size_before_signature(in, static_cast<std::uint64_t>(in.tellg()));
  if (file_size < TRAILER_SIZE) return std::nullopt;
  std::array<char, TRAILER_SIZE> trailer_bytes;
  read_at(in, file_size - TRAILER_SIZE, trailer_bytes.data(), TRAILER_SIZE);
  const std::string_view trailer(trailer_bytes.data(), TRAILER_SIZE);
  const std::string_view magic(TRAILER_MAGIC);
  if (trailer.substr(0, magic.size()) != magic) return std::nullopt;

  // "<id> <members> <index>\n" after the magic: 16 + 1 + 12 + 1 + 8 + 1 characters.
  const std::string_view fields = trailer.substr(magic.size());
  const std::string_view id = fields.substr(0, 16);
  auto members_size = digits(fields.substr(17, 12));
  auto index_size = digits(fields.substr(30, 8));
  if (!lower_hex(id, 16) || fields[16] != ' ' || fields[29] != ' ' || fields[38] != '\n' || !members_size || !index_size)
    throw PayloadError("damaged payload trailer in " + executable.string());
  if (*index_size > MAX_INDEX_BYTES || *members_size + *index_size > file_size - TRAILER_SIZE)
    throw PayloadError("payload sizes exceed " + executable.string());

  Payload payload;
  payload.executable_ = executable;
  payload.build_id_ = std::string(id);
  const std::uint64_t index_at = file_size - TRAILER_SIZE - *index_size;
  payload.index_.resize(*index_size);
  read_at(in, index_at, payload.index_.data(), payload.index_.size());

  std::uint64_t offset = index_at - *members_size;
  std::size_t line_start = 0;
  while (line_start < payload.index_.size()) {
    std::size_t line_end = payload.index_.find('\n', line_start);
    std::size_t blank = payload.index_.find(' ', line_start);
    if (line_end == std::string::npos || blank == std::string::npos || blank > line_end ||
        payload.members_.size() == MAX_MEMBERS)
      throw PayloadError("damaged payload index in " + executable.string());
    // "<size> <digest> <name>": the digest has a fixed width, the name takes the rest.
    std::string_view size_text = std::string_view(payload.index_).substr(line_start, blank - line_start);
    auto size = size_text.size() <= 12 ? digits(size_text) : std::nullopt;
    const std::size_t name_at = blank + 1 + DIGEST_DIGITS + 1;
    if (name_at > line_end || payload.index_[name_at - 1] != ' ')
      throw PayloadError("damaged payload index in " + executable.string());
    std::string digest = payload.index_.substr(blank + 1, DIGEST_DIGITS);
    std::string name = payload.index_.substr(name_at, line_end - name_at);
    if (!size || !lower_hex(digest, DIGEST_DIGITS) || !valid_member_name(name) || *size > index_at - offset)
      throw PayloadError("damaged payload index in " + executable.string());
    payload.members_.push_back({std::move(name), offset, *size, std::move(digest)});
    offset += *size;
    line_start = line_end + 1;
  }
  if (offset != index_at) throw PayloadError("payload index does not match its bytes in " + executable.string());
  return payload;
}

void Payload::copy(const Member& member, std::ostream& out) const {
  std::ifstream in(executable_, std::ios::binary);
  if (!in) throw PayloadError("cannot open " + executable_.string());
  in.seekg(static_cast<std::streamoff>(member.offset));
  std::array<char, 65536> buffer;
  // Goes in pieces of up to 64 KiB, so memory use does not grow with the member: 150000 bytes are
  // copied as 65536, 65536 and 18928. Write errors stay in the state of `out` for the caller to
  // check.
  for (std::uint64_t left = member.size; left > 0;) {
    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    in.read(buffer.data(), static_cast<std::streamsize>(piece));
    if (static_cast<std::size_t>(in.gcount()) != piece) throw PayloadError("payload cut short in " + executable_.string());
    out.write(buffer.data(), static_cast<std::streamsize>(piece));
    left -= piece;
  }
}

}  // namespace hub::resources
