// What the desktop leaves to a top-level window: the work area and the frame drawn around it.
#pragma once

#include <optional>

namespace platform {

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The part of the primary screen that windows may cover, without task bars and docked tool bars
// (SPI_GETWORKAREA on Windows). Nothing where the system does not say: on X11 the window manager
// tells it (tk::work_area).
std::optional<ScreenRect> work_area();

struct FrameSize {
  int width = 0, height = 0;
};

// What the system's frame (borders and title bar) adds to the size of a decorated top-level
// window's content: on Windows that of an overlapped window (AdjustWindowRectEx); elsewhere the
// window manager draws it and only guesses exist, so Tk's own allowance (15 x 30 pixels, what
// Tk keeps free of a window's largest size on X11).
FrameSize window_frame();

}  // namespace platform
