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

}  // namespace hub
