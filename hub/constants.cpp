/*
 * Formats font descriptions and window geometry as the strings Tk expects.
 */
#include "hub/constants.hpp"

#include "vorandel_settings.hpp"

namespace hub {

const std::string WEBSITE = settings::WEBSITE;

std::string font(const std::string& family, int size, const std::string& style) {
  // The braces keep a family name with spaces, such as Segoe UI Emoji, one list element.
  std::string description = "{" + family + "} " + std::to_string(size);
  if (!style.empty()) description += " " + style;
  return description;
}

int floor_div(int a, int b) {
  // Division truncates towards zero: -101 / 2 gives -50 with remainder -1, so one is subtracted to
  // reach -51.
  int q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

std::string centred_geometry(int width, int height, int screen_width, int screen_height) {
  int x = floor_div(screen_width - width, 2);
  int y = floor_div(screen_height - height, 2);
  return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
         std::to_string(y);
}

}  // namespace hub
