#pragma once

#include "domira/events/event_mixins.hpp"
#include "domira/events/ui/ui.hpp"

namespace domira {

// Declares no types of its own: it keeps UIEvent's empty set.
class InputEvent : public UIEvent, public DataTransferMixin<InputEvent> {
 public:
  using UIEvent::UIEvent;

  std::string data() const { return record::text(record, "data"); }
  std::string input_type() const { return record::text(record, "inputType"); }
  bool is_composing() const { return record::truth(record, "isComposing"); }
};

}  // namespace domira
