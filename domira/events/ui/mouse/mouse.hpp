#pragma once

#include <vector>

#include "domira/events/ui/ui.hpp"

namespace domira {

enum class MouseButton : int {
  MAIN_LEFT = 0,
  AUXILIARY_WHEEL_MIDDLE = 1,
  SECONDARY_RIGHT = 2,
  FOURTH_BROWSERBACK = 3,
  FOURTH_BROWSERFORWARD = 4,
};

// The member of a whole number; ValueError "<n> is not a valid MouseButton" otherwise.
MouseButton mouse_button_from(std::int64_t value);

// `buttons` of a record: a list of button numbers gives their members in order; the
// browser's bit mask (a number) gives the member of every set bit, lowest bit first
// (1 main, 2 secondary, 4 auxiliary, 8 back, 16 forward).
std::vector<MouseButton> mouse_buttons_from(const boost::json::value& stored);

class MouseEvent : public UIEvent {
 public:
  static constexpr std::array<std::string_view, 10> interface_for{
      "click",      "mouseup",    "dblclick",  "mousedown", "contextmenu",
      "mouseenter", "mouseleave", "mousemove", "mouseover", "mouseout"};
  using UIEvent::UIEvent;

  bool alt_key() const { return record::truth(record, "altKey"); }
  bool ctrl_key() const { return record::truth(record, "ctrlKey"); }
  bool meta_key() const { return record::truth(record, "metaKey"); }
  bool shift_key() const { return record::truth(record, "shiftKey"); }
  // The stored number must be whole: 4 gives FOURTH_BROWSERFORWARD, 5 and 1.5 fail.
  MouseButton button() const {
    return mouse_button_from(record::whole(record::get(record, "button"), false, "MouseButton"));
  }
  std::vector<MouseButton> buttons() const { return mouse_buttons_from(record::get(record, "buttons")); }
  double client_x() const { return record::number(record, "clientX"); }
  double client_y() const { return record::number(record, "clientY"); }
  double movement_x() const { return record::number(record, "movementX"); }
  double movement_y() const { return record::number(record, "movementY"); }
  double offset_x() const { return record::number(record, "offsetX"); }
  double offset_y() const { return record::number(record, "offsetY"); }
  double screen_x() const { return record::number(record, "screenX"); }
  double screen_y() const { return record::number(record, "screenY"); }
  double x() const { return record::number(record, "x"); }
  double y() const { return record::number(record, "y"); }
  double region() const { return record::number(record, "region"); }
  std::shared_ptr<Base> related_target() const { return node("relatedTarget"); }
};

}  // namespace domira
