/*
 * Measures the primary monitor's usable area and the frame of a standard window.
 */
#include "platform/desktop.hpp"

#include <windows.h>

namespace platform {

std::optional<ScreenRect> work_area() {
  RECT area{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return std::nullopt;
  return ScreenRect{area.left, area.top, area.right - area.left, area.bottom - area.top};
}

FrameSize window_frame() {
  // The client area is empty, so the adjusted rectangle's extent is the frame alone.
  RECT frame{0, 0, 0, 0};
  if (!AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0)) return {};
  return {frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace platform
