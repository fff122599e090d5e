// The notice and download dialogs as live Tk windows under Xvfb.
#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "updater/update_dialogs.hpp"

namespace updater {
namespace {

using namespace std::chrono_literals;

// Holds a main window for the dialogs to belong to. The notice dialog waits inside its
// constructor, so tests drive it from timers; the download dialog returns at once and is driven
// directly.
class UpdateDialogs : public ::testing::Test {
 public:
  void SetUp() override {
    main = tk::Widget::create(interp.root(), "toplevel");
    // The expected positions depend on this screen size. Centred, a 420x240 window lies at (1280 -
    // 420) / 2 = 430 and (1024 - 240) / 2 = 392, and one 180 high at 422.
    ASSERT_EQ(interp.root().winfo_int("screenwidth"), 1280);
    ASSERT_EQ(interp.root().winfo_int("screenheight"), 1024);
  }
  // A test may have destroyed the window already; a second destroy is ignored.
  void TearDown() override { main.destroy(); }

  // Searches the direct children of main and returns an invalid widget if no title matches, so
  // callers check valid().
  tk::Widget toplevel_titled(const std::string& title) {
    for (const auto& w : main.children())
      if (w.widget_class() == "Toplevel" && w.title() == title) return w;
    return {};
  }
  // The notice dialog blocks in its constructor: `act` runs from a timer while it waits. A
  // second timer destroys the dialog if `act` left it open, so a failing test cannot hang.
  void while_notice_open(std::function<void(const tk::Widget&)> act) {
    // Inside the lambda, poll names the member poll_ and not this local variable, which is gone by
    // the time a timer fires. That lets the closure schedule itself again.
    std::function<void()> poll = [this, act, &poll = poll_] {
      tk::Widget win = toplevel_titled("发现新版本");
      // A dialog that does not exist yet or is not on screen yet is looked for again after 20 ms,
      // because the checks need a window that is laid out.
      if (!win.valid() || !win.winfo_int("viewable")) {
        interp.after(20, poll);
        return;
      }
      act(win);
    };
    poll_ = poll;
    interp.after(20, poll_);
    interp.after(20000, [this] {
      if (auto w = toplevel_titled("发现新版本"); w.valid()) w.destroy();
    });
  }
  // A label may show a variable instead of its own text, and then the variable is read.
  std::string text_of(const tk::Widget& label) {
    std::string var = label.cget("-textvariable");
    return var.empty() ? label.cget("-text") : interp.get_var(var);
  }
  void invoke_close_button(const tk::Widget& win) {
    // Runs the registered close script at global level, as Tk does for a real close request.
    interp.call({"uplevel", "#0", win.wm("protocol", {"WM_DELETE_WINDOW"})});
  }

