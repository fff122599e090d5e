/*
 * Forwards to the platform query; the window is ignored, even an invalid one.
 */
#include "tk/work_area.hpp"

namespace tk {

std::optional<platform::ScreenRect> work_area(const Widget&) { return platform::work_area(); }

}  // namespace tk
