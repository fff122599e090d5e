// The system's own message box, for a failure that must reach the user when the program's
// toolkit cannot show one.
#pragma once

#include <string>

namespace platform {

// Shows an error box with `title` and `text` (UTF-8) and waits until the user closes it
// (MessageBoxW on Windows). False where the system has no box of its own (POSIX: the caller
// uses the toolkit's).
bool show_error_box(const std::string& title, const std::string& text);

}  // namespace platform