  // Declared before main, so it is destroyed after the widget handle that refers to it.
  tk::Interp interp;
  tk::Widget main;
  std::function<void()> poll_;
};

// An empty fg means that the text colour is not checked, as for buttons that keep the default.
struct Look {
  std::string text, font, bg, fg;
};

void expect_look(const tk::Widget& w, const Look& look) {
  // Options are compared as the text they were set with, so "#888" and "#888888" would count as
  // different.
  EXPECT_EQ(w.cget("-text"), look.text) << w.path();
  EXPECT_EQ(w.cget("-font"), look.font) << w.path();
  EXPECT_EQ(w.cget("-bg"), look.bg) << w.path();
  if (!look.fg.empty()) {
    EXPECT_EQ(w.cget("-fg"), look.fg) << w.path();
  }
}

TEST_F(UpdateDialogs, NoticeLayoutTextsColoursGeometryAndGrab) {
  // The checks run while the constructor below is waiting. They end by pressing a button, which
  // lets it return.
  while_notice_open([&](const tk::Widget& win) {
    EXPECT_EQ(win.geometry(), "420x240+430+392");
    EXPECT_EQ(win.cget("-bg"), "#F0F9FF");
    EXPECT_EQ(win.wm("resizable"), "0 0");
    EXPECT_EQ(win.wm("attributes", {"-topmost"}), "1");
    EXPECT_EQ(interp.call({"grab", "current"}), win.path());
    // A local grab keeps input from the other windows of this application but leaves other
    // programs alone.
    EXPECT_EQ(interp.call({"grab", "status", win.path()}), "local");

    // Children come in creation order, and the tests rely on it: heading, version row, notes box,
    // button row.
    auto parts = win.children();
    ASSERT_EQ(parts.size(), 4u);
    expect_look(parts[0], {"🎉  发现新版本！", "微软雅黑 13 bold", "#F0F9FF", "#0D47A1"});
    // Two numbers are the space above and below: 22 over the heading and 4 under it.
    EXPECT_EQ(gui_test::pack_option(parts[0], "-pady"), "22 4");

    auto row = parts[1].children();
    ASSERT_EQ(row.size(), 3u);
    expect_look(row[0], {"当前版本：v1.1.0", "微软雅黑 9", "#F0F9FF", "#888"});
    expect_look(row[1], {"→", "微软雅黑 9", "#F0F9FF", "#888"});
    expect_look(row[2], {"最新版本：v1.2.0", "微软雅黑 9 bold", "#F0F9FF", "#1565C0"});
    for (const auto& w : row) EXPECT_EQ(gui_test::pack_option(w, "-side"), "left");
    EXPECT_EQ(gui_test::pack_option(row[0], "-padx"), "10");
    EXPECT_EQ(gui_test::pack_option(row[1], "-padx"), "0");

    EXPECT_EQ(parts[2].cget("-bg"), "#E3F2FD");
    EXPECT_EQ(parts[2].cget("-relief"), "groove");
    EXPECT_EQ(parts[2].cget("-bd"), "1");
    EXPECT_EQ(gui_test::pack_option(parts[2], "-fill"), "x");
    EXPECT_EQ(gui_test::pack_option(parts[2], "-padx"), "30");
    ASSERT_EQ(parts[2].children().size(), 1u) << "short notes need no scroll bar";
    auto notes = parts[2].children().at(0);
    // "end-1c" drops the newline that a Tk text widget keeps at its end. The notes contain Tcl
    // syntax and must show it literally.
    EXPECT_EQ(notes.call("get", {"1.0", "end-1c"}), "更新内容：修复若干问题\n[exit 3] $env(HOME)");
    EXPECT_EQ(notes.cget("-font"), "微软雅黑 9");
    EXPECT_EQ(notes.cget("-bg"), "#E3F2FD");
    EXPECT_EQ(notes.cget("-fg"), "#333");
    // Disabled, so the user cannot edit the notes.
    EXPECT_EQ(notes.cget("-state"), "disabled");
    EXPECT_EQ(gui_test::pack_option(notes, "-padx"), "10");
    EXPECT_EQ(gui_test::pack_option(notes, "-pady"), "8");

    EXPECT_EQ(gui_test::pack_option(parts[3], "-pady"), "8");
    auto buttons = parts[3].children();
    ASSERT_EQ(buttons.size(), 2u);
    expect_look(buttons[0], {"稍后更新", "微软雅黑 9", "#ECEFF1", ""});
    expect_look(buttons[1], {"立即更新 ⬇", "微软雅黑 10 bold", "#1976D2", "white"});
    // Both buttons share their style apart from the horizontal padding.
    for (const auto& [b, padx] : {std::pair{buttons[0], "16"}, std::pair{buttons[1], "20"}}) {
      EXPECT_EQ(b.cget("-relief"), "flat");
      EXPECT_EQ(b.cget("-padx"), padx);
      EXPECT_EQ(b.cget("-pady"), "5");
    }
    // bind with just a window lists the sequences bound to it, so an empty answer rules out
    // shortcuts such as Escape.
    EXPECT_EQ(interp.call({"bind", win.path()}), "") << "no key bindings of its own";
    buttons[1].call("invoke");
  });
  // Returns only when the window is gone, so the result can be read straight away.
  UpdateNoticeDialog dialog(main, "1.1.0", "1.2.0", "修复若干问题\n[exit 3] $env(HOME)");
  EXPECT_EQ(dialog.choice, "update");
  EXPECT_FALSE(dialog.win.exists());
  EXPECT_EQ(interp.call({"grab", "current"}), "");
}

TEST_F(UpdateDialogs, NoticeChoicesBySkipButtonCloseButtonAndVanishing) {
  struct Case {
    const char* name;
    std::function<void(UpdateDialogs&, const tk::Widget&)> act;
    // Empty if the window vanished without an answer, which is kept apart from "skip".
    std::optional<std::string> choice;
  };
  const Case cases[] = {
      {"skip button", [](auto&, const tk::Widget& w) { w.children()[3].children()[0].call("invoke"); }, "skip"},
      {"close button", [](auto& t, const tk::Widget& w) { t.invoke_close_button(w); }, "skip"},
      {"destroyed with its parent", [](auto& t, const tk::Widget&) { t.main.destroy(); }, std::nullopt},
  };
  for (const auto& c : cases) {
    // A case may destroy the main window, so the one after it gets a new one.
    if (!main.exists()) main = tk::Widget::create(interp.root(), "toplevel");
    while_notice_open([&](const tk::Widget& w) { c.act(*this, w); });
    UpdateNoticeDialog dialog(main, "1.1.0", "2.0", "");
    EXPECT_EQ(dialog.choice, c.choice) << c.name;
    EXPECT_FALSE(dialog.win.exists()) << c.name;
  }
}

// Whatever the notes and versions, the window keeps its size and both buttons stay in sight
// inside it; notes that do not fit scroll in their box, and short ones show whole.
TEST_F(UpdateDialogs, NoticeKeepsItsSizeAndButtonsInSight) {
  std::string many_lines;
  for (int i = 1; i <= 40; ++i) many_lines += "第 " + std::to_string(i) + " 项修复\n";
  // 206 characters, far wider than the window.
  const std::string long_version = "1.2.0-" + std::string(200, '9');
  struct Case {
    const char* name;
    std::string latest, notes;
    bool scrolls;
  };
  const Case cases[] = {
      {"one line", "1.2.0", "修复", false},
      {"three lines", "1.2.0", "一\n二\n三", false},
      {"forty lines", "1.2.0", many_lines, true},
      {"one long word", "1.2.0", std::string(4000, 'x'), true},
      {"long version text", long_version, "修复", false},
  };
  for (const auto& c : cases) {
    while_notice_open([&](const tk::Widget& win) {
      // Lets the layout settle before anything is measured.
      interp.update();
      EXPECT_EQ(win.geometry(), "420x240+430+392") << c.name;
      auto parts = win.children();
      for (const auto& b : parts[3].children()) {
        EXPECT_TRUE(b.winfo_int("ismapped")) << c.name;
        // Adds the row's position in the window, the button's position in the row and the height
        // the button asks for. The sum must not pass the window's height of 240.
        EXPECT_LE(parts[3].winfo_int("y") + b.winfo_int("y") + b.winfo_int("reqheight"), 240) << c.name;
        // The packer shrinks what does not fit, so a height below the requested one means a button
        // is cut off.
        EXPECT_GE(b.winfo_int("height"), b.winfo_int("reqheight")) << c.name << ": button cut";
      }
      EXPECT_LE(parts[1].winfo_int("reqwidth"), 420) << c.name << ": version row wider than the window";
      const std::string shown = parts[1].children()[2].cget("-text");
      // Holds just for the long version text, which must keep its beginning and end in an
      // ellipsis.
      if (c.latest.size() > 100) {
        EXPECT_TRUE(shown.starts_with("最新版本：v1.2.0-9") && shown.ends_with("…")) << shown;
      } else {
        EXPECT_EQ(shown, "最新版本：v" + c.latest);
      }
      auto box = parts[2].children();
      tk::Widget notes = box.front();
      EXPECT_EQ(notes.widget_class(), "Text");
      // The scroll bar is the second child of the box and exists only when the notes do not fit.
      EXPECT_EQ(box.size() == 2, c.scrolls) << c.name << ": scroll bar";
      if (c.scrolls) {
        // yview gives the visible part as two fractions; "0.0 1.0" means that everything is in
        // sight.
        EXPECT_NE(notes.call("yview"), "0.0 1.0") << c.name;
        notes.call("yview", {"moveto", 1.0});
        interp.update();
        // The first fraction must have reached at least 0.1, which shows that the text really
        // moved.
        EXPECT_NE(notes.call("yview").substr(0, 3), "0.0") << c.name << ": scrolled to the end";
      } else {
        EXPECT_EQ(notes.call("yview"), "0.0 1.0") << c.name << ": whole notes in sight";
      }
      // Answers the dialog; without this the constructor would wait until the 20 s timer destroys
      // the window.
      parts[3].children()[1].call("invoke");
    });
    UpdateNoticeDialog dialog(main, "1.1.0", c.latest, c.notes);
    EXPECT_EQ(dialog.choice, "update") << c.name;
  }
}

TEST_F(UpdateDialogs, DownloadLayoutAndNoGrab) {
  // Does not wait for the user, so the checks can follow directly.
  DownloadDialog dialog(main, "1.2.0");
  interp.update();
  const tk::Widget& win = dialog.win;
  EXPECT_EQ(win.title(), "正在下载 v1.2.0");
  EXPECT_EQ(win.geometry(), "420x180+430+422");
  EXPECT_EQ(win.cget("-bg"), "#F0F4FF");
  EXPECT_EQ(win.wm("resizable"), "0 0");
  EXPECT_EQ(win.wm("attributes", {"-topmost"}), "1");
  EXPECT_EQ(interp.call({"grab", "current"}), "");

  auto parts = win.children();
  ASSERT_EQ(parts.size(), 4u);
  expect_look(parts[0], {"⬇  正在下载新版本 v1.2.0...", "微软雅黑 10 bold", "#F0F4FF", "#1A237E"});
  EXPECT_EQ(gui_test::pack_option(parts[0], "-pady"), "20 8");
  EXPECT_EQ(parts[1].widget_class(), "TProgressbar");
  EXPECT_EQ(parts[1].cget("-mode"), "determinate");
  EXPECT_EQ(parts[1].cget("-length"), "360");
  EXPECT_EQ(parts[1].cget("-maximum"), "100");
  // Compared as a number, so "0" and "0.0" are both accepted.
  EXPECT_EQ(std::stod(parts[1].cget("-value")), 0.0);
  EXPECT_EQ(gui_test::pack_option(parts[1], "-padx"), "30");
  EXPECT_EQ(text_of(parts[2]), "准备中...");
  EXPECT_EQ(parts[2].cget("-font"), "微软雅黑 9");
  EXPECT_EQ(parts[2].cget("-fg"), "#555");
  expect_look(parts[3], {"取消", "微软雅黑 9", "#ECEFF1", ""});
  EXPECT_EQ(parts[3].cget("-relief"), "flat");
  EXPECT_EQ(parts[3].cget("-padx"), "14");
  EXPECT_EQ(parts[3].cget("-pady"), "3");
  EXPECT_EQ(gui_test::pack_option(parts[3], "-pady"), "6");

  dialog.set_progress(27.0, 12.3, 45.6);
  EXPECT_EQ(text_of(parts[2]), "12.3 MB / 45.6 MB  (27.0%)");
  EXPECT_EQ(std::stod(parts[1].cget("-value")), 27.0);
  // Without sizes, the text shows just the percentage.
  dialog.set_progress(100);
  EXPECT_EQ(text_of(parts[2]), "100.0%");
  EXPECT_EQ(std::stod(parts[1].cget("-value")), 100.0);
  // The longer and shorter texts must not have resized the window.
  EXPECT_EQ(win.geometry(), "420x180+430+422");
  dialog.close();
}

TEST(ProgressText, Formats) {
  struct Case {
    double pct, done, total;
    const char* text;
  };
  // Values are rounded to one decimal: 26.97 becomes 27.0 and 45.66 becomes 45.7. With a total of
  // 0 the sizes are left out, even when some data is done, so 3 of 0 at 50 gives "50.0%".
  const Case cases[] = {
      {27.0, 12.3, 45.6, "12.3 MB / 45.6 MB  (27.0%)"},
      {26.97, 12.34, 45.66, "12.3 MB / 45.7 MB  (27.0%)"},
      {100, 0, 0, "100.0%"},
      {50, 3, 0, "50.0%"},
      {0.04, 0.0, 1024.0, "0.0 MB / 1024.0 MB  (0.0%)"},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_text(c.pct, c.done, c.total), c.text);
}

TEST_F(UpdateDialogs, DownloadCancelByButtonOrCloseButtonSetsTheFlag) {
  for (bool by_button : {true, false}) {
    DownloadDialog dialog(main, "1.2.0");
    interp.update();
    // Both ways must set the flag and also remove the window.
    if (by_button)
      dialog.win.children()[3].call("invoke");
    else
      invoke_close_button(dialog.win);
    EXPECT_TRUE(dialog.cancelled());
    EXPECT_FALSE(dialog.win.exists());
    EXPECT_FALSE(dialog.window_exists());
  }
}

TEST_F(UpdateDialogs, DownloadCloseAndOutsideDestructionLeaveTheFlagAlone) {
  DownloadDialog closed(main, "1.2.0");
  // Closing from the program is not a cancel by the user, so the flag stays clear.
  closed.close();
  closed.close();  // already gone: nothing happens
  EXPECT_FALSE(closed.cancelled());
  EXPECT_FALSE(closed.window_exists());

  // The dialog object outlives its window here, and must still answer questions about its state.
  DownloadDialog orphan(main, "1.2.0");
  orphan.set_progress(10, 1, 10);
  main.destroy();  // e.g. the main window rebuilt for another theme
  EXPECT_FALSE(orphan.cancelled());
  EXPECT_FALSE(orphan.window_exists());
  // Progress for a vanished window is an error and not a silent no-op, so a caller has to check
  // window_exists() or catch it.
  EXPECT_THROW(orphan.set_progress(20, 2, 10), tk::Error);
  // Gives the fixture a live main window again for TearDown.
  main = tk::Widget::create(interp.root(), "toplevel");
}

}  // namespace
}  // namespace updater
