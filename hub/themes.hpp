// The three colour palettes and the current one. Read and changed on the GUI thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace hub {

// Palette key -> value: 18 colours (#RRGGBB) plus "_name" and "_icon".
using Palette = std::map<std::string, std::string>;

extern const std::map<std::string, Palette> THEMES;
// Order of the theme buttons, left to right.
extern const std::vector<std::string> THEME_ORDER;

// Key of the theme in use; "light" at every start.
extern std::string current_theme_key;
// A copy of the current palette.
extern Palette C;

// Makes `key` (a key of THEMES) the current theme.
void set_theme(const std::string& key);

}  // namespace hub
