// What lets an interrupted download go on where it stopped: a range request for the rest, made
// only while the server's validator shows that the file is still the same.
#pragma once

#include "http_fetch.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The pauses before each new attempt of an interrupted download; their number is the number
// of attempts after the first.
std::vector<std::chrono::milliseconds> default_retry_pauses();

// The bytes an interrupted attempt left in the file, and the validator that a range request
// for the rest names in If-Range. No validator: the next attempt starts over.
struct ResumePoint {
  std::uint64_t bytes = 0;
  std::string validator;
};

// The If-Range validator of a reply: its ETag when it is a strong one, else its
// Last-Modified date; empty when it has neither (or only a weak ETag).
std::string range_validator(const FetchStart& reply);

// "bytes FIRST-LAST/TOTAL" (TOTAL may be "*"); nothing for any other form.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
};
std::optional<ContentRange> parse_content_range(std::string_view value);

}  // namespace updater
