// The launcher's splash and main window on screens of common sizes: the packaged program runs on
// an Xvfb of each size, and the test asks that server where each window is once mapped. Inside
// the screen, and centred as the formula gives wherever the screen is large enough.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "gui_test_support.hpp"
#include "hub_fixture.hpp"
#include "scratch_folder.hpp"
#include "launcher_process.hpp"
#include "wait_for.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Placement, SplashAndMainWindowFitEachScreen) {
  struct Case {
    const char* screen;
    const char* work_area;  // _NET_WORKAREA as a window manager with a panel sets it; "" for none
    const char* splash;
    const char* main;
  } cases[] = {
      {"1920x1080x24", "", "500x300+710+390", "1100x850+410+115"},  // the centred formula
      {"1366x768x24", "", "500x300+433+234", "1100x738+133+0"},     // shrunk to fit, title bar on screen
      {"1024x768x24", "", "500x300+262+234", "1009x738+0+0"},
      // A panel of 32 pixels at the top: the smallest size, below the panel.
      {"1366x768x24", "0,32,1366,736", "500x300+433+234", "1100x720+133+32"},
  };
  test_support::ScratchFolder cache{"hub-cache"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    gui_test::XvfbServer server(c.screen);
    if (*c.work_area)
      ASSERT_EQ(std::system(("xprop -display " + server.display() + " -root -format _NET_WORKAREA 32c -set _NET_WORKAREA " +
                             c.work_area).c_str()),
                0);
    hub_test::Launcher launcher({"DISPLAY=" + server.display(), "XDG_CACHE_HOME=" + cache.path().string()},
                                cache / "output");
    ASSERT_TRUE(launcher.started());
    std::optional<std::string> splash, main;
    EXPECT_TRUE(test_support::wait_for([&] {
      for (const hub_test::TopLevel& t : hub_test::mapped_top_levels(server.display())) {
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
