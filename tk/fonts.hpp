// Font aliases: the UI asks for Windows font families ("微软雅黑", "Segoe UI Emoji",
// "Consolas"); on Linux a fontconfig file maps them to the closest installed fonts.
#pragma once

#include <filesystem>

namespace tk {

// Adds the rules of the fontconfig file `file` to this process's font configuration.
// Call before the first Interp loads Tk. Returns false when the file is missing or invalid;
// does nothing (and returns true) where fontconfig is not used.
bool load_font_aliases(const std::filesystem::path& file);

// The glyph images Xft may keep for a display before it drops glyphs and loads them again.
// Colour emoji glyphs are large (Noto Color Emoji's are 136 x 128 colour bitmaps, whatever the
// size shown): within Xft's default of 4 MB, a window with a dozen emoji in a few sizes
// decodes them again on every redraw.
inline constexpr long GLYPH_MEMORY = 16L << 20;

// Gives the X display `x_display` (a Display*) GLYPH_MEMORY as its Xft.maxglyphmemory
// resource, unless the user's X resources set one. Xft reads it when the first font is
// opened on the display; later calls change nothing. Does nothing where X is not used.
void reserve_glyph_memory(void* x_display);

}  // namespace tk
