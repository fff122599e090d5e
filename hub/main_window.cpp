/*
 * Builds the application object, gives its root window to the update check, then blocks in the
 * event loop; a std::exception from any of these steps becomes one stderr line and status 1.
 */
#include "hub/main_window.hpp"

#include <cstdio>
#include <exception>

#include "hub/constants.hpp"
#include "hub/main_app.hpp"
#include "updater/update_check.hpp"

namespace hub {

int run_main_window(const std::filesystem::path& base_dir) {
  try {
    MainApp app({.base_dir = base_dir});
    updater::check_and_update(app.root, APP_ID, APP_VERSION);
    app.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorandel: cannot start the user interface: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace hub
