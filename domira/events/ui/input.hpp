/*
 * Gives handlers of "input" events the edit's details, with the data-transfer accessors reading
 * the same record.
 */
#pragma once

#include "domira/events/event_mixins.hpp"
#include "domira/events/ui/ui.hpp"

namespace domira {

class InputEvent : public UIEvent, public DataTransferMixin<InputEvent> {
 public:
  // Hides UIEvent's set; without it, registering this class would take over "select" and "resize"
  // instead.
  static constexpr std::array<std::string_view, 1> interface_for{"input"};
  using UIEvent::UIEvent;

  std::string data() const { return record::text(record, "data"); }
  std::string input_type() const { return record::text(record, "inputType"); }
  bool is_composing() const { return record::truth(record, "isComposing"); }
};

}  // namespace domira
