/*
 * Holds the colour tables and the global palette C that widget code reads by key. set_theme()
 * replaces the contents of C, so later lookups get the new colours, while widgets already built
 * keep the strings they were given until something configures them again.
 */
#include "hub/themes.hpp"

namespace hub {

// Users look colours up with at(), which throws std::out_of_range for an absent key, so a key
// added to one palette has to be added to the others too.
const std::map<std::string, Palette> THEMES = {
    {"dark",
     {{"_name", "深色模式"}, {"_icon", "🌙"},
      {"bg", "#0A0F1E"}, {"panel", "#111827"}, {"card", "#151E30"}, {"card_hover", "#1C2840"},
      {"border", "#1F2E4A"}, {"accent", "#4F87FF"}, {"accent_dim", "#2C4F99"}, {"gold", "#F0B429"},
      {"text", "#E2E8F5"}, {"text_dim", "#7B8BAA"}, {"text_bright", "#FFFFFF"},
      {"success", "#32D583"}, {"error", "#FF5C5C"}, {"tag_bg", "#1A2A4A"},
      {"separator", "#1A2540"}, {"btn_fg", "#FFFFFF"}, {"btn_bg", "#1E2D42"},
      {"btn_hover", "#2A3F5A"}}},
    {"light",
     {{"_name", "浅色模式"}, {"_icon", "☀️"},
      {"bg", "#F0F4FA"}, {"panel", "#FFFFFF"}, {"card", "#FFFFFF"}, {"card_hover", "#EBF0FF"},
      {"border", "#C8D4E8"}, {"accent", "#2B5CE6"}, {"accent_dim", "#A0B8FF"}, {"gold", "#C57A00"},
      {"text", "#1A2340"}, {"text_dim", "#5A6A88"}, {"text_bright", "#0A0F1E"},
      {"success", "#0A7A40"}, {"error", "#C0392B"}, {"tag_bg", "#EBF0FF"},
      {"separator", "#C8D4E8"}, {"btn_fg", "#1A2340"}, {"btn_bg", "#E2E8F5"},
      {"btn_hover", "#D0DAEE"}}},
    {"eye",
     {{"_name", "护眼模式"}, {"_icon", "🌿"},
      {"bg", "#1A2B1A"}, {"panel", "#223022"}, {"card", "#273527"}, {"card_hover", "#2F3F2F"},
      {"border", "#3A4E3A"}, {"accent", "#5CC98A"}, {"accent_dim", "#2E6644"}, {"gold", "#E0A820"},
      {"text", "#C8E8C8"}, {"text_dim", "#6A8F6A"}, {"text_bright", "#E8F5E8"},
      {"success", "#5CC98A"}, {"error", "#FF7070"}, {"tag_bg", "#253525"},
      {"separator", "#2E422E"}, {"btn_fg", "#E8F5E8"}, {"btn_bg", "#2A3E2A"},
      {"btn_hover", "#354835"}}},
};

// Kept apart from THEMES because a std::map iterates in key order, which would give dark, eye,
// light.
const std::vector<std::string> THEME_ORDER = {"dark", "light", "eye"};

std::string current_theme_key = "light";
// Initialised from THEMES, so it must stay below it: globals in one source file are constructed in
// the order of their definitions.
Palette C = THEMES.at("light");

void set_theme(const std::string& key) {
  current_theme_key = key;
  C = THEMES.at(key);
}

}  // namespace hub
