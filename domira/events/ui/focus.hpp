/*
 * Adds the second node of a focus move, nullptr when its reference does not resolve.
 */
#pragma once

#include "domira/events/ui/ui.hpp"

namespace domira {

class FocusEvent : public UIEvent {
 public:
  static constexpr std::array<std::string_view, 2> interface_for{"focusin", "focusout"};
  using UIEvent::UIEvent;

  std::shared_ptr<Base> related_target() const { return node("relatedTarget"); }
};

}  // namespace domira
