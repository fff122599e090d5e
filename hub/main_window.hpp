// The launcher after its splash: main window, update check and event loop.
#pragma once

namespace hub {

// Builds the main window, starts the update check and runs the event loop until the window
// is closed. Returns the process status; reports a failure to start on stderr.
int run_main_window();

// Name of the module entry point (extern "C", signature int()) that runs run_main_window().
inline constexpr const char* MAIN_WINDOW_ENTRY = "vorandel_run_main_window";
// The module's file name, beside the executable.
inline constexpr const char* MAIN_WINDOW_MODULE = "vorandel_main.so";

}  // namespace hub
