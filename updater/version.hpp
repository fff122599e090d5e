// Version texts ("1.1.0") read as sequences of whole numbers and compared lexicographically.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The numbers read from a version text; (0) when the text does not parse.
using VersionValue = std::vector<std::int64_t>;

// Splits `v` (trimmed of white space) at every "." and reads each part as a whole number:
// white space around it, an optional sign, decimal digits of any script with single
// underscores between digits. Any part that does not read, or does not fit 64 bits, gives (0).
VersionValue _parse_version(std::string_view v);
// A JSON value that is not a string gives (0).
VersionValue _parse_version(const boost::json::value& v);
inline VersionValue _parse_version(const char* v) { return _parse_version(std::string_view(v)); }

// True when `remote` is strictly greater than `local`, compared number by number; a proper
// prefix is the smaller.
bool _is_newer(const boost::json::value& remote, std::string_view local);
bool _is_newer(std::string_view remote, std::string_view local);
inline bool _is_newer(const char* remote, std::string_view local) {
  return _is_newer(std::string_view(remote), local);
}

// The parsed numbers written in decimal and joined by ".": the only form of a version that
// may enter a file name.
std::string normalised_version(const boost::json::value& v);

}  // namespace updater
