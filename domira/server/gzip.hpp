#pragma once
#include <string>
#include <string_view>

namespace domira {

// The text compressed as one gzip member. Level 1: pages differ per request (they carry the
// page's identity number), so they are compressed on every request, and the fastest level
// keeps that cheap while text still shrinks several times.
std::string gzip_compress(std::string_view data, int level = 1);

}  // namespace domira
