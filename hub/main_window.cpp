#include "hub/main_window.hpp"

#include <exception>
#include <optional>

#include "hub/constants.hpp"
#include "hub/main_app.hpp"
#include "updater/update_check.hpp"

namespace hub {

int run_main_window(const std::filesystem::path& base_dir, std::string& failure) {
  std::optional<MainApp> app;
  try {
    app.emplace(MainAppOptions{.base_dir = base_dir});
  } catch (const std::exception& e) {
    failure = std::string("cannot build the main window: ") + e.what();
    return 1;
  }
  updater::check_and_update(app->root, APP_ID, APP_VERSION);
  app->run();
  return 0;
}

}  // namespace hub
