#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hub/entry.hpp"
#include "hub/main_window.hpp"
#include "hub/main_window_loader.hpp"
#include "hub/resources/program_files.hpp"
#include "hub/splash.hpp"
#include "hub/tool_launch.hpp"
#include "platform/program.hpp"
#include "tk/fonts.hpp"
#include "tk/gui_queue.hpp"
#include "tk/runtime.hpp"

namespace hub {
namespace {

// BASE_DIR of this run: on the first start of a packaged build the carried files are unpacked
// now, later starts only check them. Nothing, after one line on stderr, when they cannot be
// had.
std::optional<std::filesystem::path> find_base_dir() {
  try {
    return resources::program_files().base_dir;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorandel: cannot unpack the program's files: %s\n", e.what());
    return std::nullopt;
  }
}

}  // namespace

int main(const std::vector<std::string>& args) {
  platform::use_parent_console();
  const char* argv0 = args.empty() ? "vorandel" : args[0].c_str();
  // First, as the platform's Tcl/Tk runtime may be among the carried files.
  const std::optional<std::filesystem::path> found = find_base_dir();
  if (!found) return 1;
  const std::filesystem::path& BASE_DIR = *found;
  tk::set_runtime_dir(BASE_DIR);
  tk::init_tcl(argv0);
  // Windows font families -> installed fonts; must precede the first Tk window.
  tk::load_font_aliases(BASE_DIR / "fonts.conf");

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
    // Typically no display: one clear line instead of a crash.
    std::fprintf(stderr, "vorandel: cannot start the user interface: %s\n", e.what());
    return 1;
  }
  return main_window->run(argv0, BASE_DIR);
}

}  // namespace hub
