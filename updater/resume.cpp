#include "resume.hpp"

#include <charconv>

namespace updater {
namespace {

bool read_number(std::string_view text, std::uint64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::vector<std::chrono::milliseconds> default_retry_pauses() {
  using namespace std::chrono_literals;
  return {2s, 5s, 15s};
}

std::string range_validator(const FetchStart& reply) {
  if (!reply.etag.empty() && !reply.etag.starts_with("W/")) return reply.etag;
  return reply.last_modified;
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
  if (!value.starts_with("bytes ")) return std::nullopt;
  value.remove_prefix(6);
  const std::size_t dash = value.find('-'), slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
  ContentRange range;
  if (!read_number(value.substr(0, dash), range.first) ||
      !read_number(value.substr(dash + 1, slash - dash - 1), range.last) || range.last < range.first)
    return std::nullopt;
  const std::string_view total = value.substr(slash + 1);
  if (total != "*") {
    std::uint64_t t = 0;
    if (!read_number(total, t) || t <= range.last) return std::nullopt;
    range.total = t;
  }
  return range;
}

}  // namespace updater
