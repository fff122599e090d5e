/*
 * Lets paste, cut and copy handlers read the clipboard's text and images from the event's own
 * record.
 */
#pragma once

#include "domira/event.hpp"
#include "domira/events/event_mixins.hpp"

namespace domira {

class ClipboardEvent : public Event, public ClipboardDataMixin<ClipboardEvent> {
 public:
  static constexpr std::array<std::string_view, 3> interface_for{"paste", "cut", "copy"};
  using Event::Event;
};

}  // namespace domira
