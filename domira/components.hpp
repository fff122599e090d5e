// The kit's own components.
#pragma once

#include "domira/dom.hpp"

namespace domira {

class Div : public Component {
 public:
  static constexpr std::string_view html_tag = "div";
};

class Input : public Component {
 public:
  static constexpr std::string_view html_tag = "input";

  // Asks the browser for the element's value; the callback receives it (a text, or no
  // value when the element has none).
  void get_value(Callback callback);
  Input& set_value(std::string_view value);
};

}  // namespace domira
