// The launcher after its splash: main window, update check and event loop.
#pragma once

#include <filesystem>
#include <string>

namespace hub {

// Builds the main window, whose tool programs are in `base_dir` (BASE_DIR), starts the
// update check and runs the event loop until the window is closed. Returns 0; when the window
// cannot be built, 1 with the reason in `failure`.
int run_main_window(const std::filesystem::path& base_dir, std::string& failure);

// Name of the module entry point (extern "C", int(const char* argv0, const char* base_dir,
// char* failure, size_t failure_size)) that runs run_main_window(base_dir), the reason of a
// failure written into `failure` (UTF-8, cut to fit, NUL-ended). The module has its own copy of
// the Tk layer: it starts Tcl with the executable's argv0 first, as the executable did, so that
// Tcl's executable name stays.
inline constexpr const char* MAIN_WINDOW_ENTRY = "vorandel_run_main_window";
// The module's file name in BASE_DIR.
inline constexpr const char* MAIN_WINDOW_MODULE = VORANDEL_MAIN_WINDOW_MODULE;

}  // namespace hub
