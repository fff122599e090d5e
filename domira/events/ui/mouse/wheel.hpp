#pragma once

#include "domira/events/ui/mouse/mouse.hpp"

namespace domira {

enum class DeltaMode : int { DOM_DELTA_PIXEL = 0, DOM_DELTA_LINE = 1, DOM_DELTA_PAGE = 2 };

// The member of a whole number; ValueError "<n> is not a valid DeltaMode" otherwise.
DeltaMode delta_mode_from(std::int64_t value);

class WheelEvent : public MouseEvent {
 public:
  static constexpr std::array<std::string_view, 1> interface_for{"wheel"};
  using MouseEvent::MouseEvent;

  double delta_x() const { return record::number(record, "deltaX"); }
  double delta_y() const { return record::number(record, "deltaY"); }
  double delta_z() const { return record::number(record, "deltaZ"); }
  // The stored number cut toward zero.
  DeltaMode delta_mode() const {
    return delta_mode_from(record::whole(record::get(record, "deltaMode"), true, "DeltaMode"));
  }
};

}  // namespace domira
