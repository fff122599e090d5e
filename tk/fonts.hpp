// Font aliases: the UI asks for Windows font families ("微软雅黑", "Segoe UI Emoji",
// "Consolas"); on Linux a fontconfig file maps them to the closest installed fonts.
#pragma once

#include <filesystem>

namespace tk {

// Adds the rules of the fontconfig file `file` to this process's font configuration.
// Call before the first Interp loads Tk. Returns false when the file is missing or invalid;
// does nothing (and returns true) where fontconfig is not used.
bool load_font_aliases(const std::filesystem::path& file);

}  // namespace tk
