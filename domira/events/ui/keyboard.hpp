#pragma once

#include "domira/events/ui/ui.hpp"

namespace domira {

enum class KeyLocation : int {
  DOM_KEY_LOCATION_STANDARD = 0,
  DOM_KEY_LOCATION_LEFT = 1,
  DOM_KEY_LOCATION_RIGHT = 2,
  DOM_KEY_LOCATION_NUMPAD = 3,
};

// The member of a whole number; ValueError "<n> is not a valid KeyLocation" otherwise.
KeyLocation key_location_from(std::int64_t value);

class KeyboardEvent : public UIEvent {
 public:
  static constexpr std::array<std::string_view, 3> interface_for{"keydown", "keyup", "keypress"};
  using UIEvent::UIEvent;

  bool alt_key() const { return record::truth(record, "altKey"); }
  bool ctrl_key() const { return record::truth(record, "ctrlKey"); }
  bool meta_key() const { return record::truth(record, "metaKey"); }
  bool shift_key() const { return record::truth(record, "shiftKey"); }
  std::string code() const { return record::text(record, "code"); }
  bool is_composing() const { return record::truth(record, "isComposing"); }
  std::string key() const { return record::text(record, "key"); }
  // The stored number cut toward zero: 1 and 1.0 give DOM_KEY_LOCATION_LEFT.
  KeyLocation location() const {
    return key_location_from(record::whole(record::get(record, "location"), true, "KeyLocation"));
  }
  bool repeat() const { return record::truth(record, "repeat"); }
};

}  // namespace domira
