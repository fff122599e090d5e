// The release statement: the signed trusted comment that says what a release file is, so
// that a genuine file cannot be passed off as another release (an older one, another
// platform's, another program's). One line of fields "name=value" separated by blanks:
//
//   app=kestrine platform=linux-x86_64 version=1.2.0 file=vorandel-1.2.0-linux-x86_64 size=1165336 sha256=<64 hex>
//
// Every field is required once; fields of other names are ignored (a later format may add
// some). Values are letters, digits and ".-_+".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

struct ReleaseStatement {
  std::string app_id;
  std::string platform;
  std::string version;
  std::string file;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

// The trusted comment's text. Throws std::invalid_argument when a value is not allowed.
std::string format_statement(const ReleaseStatement& statement);

// Nothing, with `error` set, when `text` is not a statement.
std::optional<ReleaseStatement> parse_statement(std::string_view text, std::string& error);

}  // namespace updater
