// Where the splash and the main window go: centred on the screen as the toolkit's geometry
// "WxH+X+Y", fitted into the work area when the screen is too small for them.
#pragma once

#include <string>

#include "platform/desktop.hpp"
#include "tk/widget.hpp"

namespace hub {

struct WindowSize {
  int width = 0, height = 0;
};

struct Placement {
  int width = 0, height = 0, x = 0, y = 0;
  // "WxH+X+Y"; a negative offset is still written after a plus sign ("+-51").
  std::string geometry() const;
};

// floor(a / b) for b > 0, rounding towards minus infinity.
int floor_div(int a, int b);

// A window that would like `wanted` on a screen of `screen` pixels whose free part is
// `work_area`, with `frame` added around its content by the system:
// - its size is `wanted` shrunk so that it and its frame fit into the work area, never below
//   `smallest` (a screen smaller than that gets the smallest size, as Tk gives it);
// - its position is floor((screen - size) / 2) on each axis for that size, moved into the work
//   area where the window and its frame would cross its edge; where it cannot fit, it starts
//   at the work area's top left, so that its title bar stays on screen.
// Where the screen is large enough this is exactly the centred position of `wanted`.
Placement place_window(WindowSize wanted, WindowSize smallest, WindowSize screen, platform::ScreenRect work_area,
                       platform::FrameSize frame);

// The same for the top-level `window` on its own screen, whose work area the desktop gives
// (tk::work_area; the whole screen where it does not); `decorated` says whether the system
// frames it.
Placement place_window(const tk::Widget& window, WindowSize wanted, WindowSize smallest, bool decorated);

}  // namespace hub
