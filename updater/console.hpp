// Console lines of the self-update on standard output, each starting with "[更新] ".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace updater {

void console_line(std::string_view text);

// A path as UTF-8 text, for messages (on Windows path::string() would use the ANSI code page).
std::string path_text(const std::filesystem::path& p);

}  // namespace updater
