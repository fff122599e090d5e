// The launcher's splash and main window on screens of common sizes: the packaged program runs on
// an Xvfb of each size, and the test asks that server where each window is once mapped. Inside
// the screen, and centred as the formula gives wherever the screen is large enough.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gui_test_support.hpp"
#include "hub_fixture.hpp"
#include "wait_for.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct TopLevel {
  std::string name;
  bool borderless = false;
  std::string geometry;  // "WxH+X+Y"
};

// The mapped children of the root window (Tk's wrappers of its top-level windows).
std::vector<TopLevel> mapped_top_levels(const std::string& display_name) {
  std::vector<TopLevel> found;
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return found;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
      TopLevel t;
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) && name) {
        t.name = name;
        XFree(name);
      }
      t.borderless = a.override_redirect;
      t.geometry = std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) + "+" +
                   std::to_string(a.y);
      found.push_back(t);
    }
    XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

// The packaged program on `display`, ended with the test.
class Launcher {
 public:
  Launcher(const std::string& display, const std::filesystem::path& cache) {
    std::vector<std::string> env = {"DISPLAY=" + display, "XDG_CACHE_HOME=" + cache.string()};
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (!v.starts_with("DISPLAY=") && !v.starts_with("XDG_CACHE_HOME=")) env.emplace_back(v);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(VORANDEL_EXE), nullptr};
    if (posix_spawn(&pid_, VORANDEL_EXE, nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  }
  ~Launcher() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

TEST(Placement, SplashAndMainWindowFitEachScreen) {
  struct Case {
    const char* screen;
    const char* splash;
    const char* main;
  } cases[] = {
      {"1920x1080x24", "500x300+710+390", "1100x850+410+115"},  // the centred formula
      {"1366x768x24", "500x300+433+234", "1100x738+133+0"},     // shrunk to fit, title bar on screen
      {"1024x768x24", "500x300+262+234", "1009x738+0+0"},
  };
  hub_test::TempDir cache;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    gui_test::XvfbServer server(c.screen);
    Launcher launcher(server.display(), cache.path);
    ASSERT_TRUE(launcher.started());
    std::optional<std::string> splash, main;
    EXPECT_TRUE(test_support::wait_for([&] {
      for (const TopLevel& t : mapped_top_levels(server.display())) {
        if (t.borderless && !splash) splash = t.geometry;
        if (t.name == "Vorandel  v1.1.0") main = t.geometry;
      }
      return main.has_value();
    }, 60s, 20ms));
    EXPECT_EQ(splash.value_or("not seen"), c.splash);
    EXPECT_EQ(main.value_or("not seen"), c.main);
  }
}

}  // namespace
