// The tool registry: one entry per card of the main window, in display order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hub {

struct ToolEntry {
  std::string name;
  std::string icon;
  std::string file;                // relative to BASE_DIR; empty when only announced
  std::optional<std::string> exe;  // stand-alone executable; carried, not read by the hub
  std::string desc;                // three lines
  std::string color;               // #RRGGBB
  std::string badge;
  bool isolated = false;
  bool coming_soon = false;
};

extern const std::vector<ToolEntry> ToolRegistry;

}  // namespace hub
