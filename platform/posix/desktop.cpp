#include "platform/desktop.hpp"

namespace platform {

std::optional<ScreenRect> work_area() { return std::nullopt; }

FrameSize window_frame() { return {15, 30}; }

}  // namespace platform
