/*
 * Turns version texts into lists of integers and compares those, so "1.10" is newer than "1.9". A
 * text is decoded to code points, trimmed and split at dots, and each part is parsed on its own.
 * One bad part, malformed UTF-8 or a JSON value that is not a string makes the whole version {0},
 * so callers get no error to handle.
 */
#include "version.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <array>
#include <optional>

namespace updater {
namespace {

// First code point ("digit zero") of every run of ten decimal digits in Unicode 15.
constexpr std::array<char32_t, 68> kDigitZeros = {
    0x30,    0x660,   0x6f0,   0x7c0,   0x966,   0x9e6,   0xa66,   0xae6,   0xb66,   0xbe6,
    0xc66,   0xce6,   0xd66,   0xde6,   0xe50,   0xed0,   0xf20,   0x1040,  0x1090,  0x17e0,
    0x1810,  0x1946,  0x19d0,  0x1a80,  0x1a90,  0x1b50,  0x1bb0,  0x1c40,  0x1c50,  0xa620,
    0xa8d0,  0xa900,  0xa9d0,  0xa9f0,  0xaa50,  0xabf0,  0xff10,  0x104a0, 0x10d30, 0x11066,
    0x110f0, 0x11136, 0x111d0, 0x112f0, 0x11450, 0x114d0, 0x11650, 0x116c0, 0x11730, 0x118e0,
    0x11950, 0x11c50, 0x11d50, 0x11da0, 0x11f50, 0x16a60, 0x16ac0, 0x16b50, 0x1d7ce, 0x1d7d8,
    0x1d7e2, 0x1d7ec, 0x1d7f6, 0x1e140, 0x1e2f0, 0x1e4f0, 0x1e950, 0x1fbf0};

std::optional<int> digit_value(char32_t c) {
  // Finds the last run starting at or before `c`, which needs the table in ascending order. U+0665
  // lands on the run at 0x660 and gives 5; "A" (0x41) lands on 0x30, is 17 away and is no digit.
  auto it = std::upper_bound(kDigitZeros.begin(), kDigitZeros.end(), c);
  if (it == kDigitZeros.begin()) return std::nullopt;
  char32_t zero = *(it - 1);
  if (c - zero < 10) return static_cast<int>(c - zero);
  return std::nullopt;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85 || c == 0xa0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 ||
         c == 0x202f || c == 0x205f || c == 0x3000;
}

// Decodes UTF-8; nullopt on a malformed sequence.
std::optional<std::u32string> decode_utf8(std::string_view s) {
  // The smallest code point allowed for each number of continuation bytes; anything lower is an
  // overlong encoding.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the number of continuation bytes; 4 stands for a byte that cannot start
    // a character.
    std::size_t extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xe ? 2 : (b >> 3) == 0x1e ? 3 : 4;
    if (extra == 4 || (extra > 0 && i + extra >= s.size())) return std::nullopt;
    // Keeps the payload bits of the lead byte: 0xE4 has two bytes following, so the mask is 0x0f
    // and leaves 4.
    char32_t c = extra == 0 ? b : b & (0x3f >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      auto cont = static_cast<unsigned char>(s[i + k]);
      if ((cont & 0xc0) != 0x80) return std::nullopt;
      c = (c << 6) | (cont & 0x3f);
    }
    if (c < kMin[extra] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return std::nullopt;
    out.push_back(c);
    i += extra + 1;
  }
  return out;
}

std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// One part: optional sign, then digits with single underscores between digits.
std::optional<std::int64_t> parse_part(std::u32string_view part) {
  // Each part is trimmed as well, so "1 . 2" reads as 1.2, but a space after the sign fails.
  part = trim(part);
  bool negative = false;
  if (!part.empty() && (part.front() == U'+' || part.front() == U'-')) {
    negative = part.front() == U'-';
    part.remove_prefix(1);
  }
  // Catches a lone sign and also the empty parts of "1." and "1..2".
  if (part.empty()) return std::nullopt;
  // Accumulated as a negative number so that the most negative value fits too.
  std::int64_t value = 0;
  bool after_digit = false;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] == U'_') {
      // "1_0" gives 10, while "_1", "1__0" and "1_" are rejected.
      if (!after_digit || i + 1 == part.size()) return std::nullopt;
      after_digit = false;
      continue;
    }
    auto d = digit_value(part[i]);
    if (!d) return std::nullopt;
    // For "12" the value goes 0, -1, -12 and is negated at the end.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, *d, &value))
      return std::nullopt;
    after_digit = true;
  }
  if (negative) return value;
  // The positive counterpart of INT64_MIN does not fit, so it is valid only with a minus sign.
  if (value == INT64_MIN) return std::nullopt;
  return -value;
}

}  // namespace

VersionValue _parse_version(std::string_view v) {
  const VersionValue failure{0};
  auto text = decode_utf8(v);
  if (!text) return failure;
  std::u32string_view rest = trim(*text);
  VersionValue numbers;
  while (true) {
    auto dot = rest.find(U'.');
    // Without a further dot the count is npos and the part is all that remains.
    auto n = parse_part(rest.substr(0, dot));
    if (!n) return failure;
    numbers.push_back(*n);
    if (dot == std::u32string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return numbers;
}

VersionValue _parse_version(const boost::json::value& v) {
  if (!v.is_string()) return {0};
  const auto& s = v.get_string();
  return _parse_version(std::string_view(s.data(), s.size()));
}

bool _is_newer(const boost::json::value& remote, std::string_view local) {
  return _parse_version(remote) > _parse_version(local);
}

bool _is_newer(std::string_view remote, std::string_view local) {
  return _parse_version(remote) > _parse_version(local);
}

// " 01.2_0 " becomes "1.20", and anything that does not parse becomes "0".
std::string normalised_version(const boost::json::value& v) {
  std::string out;
  for (auto n : _parse_version(v)) {
    if (!out.empty()) out += '.';
    out += std::to_string(n);
  }
  return out;
}

}  // namespace updater
