#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hub/entry.hpp"
#include "hub/main_window.hpp"
#include "hub/main_window_loader.hpp"
#include "hub/resources/program_files.hpp"
#include "hub/resources/repair.hpp"
#include "hub/resources/resource_dir.hpp"
#include "hub/splash.hpp"
#include "hub/startup_failure.hpp"
#include "hub/tool_launch.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/program.hpp"
#include "platform/text.hpp"
#include "tk/fonts.hpp"
#include "tk/gui_queue.hpp"
#include "tk/runtime.hpp"

namespace hub {
namespace {

// Set for the start that follows a repair, which does not repair again.
constexpr const char* REPAIRED_VARIABLE = "VORANDEL_REPAIRED";

// One start with the files in BASE_DIR: Tcl/Tk, then the isolated tool program, or the splash
// and the main window. Returns the process status; when a start-up step fails, 1 with the
// reason in `failure`. `loaded` runs once Tcl, Tk and the main-window module are loaded.
int start(const std::vector<std::string>& args, const std::filesystem::path& BASE_DIR, std::string& failure,
          const std::function<void()>& loaded) {
  const char* argv0 = args.empty() ? "vorandel" : args[0].c_str();
  try {
    tk::set_runtime_dir(BASE_DIR);
    tk::init_tcl(argv0);
    // Windows font families -> installed fonts; must precede the first Tk window.
    tk::load_font_aliases(BASE_DIR / "fonts.conf");
  } catch (const std::exception& e) {
    failure = std::string("cannot start Tcl: ") + e.what();
    return 1;
  }

  if (auto file = isolated_run_file(args)) return run_isolated(BASE_DIR, *file);

  std::optional<MainWindowModule> main_window;
  try {
    tk::GuiQueue gui;
    {
      // No thread may start before Tk is up: Xlib reads its compose table one character at a
      // time through stdio, which locks the file for every character once a process has
      // threads (Tk then takes half as long again to start).
      SplashScreen splash;
      // The splash is on screen: the main window's code loads meanwhile.
      main_window.emplace(BASE_DIR / MAIN_WINDOW_MODULE);
      // The start-up worker holds the splash for 0.9 s, then asks the GUI thread to end
      // the splash loop. It keeps only a poster, so it may outlive everything here.
      std::thread([poster = gui.poster(), &splash] {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        poster.post([&splash] { splash.request_quit(); });
      }).detach();
      splash.run();
      gui.close();  // nothing else is posted to the splash
      splash.close();
    }
  } catch (const std::exception& e) {
    failure = std::string("cannot start the user interface: ") + e.what();
    return 1;
  }
  if (main_window->loaded()) loaded();
  return main_window->run(argv0, BASE_DIR, failure);
}

// Marks a start of the launcher in its resource directory until its libraries are loaded (see
// STARTING_FILE); whether the last start left its mark.
bool mark_start(const std::filesystem::path& dir) {
  const std::filesystem::path marker = dir / resources::STARTING_FILE;
  std::error_code ec;
  const bool left = std::filesystem::exists(marker, ec);
  std::ofstream{marker};
  return left;
}


}  // namespace

int main(const std::vector<std::string>& args) {
  platform::use_parent_console();
  // Taken out of the environment, so that a program started later (a new build after an update)
  // repairs its own directory again.
  const bool repaired_before = platform::take_environment_variable(REPAIRED_VARIABLE).value_or("") == "1";
  // First, as the platform's Tcl/Tk runtime may be among the carried files: on the first start
  // of a packaged build they are unpacked now, later starts only check them.
  std::optional<resources::ProgramFiles> files;
  try {
    files = resources::program_files();
  } catch (const std::exception& e) {
    report_startup_failure(std::string("cannot unpack the program's files: ") + e.what());
    return 1;
  }
  // A start that ended while loading (a damaged library can crash the process rather than fail)
  // left its mark: the bytes are checked before anything is loaded.
  if (files->payload && !isolated_run_file(args) && mark_start(files->base_dir) && !repaired_before) {
    try {
      const std::vector<std::string> written = resources::repair_resource_dir(*files->payload, files->base_dir);
      if (!written.empty())
        std::fprintf(stderr, "vorandel: the last start ended early; %zu damaged files written again\n", written.size());
    } catch (const std::exception& e) {
      report_startup_failure(std::string("the last start ended early and the program's files cannot be repaired: ") +
                             e.what());
      return 1;
    }
  }
  const auto loaded = [&] {
    std::error_code ignored;
    if (files->payload) std::filesystem::remove(files->base_dir / resources::STARTING_FILE, ignored);
  };
  std::string failure;
  const int status = start(args, files->base_dir, failure, loaded);
  if (failure.empty()) return status;

  // The check before the start looks at sizes only: compare the bytes with the payload's
  // digests, write again what differs, and start once more in a fresh process (a library that
  // failed may still be loaded in this one).
  if (files->payload && !repaired_before) {
    try {
      const std::vector<std::string> written = resources::repair_resource_dir(*files->payload, files->base_dir);
      if (!written.empty()) {
        std::fprintf(stderr, "vorandel: %s; %zu damaged files written again, starting once more\n", failure.c_str(),
                     written.size());
        std::vector<std::string> argv = args;
        if (argv.empty()) argv.emplace_back();
        argv[0] = platform::path_utf8(platform::current_executable());
        return platform::run_and_wait(argv, {{REPAIRED_VARIABLE, "1"}});
      }
    } catch (const std::exception& e) {
      failure += std::string("; the program's files cannot be repaired: ") + e.what();
    }
  }
  report_startup_failure(failure);
  return 1;
}

}  // namespace hub
