// Console lines of the self-update on standard output, each starting with "[更新] ".
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace updater {

// Longest text of one console line, in bytes; what a server sent may be in it.
inline constexpr std::size_t MAX_CONSOLE_TEXT = 480;

// Writes "[更新] " and `text` as one line: control characters (a line break in a server's text
// would start a forged line of its own) become "?", and a text longer than MAX_CONSOLE_TEXT
// is cut at a character boundary and ends in "…（共 N 字节）".
void console_line(std::string_view text);

// The line console_line writes, without its line end.
std::string console_text(std::string_view text);

// A path as UTF-8 text, for messages (on Windows path::string() would use the ANSI code page).
std::string path_text(const std::filesystem::path& p);

}  // namespace updater
