/*
 * Reads the addresses before and after a fragment change from the record; a missing one throws
 * KeyError.
 */
#pragma once

#include "domira/event.hpp"

namespace domira {

class HashChangeEvent : public Event {
 public:
  static constexpr std::array<std::string_view, 1> interface_for{"hashchange"};
  using Event::Event;

  std::string new_url() const { return record::text(record, "newURL"); }
  std::string old_url() const { return record::text(record, "oldURL"); }
};

}  // namespace domira
