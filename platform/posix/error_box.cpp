#include "platform/error_box.hpp"

namespace platform {

bool show_error_box(const std::string&, const std::string&) { return false; }

}  // namespace platform
