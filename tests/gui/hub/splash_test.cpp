// The splash window: widgets, colours, geometry, animation, closing.
#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "hub/constants.hpp"
#include "hub/splash.hpp"
#include "hub/themes.hpp"

using gui_test::pack_option;

TEST(Splash, WidgetsColoursFontsAndPlacement) {
  // The theme is set before the window is built, so its widgets are coloured from the light
  // palette they are compared with below.
  hub::set_theme("light");
  hub::SplashScreen splash;
  const hub::Palette& c = hub::THEMES.at("light");
  tk::Widget root = splash.root;
  EXPECT_EQ(root.wm("overrideredirect"), "1");
  EXPECT_EQ(root.wm("attributes", {"-topmost"}), "1");
  EXPECT_EQ(root.cget("-bg"), c.at("bg"));
  // Centred on the screen: (1280 - 500) / 2 = 390 and (1024 - 300) / 2 = 362.
  EXPECT_EQ(root.geometry(), "500x300+390+362");  // screen 1280x1024
  EXPECT_EQ(root.winfo("ismapped"), "1");

  auto outer = root.children();
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_EQ(outer[0].cget("-bg"), c.at("accent"));
  // The padding leaves 2 pixels of the accent-coloured outer frame visible around the inner one,
  // which serves as the window's border.
  EXPECT_EQ(outer[0].cget("-padx"), "2");
  EXPECT_EQ(outer[0].cget("-pady"), "2");
  auto inner = outer[0].children();
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].cget("-bg"), c.at("bg"));

  auto w = inner[0].children();
  // The rows below are matched to the widgets by index, so a different count has to end the test
  // before the loop.
  ASSERT_EQ(w.size(), 7u);
  // One row for each child of the inner frame, from top to bottom. In -pady a single number
  // applies above and below, while a pair such as "28 4" is 28 pixels above and 4 below.
  struct Expect {
    const char* cls;
    const char* text;  // nullptr: not a text widget
    std::string font, fg, bg;
    const char* pady;
  } expected[] = {
      {"Frame", nullptr, "", "", c.at("accent"), "0"},
      {"Label", "🏗", "{Segoe UI Emoji} 36", c.at("accent"), c.at("bg"), "28 4"},
      {"Label", "Vorandel", "{微软雅黑} 18 bold", c.at("text_bright"), c.at("bg"), "0"},
      {"Label", "v1.1.0", "{微软雅黑} 10", c.at("text_dim"), c.at("bg"), "2 0"},
      {"Frame", nullptr, "", "", c.at("border"), "18"},
      {"Label", "正在初始化...", "{微软雅黑} 10", c.at("text_dim"), c.at("bg"), "0"},
      {"Label", "◆  ◇  ◇  ◇  ◇", "{Consolas} 12", c.at("accent"), c.at("bg"), "10 0"},
  };
  for (size_t i = 0; i < w.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(w[i].widget_class(), expected[i].cls);
    EXPECT_EQ(w[i].cget("-bg"), expected[i].bg);
    EXPECT_EQ(pack_option(w[i], "-side"), "top");
    EXPECT_EQ(pack_option(w[i], "-pady"), expected[i].pady);
    // A Tk frame has no -text, -font or -fg option, and asking for one is an error, so these
    // checks are for the labels only.
    if (expected[i].text) {
      EXPECT_EQ(w[i].cget("-text"), expected[i].text);
      EXPECT_EQ(w[i].cget("-font"), expected[i].font);
      EXPECT_EQ(w[i].cget("-fg"), expected[i].fg);
    }
  }
  EXPECT_EQ(w[0].cget("-height"), "4");
  EXPECT_EQ(pack_option(w[0], "-fill"), "x");
  EXPECT_EQ(w[4].cget("-height"), "1");
  EXPECT_EQ(pack_option(w[4], "-padx"), "50");
  EXPECT_EQ(pack_option(w[4], "-fill"), "x");
  EXPECT_EQ(pack_option(outer[0], "-fill"), "both");
  EXPECT_EQ(pack_option(outer[0], "-expand"), "1");
}

TEST(Splash, ShrinksToAScreenSmallerThanItselfAndStaysOnIt) {
  gui_test::XvfbServer small("399x299x24");
  // The order of the three objects matters: the splash has to open on the small server's display,
  // and destruction in reverse order ends the splash before the display setting and the server.
  gui_test::ScopedDisplay on_small(small.display());
  hub::SplashScreen splash;
  // Both sides are cut to the screen's size. Centring the full 500 pixels on 399 would put the
  // left edge about 50 pixels off the screen.
  EXPECT_EQ(splash.root.geometry(), "399x299+0+0");
  splash.root.update_idletasks();
  EXPECT_EQ(splash.root.winfo("rootx"), "0");
}

TEST(Splash, AnimatesFramesInOrderAndStopsOnClose) {
  hub::SplashScreen splash;
  // Starts with the frame shown at construction, so the sequence is compared from its very first
  // frame.
  std::vector<std::string> seen{splash.anim_var->get()};
  // Only a change of the text is recorded, so a frame polled several times counts once. Seven
  // entries are one full round of five frames and two of the next, which shows the wrap to the
  // start.
  ASSERT_TRUE(gui_test::wait_until([&] {
    std::string now = splash.anim_var->get();
    if (now != seen.back()) seen.push_back(now);
    return seen.size() >= 7;
  }));
  std::vector<std::string> expected;
  for (int i = 0; i < 7; ++i) expected.push_back(hub::SPLASH_FRAMES[i % 5]);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(splash.status_var->get(), "正在初始化...");

  splash.close();
  EXPECT_FALSE(splash._running);
  // A timer left behind would later run the animation step for a window that no longer exists.
  EXPECT_EQ(splash.interp().pending_timers(), 0u);
  EXPECT_FALSE(splash.root.exists());
  splash.close();              // again: harmless
  splash.set_status("ignored");  // after close: ignored
}

TEST(Splash, RunReturnsWhenTheQuitRequestIsCarriedOut) {
  hub::SplashScreen splash;
  splash.set_status("加载中");
  EXPECT_EQ(splash.status_var->get(), "加载中");
  splash.interp().after(300, [&] { splash.request_quit(); });
  auto start = std::chrono::steady_clock::now();
  splash.run();
  // The limit is below the timer's 300 ms because the clock starts slightly after the timer was
  // set; a run that returned at once would still fail.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_TRUE(splash.root.exists());  // run only ends the loop; close destroys
  splash.close();
}
