#include "release_statement.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace updater {
namespace {

constexpr std::size_t MAX_VALUE = 200;

bool plain_value(std::string_view v) {
  return !v.empty() && v.size() <= MAX_VALUE && std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == '+';
  });
}

bool sha256_hex(std::string_view v) {
  return v.size() == 64 &&
         std::all_of(v.begin(), v.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string format_statement(const ReleaseStatement& s) {
  for (std::string_view v : {std::string_view(s.app_id), std::string_view(s.platform), std::string_view(s.version),
                             std::string_view(s.file)})
    if (!plain_value(v)) throw std::invalid_argument("not allowed in a release statement: '" + std::string(v) + "'");
  if (!sha256_hex(s.sha256)) throw std::invalid_argument("not a SHA-256 digest: '" + s.sha256 + "'");
  return "app=" + s.app_id + " platform=" + s.platform + " version=" + s.version + " file=" + s.file +
         " size=" + std::to_string(s.size) + " sha256=" + s.sha256;
}

std::optional<ReleaseStatement> parse_statement(std::string_view text, std::string& error) {
  ReleaseStatement s;
  std::string* text_fields[] = {&s.app_id, &s.platform, &s.version, &s.file, &s.sha256};
  const std::string_view names[] = {"app", "platform", "version", "file", "sha256", "size"};
  bool seen[6] = {};
  auto fail = [&](std::string why) -> std::optional<ReleaseStatement> {
    error = std::move(why);
    return std::nullopt;
  };
  while (!text.empty()) {
    std::size_t blank = text.find(' ');
    std::string_view field = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    std::size_t eq = field.find('=');
    if (eq == std::string_view::npos || eq == 0) return fail("a field without a name");
    std::string_view name = field.substr(0, eq), value = field.substr(eq + 1);
    auto known = std::find(std::begin(names), std::end(names), name);
    if (known == std::end(names)) continue;
    const auto i = static_cast<std::size_t>(known - std::begin(names));
    if (seen[i]) return fail("the field " + std::string(name) + " twice");
    seen[i] = true;
    if (!plain_value(value)) return fail("the field " + std::string(name) + " has no plain value");
    if (name == "size") {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), s.size);
      if (ec != std::errc() || end != value.data() + value.size()) return fail("the size is not a whole number");
    } else {
      *text_fields[i] = std::string(value);
    }
  }
  for (std::size_t i = 0; i < std::size(names); ++i)
    if (!seen[i]) return fail("no field " + std::string(names[i]));
  if (!sha256_hex(s.sha256)) return fail("sha256 is not 64 lower-case hexadecimal digits");
  return s;
}

}  // namespace updater
