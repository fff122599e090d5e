// How a start-up that cannot go on tells the user: a message box and a line on standard error.
#pragma once

#include <string>

namespace hub {

inline const std::string STARTUP_FAILURE_TITLE = "Vorandel 无法启动";

// The box's text for the failure `detail` (English, from the step that failed).
std::string startup_failure_text(const std::string& detail);

// Writes "vorandel: <detail>" to standard error, then shows STARTUP_FAILURE_TITLE and
// startup_failure_text(detail) in the system's message box, or in Tk's where the system has
// none (nothing more when Tk cannot start either), and waits until the user closes it.
void report_startup_failure(const std::string& detail);

}  // namespace hub
