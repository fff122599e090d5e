// The launcher after its splash: main window, update check and event loop.
#pragma once

namespace hub {

// Builds the main window, starts the update check and runs the event loop until the window
// is closed. Returns the process status; reports a failure to start on stderr.
int run_main_window();

// Name of the module entry point (extern "C", int(const char* argv0)) that runs
// run_main_window(). The module has its own copy of the Tk layer: it starts Tcl with the
// executable's argv0 first, as the executable did, so that Tcl's executable name stays.
inline constexpr const char* MAIN_WINDOW_ENTRY = "vorandel_run_main_window";
// The module's file name, beside the executable.
inline constexpr const char* MAIN_WINDOW_MODULE = "vorandel_main.so";

}  // namespace hub
