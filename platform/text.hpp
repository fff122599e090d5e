// Paths as UTF-8 text. Every string of this program is UTF-8; std::filesystem::path's narrow
// constructor and string() use the ANSI code page on Windows, so a path crosses between the two
// only through these functions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The path that the UTF-8 text `utf8` names.
std::filesystem::path utf8_path(std::string_view utf8);

// The path as UTF-8 text (generic separators are not imposed: the native form is kept).
std::string path_utf8(const std::filesystem::path& p);

}  // namespace platform
