// The launcher after its splash: main window, update check and event loop.
#pragma once

#include <filesystem>

namespace hub {

// Builds the main window, whose tool programs are in `base_dir` (BASE_DIR), starts the
// update check and runs the event loop until the window is closed. Returns the process
// status; reports a failure to start on stderr.
int run_main_window(const std::filesystem::path& base_dir);

// Name of the module entry point (extern "C", int(const char* argv0, const char* base_dir))
// that runs run_main_window(base_dir). The module has its own copy of the Tk layer: it
// starts Tcl with the executable's argv0 first, as the executable did, so that Tcl's
// executable name stays.
inline constexpr const char* MAIN_WINDOW_ENTRY = "vorandel_run_main_window";
// The module's file name in BASE_DIR.
inline constexpr const char* MAIN_WINDOW_MODULE = VORANDEL_MAIN_WINDOW_MODULE;

}  // namespace hub
