/*
 * Mouse readings for drag events: the eight type names here hide MouseEvent's four, and
 * DataTransferMixin adds its own members.
 */
#pragma once

#include "domira/events/event_mixins.hpp"
#include "domira/events/ui/mouse/mouse.hpp"

namespace domira {

class DragEvent : public MouseEvent, public DataTransferMixin<DragEvent> {
 public:
  static constexpr std::array<std::string_view, 8> interface_for{
      "drag", "drop", "dragend", "dragexit", "dragover", "dragenter", "dragleave", "dragstart"};
  using MouseEvent::MouseEvent;
};

}  // namespace domira
