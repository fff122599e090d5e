// The part of a screen that top-level windows may cover, as the desktop says.
#pragma once

#include <optional>

#include "platform/desktop.hpp"
#include "tk/widget.hpp"

namespace tk {

// The work area of the screen that `window` is on: on X11 the window manager's _NET_WORKAREA for
// the current desktop (nothing without a window manager that sets it); on Windows the system's
// (platform::work_area).
std::optional<platform::ScreenRect> work_area(const Widget& window);

}  // namespace tk
