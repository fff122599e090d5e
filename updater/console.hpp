// Console lines of the self-update on standard output, each starting with "[更新] ".
#pragma once

#include <string_view>

namespace updater {

void console_line(std::string_view text);

}  // namespace updater
