#include "hub/placement.hpp"

#include <algorithm>

#include "tk/work_area.hpp"

namespace hub {
namespace {

// One axis: the size and offset of a window of `wanted` pixels.
std::pair<int, int> fit_axis(int wanted, int smallest, int screen, int area_start, int area_size, int frame) {
  const int size = std::max(smallest, std::min(wanted, area_size - frame));
  const int centred = floor_div(screen - size, 2);
  const int offset = std::max(area_start, std::min(centred, area_start + area_size - frame - size));
  return {size, offset};
}

}  // namespace

std::string Placement::geometry() const {
  return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
}

int floor_div(int a, int b) {
  int q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

Placement place_window(WindowSize wanted, WindowSize smallest, WindowSize screen, platform::ScreenRect work_area,
                       platform::FrameSize frame) {
  const auto [width, x] = fit_axis(wanted.width, smallest.width, screen.width, work_area.x, work_area.width, frame.width);
  const auto [height, y] =
      fit_axis(wanted.height, smallest.height, screen.height, work_area.y, work_area.height, frame.height);
  return {width, height, x, y};
}

Placement place_window(const tk::Widget& window, WindowSize wanted, WindowSize smallest, bool decorated) {
  const WindowSize screen{window.winfo_int("screenwidth"), window.winfo_int("screenheight")};
  const platform::ScreenRect area = tk::work_area(window).value_or(platform::ScreenRect{0, 0, screen.width, screen.height});
  return place_window(wanted, smallest, screen, area, decorated ? platform::window_frame() : platform::FrameSize{});
}

}  // namespace hub
