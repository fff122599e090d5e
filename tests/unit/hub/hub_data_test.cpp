// The hub's data and pure helpers: geometry, palettes, registry, command line.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "hub/constants.hpp"
#include "hub/entry.hpp"
#include "hub/placement.hpp"
#include "hub/themes.hpp"
#include "hub/tool_registry.hpp"

// Each row hands place_window a wanted and a smallest size, the whole screen, the work area and
// the frame's extra size, and compares the resulting geometry string. The position is centred on
// the screen, not on the work area: 850 high on a screen of 1080 gives (1080 - 850) / 2 = 115,
// where a work area of 1040 would give 95.
TEST(Placement, CentredWhereTheScreenIsLargeEnoughElseFittedIntoTheWorkArea) {
  using platform::FrameSize;
  using platform::ScreenRect;
  struct Case {
    hub::WindowSize wanted, smallest, screen;
    // In the order x, y, width, height. A window that does not fit is cut to this size less the
    // frame, as in 768 - 30 = 738, but not below the smallest size: 728 - 39 = 689 becomes 720.
    ScreenRect area;
    FrameSize frame;
    const char* expected;
  } cases[] = {
      // The splash: borderless, no smallest size.
      {{500, 300}, {}, {1280, 1024}, {0, 0, 1280, 1024}, {}, "500x300+390+362"},
      {{500, 300}, {}, {1366, 768}, {0, 0, 1366, 768}, {}, "500x300+433+234"},
      {{500, 300}, {}, {399, 300}, {0, 0, 399, 300}, {}, "399x300+0+0"},
      // The main window with X11's allowance for a frame.
      {{1100, 850}, {980, 720}, {1920, 1080}, {0, 0, 1920, 1080}, {15, 30}, "1100x850+410+115"},
      {{1100, 850}, {980, 720}, {1366, 768}, {0, 0, 1366, 768}, {15, 30}, "1100x738+133+0"},
      {{1100, 850}, {980, 720}, {1024, 768}, {0, 0, 1024, 768}, {15, 30}, "1009x738+0+0"},
      // Smaller than the smallest size: that size, at the top left, never at a negative offset.
      {{1100, 850}, {980, 720}, {800, 600}, {0, 0, 800, 600}, {15, 30}, "980x720+0+0"},
      // X11 with a panel at the top (the window manager's _NET_WORKAREA).
      {{1100, 850}, {980, 720}, {1366, 768}, {0, 32, 1366, 736}, {15, 30}, "1100x720+133+32"},
      // Windows: a task bar at the bottom and a frame of 16 x 39; the centred position stays
      // wherever the framed window fits into the work area.
      {{1100, 850}, {980, 720}, {1920, 1080}, {0, 0, 1920, 1040}, {16, 39}, "1100x850+410+115"},
      {{1100, 850}, {980, 720}, {1366, 768}, {0, 0, 1366, 728}, {16, 39}, "1100x720+133+0"},
      // A task bar on the left or at the top moves the work area's start.
      {{1100, 850}, {980, 720}, {1366, 768}, {60, 40, 1306, 728}, {16, 39}, "1100x720+133+40"},
      {{1100, 850}, {980, 720}, {1024, 768}, {60, 0, 964, 728}, {16, 39}, "980x720+60+0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hub::place_window(c.wanted, c.smallest, c.screen, c.area, c.frame).geometry(), c.expected)
        << c.screen.width << "x" << c.screen.height << " area +" << c.area.x << "+" << c.area.y;
  // geometry() does not clamp. It writes a negative offset with its minus sign after the plus, so
  // keeping windows on the screen is up to place_window.
  EXPECT_EQ((hub::Placement{500, 300, -51, -1}.geometry()), "500x300+-51+-1");
  // Rounds down where C++ division rounds toward zero: -101 / 2 is -50, floor_div gives -51. A
  // splash 500 wide on a screen of 399 leaves exactly that -101 to halve.
  EXPECT_EQ(hub::floor_div(-101, 2), -51);
  EXPECT_EQ(hub::floor_div(-4, 2), -2);
  EXPECT_EQ(hub::floor_div(5, 2), 2);
}

TEST(Constants, TitleVersionAndWebsite) {
  EXPECT_EQ(hub::APP_TITLE, "Vorandel");
  EXPECT_EQ(hub::APP_VERSION_DISPLAY, "v1.1.0");
  EXPECT_EQ(hub::APP_ID, "kestrine");
  // Only the scheme is checked, so the address may change freely; rfind from position 0 is a test
  // for a prefix.
  EXPECT_TRUE(hub::WEBSITE.rfind("https://", 0) == 0 || hub::WEBSITE.rfind("http://", 0) == 0);
  // The braces keep a family name with blanks as one element of a Tcl font description. The style
  // is appended only when one is given.
  EXPECT_EQ(hub::font("Segoe UI Emoji", 36), "{Segoe UI Emoji} 36");
  EXPECT_EQ(hub::font("微软雅黑", 18, "bold"), "{微软雅黑} 18 bold");
}

TEST(Themes, EveryPaletteHasTheSameTwentyKeysAndWellFormedColours) {
  // "#RRGGBB" with upper-case hexadecimal digits.
  auto is_colour = [](const std::string& v) {
    // The length is tested first, so an empty or short value fails before its characters are
    // looked at.
    return v.size() == 7 && v[0] == '#' &&
           v.find_first_not_of("0123456789ABCDEF", 1) == std::string::npos;
  };
  ASSERT_EQ(hub::THEMES.size(), 3u);
  EXPECT_EQ(hub::THEME_ORDER, (std::vector<std::string>{"dark", "light", "eye"}));
  std::set<std::string> keys;
  // One palette serves as the reference; the others are compared with its keys below.
  for (const auto& [k, v] : hub::THEMES.at("light")) keys.insert(k);
  ASSERT_EQ(keys.size(), 20u);
  for (const auto& [name, palette] : hub::THEMES) {
    std::set<std::string> own;
    for (const auto& [k, v] : palette) {
      own.insert(k);
      // Keys with a leading underscore, such as _icon and _name, hold text instead of colours, yet
      // they count among the twenty.
      if (k[0] != '_') {
        EXPECT_TRUE(is_colour(v)) << name << "." << k << " = " << v;
      }
    }
    // Comparing whole sets finds a missing key as well as an extra one.
    EXPECT_EQ(own, keys) << name;
  }
  EXPECT_EQ(hub::THEMES.at("dark").at("_icon"), "🌙");
  EXPECT_EQ(hub::THEMES.at("light").at("_icon"), "\u2600\uFE0F");
  EXPECT_EQ(hub::THEMES.at("eye").at("_name"), "护眼模式");
  EXPECT_EQ(hub::THEMES.at("light").at("tag_bg"), hub::THEMES.at("light").at("card_hover"));
}

// C and current_theme_key are globals. The test relies on finding them at "light" and puts them
// back at its end, so that tests run later in the same process start from the same state.
TEST(Themes, StartsLightAndSetThemeReplacesACopy) {
  EXPECT_EQ(hub::current_theme_key, "light");
  EXPECT_EQ(hub::C, hub::THEMES.at("light"));
  hub::set_theme("dark");
  EXPECT_EQ(hub::current_theme_key, "dark");
  EXPECT_EQ(hub::C.at("bg"), "#0A0F1E");
  hub::C["bg"] = "#123456";  // changing C leaves the table alone
  EXPECT_EQ(hub::THEMES.at("dark").at("bg"), "#0A0F1E");
  // Setting the key that is already current must copy the palette again; a shortcut for an
  // unchanged key would leave #123456 in C.
  hub::set_theme("dark");
  EXPECT_EQ(hub::C.at("bg"), "#0A0F1E");
  hub::set_theme("light");
}

TEST(Registry, SixEntriesWithTheirLooksAndShippedPrograms) {
  const auto& r = hub::ToolRegistry;
  // Fatal on purpose: the loop indexes three arrays of six with the registry's size.
  ASSERT_EQ(r.size(), 6u);
  const char* icons[] = {"🔍", "📄", "✏️", "📑", "📋", "🧮"};
  const char* colours[] = {"#2DA87E", "#C8402A", "#3D6FD8", "#7B52D8", "#D87B3D", "#888888"};
  const char* badges[] = {"AI 提取", "文档生成", "自动化填写", "PDF 处理", "项目管理", "即将推出"};
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].icon, icons[i]);
    EXPECT_EQ(r[i].color, colours[i]);
    EXPECT_EQ(r[i].badge, badges[i]);
    // Two line breaks, so each description has three lines.
    EXPECT_EQ(std::count(r[i].desc.begin(), r[i].desc.end(), '\n'), 2) << r[i].name;
    EXPECT_EQ(r[i].isolated, i == 4);
    EXPECT_EQ(r[i].coming_soon, i == 5);
    // The last entry has an empty file name and no program, so it is checked apart, after the
    // loop.
    if (i < 5) {
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(TOOLS_DIR) / r[i].file)) << r[i].file;
      EXPECT_TRUE(r[i].exe.has_value());
    }
  }
  EXPECT_TRUE(r[5].file.empty());
  EXPECT_FALSE(r[5].exe.has_value());
}

// The position decides, not the mere presence of the flag: it must be args[1], spelled exactly,
// with the file in args[2]. Arguments after the file are ignored, and a command line that is too
// short gives no file instead of an error.
TEST(CommandLine, IsolatedRunOnlyWithTheFlagSecondAndAFileThird) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> file;
  } cases[] = {
      {{"vorandel", "--run-isolated", "t.tcl"}, "t.tcl"},
      {{"vorandel", "--run-isolated", "t.tcl", "extra"}, "t.tcl"},
      {{"vorandel", "--run-isolated"}, std::nullopt},
      {{"vorandel", "x", "--run-isolated", "t.tcl"}, std::nullopt},
      {{"vorandel", "--run-isolated=t.tcl", "t.tcl"}, std::nullopt},
      {{"vorandel"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hub::isolated_run_file(c.args), c.file) << c.args.size();
}
