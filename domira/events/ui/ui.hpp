#pragma once

#include "domira/event.hpp"

namespace domira {

// Numbers are given as stored (declared integers; a fraction the browser sends is kept).
class UIEvent : public Event {
 public:
  static constexpr std::array<std::string_view, 2> interface_for{"select", "resize"};
  using Event::Event;

  double detail() const { return record::number(record, "detail"); }
  double layer_x() const { return record::number(record, "layerX"); }
  double layer_y() const { return record::number(record, "layerY"); }
  double page_x() const { return record::number(record, "pageX"); }
  double page_y() const { return record::number(record, "pageY"); }
};

}  // namespace domira
