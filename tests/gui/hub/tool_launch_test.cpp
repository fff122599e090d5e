// Launching tools from the cards: in-process modules, isolated processes, failures.
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "hub_fixture.hpp"
#include "scratch_folder.hpp"
#include "hub/constants.hpp"
#include "platform/process.hpp"

using hub_test::HubTest;
using test_support::ScratchFolder;
using Kind = tk::RecordingMessageBox::Kind;

namespace {

// A tool module that counts its loads and opens one toplevel per App.
const char* kGoodTool = R"(
incr ::good_loads
oo::class create App {
    variable w
    constructor {parent} { set w [toplevel $parent.good[incr ::good_windows]] }
    method focus_force {} { focus -force $w }
}
)";
// Fails at its first load only.
const char* kFlakyTool = R"(
if {[incr ::flaky_loads] == 1} { error "first load fails" }
oo::class create App {
    constructor {parent} { toplevel $parent.flaky[incr ::flaky_windows] }
    method focus_force {} {}
}
)";
// Loads without an error but defines no App class, so a launch fails after the load and not in it.
// The counter tells whether the file was read again.
const char* kNoAppTool = "incr ::noapp_loads\nproc helper {} {}\n";

// Builds a registry entry in which only the name, the file and the isolation matter to these
// tests. An empty file means a tool without a program; the fields not named here keep their
// defaults.
hub::ToolEntry entry(std::string name, std::string file, bool isolated = false) {
  return {.name = std::move(name), .icon = "🔍", .file = std::move(file), .desc = "a\nb\nc",
          .color = "#2DA87E", .badge = "测试", .isolated = isolated};
}

// Waits for a file written by another process: up to 400 tries 50 ms apart, about 20 seconds. On a
// timeout the result is empty, so the caller's comparison fails instead of hanging.
std::string wait_for_file(const std::filesystem::path& file) {
  for (int i = 0; i < 400; ++i) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The final newline marks complete text; a file that does not exist yet reads as empty and is
    // tried again.
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

}  // namespace

// The hub over a scratch folder of tool files. A test writes its files, builds the app with
// app_with, launches with press, and then reads the outcome from three places: Tcl globals set by
// the tool, toplevel windows, and the message boxes in `recorded`.
class ToolLaunch : public HubTest {
 protected:
  ScratchFolder dir{"hub-test"};
  std::vector<hub::ToolEntry> registry;

  // Has to come before the other helpers, which use `app`. Without `exe` the executable option is
  // an empty path, which is enough for tests that start no process.
  hub::MainApp& app_with(std::vector<hub::ToolEntry> entries, std::filesystem::path exe = {}) {
    registry = std::move(entries);
    return make_app({.base_dir = dir.path(), .executable = exe, .registry = registry});
  }
  // Runs the button's command as a click would; it has finished when invoke returns. The update
  // then handles the events it left, such as the mapping of a new window. A card that does not
  // exist throws from at().
  void press(size_t card) {
    app->cards().at(card)->_btn->call("invoke");
    app->interp().update();
  }
  // `set` with a single argument reads the variable. A name that was never set is a Tcl error, so
  // ask only for counters the tool file has touched.
  std::string global(const std::string& name) {
    return app->interp().call({"set", "::" + name});
  }
  // Counts direct children of the root window only, which is where the fixture tools create their
  // windows.
  int toplevels() {
    int n = 0;
    for (const tk::Widget& w : app->root.children()) n += w.widget_class() == "Toplevel";
    return n;
  }
};

TEST_F(ToolLaunch, InProcessModuleLoadsOnceAndEachLaunchOpensAFocusedWindow) {
  dir.write("good.tcl", kGoodTool);
  app_with({entry("好工具", "good.tcl")});
  EXPECT_FALSE(app->tool_modules().loaded("good.tcl"));  // nothing loaded at start
  press(0);
  press(0);
  // Two presses give one load and two windows: the file is sourced once, and each launch creates a
  // new App.
  EXPECT_EQ(global("good_loads"), "1");
  EXPECT_EQ(toplevels(), 2);
  EXPECT_TRUE(app->tool_modules().loaded("good.tcl"));
  // Each module gets a namespace named after its file, so equal names such as App in two tools do
  // not collide.
  EXPECT_EQ(app->interp().call({"namespace", "exists", "::_tool_good.tcl"}), "1");
  EXPECT_TRUE(recorded->shown.empty());
}

TEST_F(ToolLaunch, FailedLoadIsRetriedAtTheNextLaunch) {
  dir.write("flaky.tcl", kFlakyTool);
  app_with({entry("不稳定", "flaky.tcl")});
  press(0);
  ASSERT_EQ(recorded->shown.size(), 1u);
  EXPECT_EQ(recorded->shown[0].kind, Kind::error);
  EXPECT_EQ(recorded->shown[0].title, "启动失败");
  EXPECT_EQ(recorded->shown[0].text, "无法启动工具：不稳定\n\n错误：first load fails");
  EXPECT_FALSE(app->tool_modules().loaded("flaky.tcl"));
  // The first load raised the global counter to 1 and failed without being marked as loaded. This
  // press sources the file again, the counter reaches 2 and the class is defined.
  press(0);
  // Still the one box of the first press; the second launch added none.
  EXPECT_EQ(recorded->shown.size(), 1u);
  EXPECT_EQ(global("flaky_loads"), "2");
  EXPECT_EQ(toplevels(), 1);
}

TEST_F(ToolLaunch, ModuleWithoutAppFailsEveryTimeWithoutReloading) {
  dir.write("noapp.tcl", kNoAppTool);
  app_with({entry("无窗口", "noapp.tcl")});
  press(0);
  press(0);
  ASSERT_EQ(recorded->shown.size(), 2u);
  for (const auto& box : recorded->shown) {
    EXPECT_EQ(box.title, "启动失败");
    // rfind with position 0 finds the text only at the very start, so this is a prefix check. The
    // error after it is free in its wording but has to mention App.
    EXPECT_EQ(box.text.rfind("无法启动工具：无窗口\n\n错误：", 0), 0u) << box.text;
    EXPECT_NE(box.text.find("App"), std::string::npos);
  }
  // Unlike a failed load, a load that succeeded is kept, so the second press fails without
  // sourcing the file again.
  EXPECT_EQ(global("noapp_loads"), "1");
  EXPECT_EQ(toplevels(), 0);
}

TEST_F(ToolLaunch, MissingFileAndAnnouncedEntryShowTheirBoxes) {
  hub::ToolEntry announced = entry("报价计算", "");
  announced.coming_soon = false;  // an available-looking entry without a file still informs
  // Neither script is written to the folder. The isolated entry gets the same box as the other, so
  // its file is looked for before a process is started.
  app_with({entry("缺失", "missing.tcl"), entry("缺失隔离", "gone.tcl", true), announced});
  press(0);
  press(1);
  press(2);
  ASSERT_EQ(recorded->shown.size(), 3u);
  EXPECT_EQ(recorded->shown[0].kind, Kind::error);
  EXPECT_EQ(recorded->shown[0].title, "找不到文件");
  EXPECT_EQ(recorded->shown[0].text, "工具脚本不存在：\n" + (dir / "missing.tcl").string());
  EXPECT_EQ(recorded->shown[1].title, "找不到文件");
  EXPECT_EQ(recorded->shown[2].kind, Kind::info);
  EXPECT_EQ(recorded->shown[2].title, "提示");
  EXPECT_EQ(recorded->shown[2].text, "报价计算 即将推出，敬请期待！");
}

TEST_F(ToolLaunch, IsolatedEntryStartsTheSameExecutableWithRunIsolated) {
  // A stand-in executable that records its arguments.
  std::filesystem::path record = dir / "args.txt";
  // printf repeats its format for every argument, so each one ends in "|" and a split or joined
  // argument would show. The script writes to a temporary name and renames it at the end, so the
  // record appears complete, with the newline wait_for_file looks for.
  std::filesystem::path exe = dir.write(
      "fake-vorandel", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record.string() + ".tmp'\necho >> '" +
                           record.string() + ".tmp'\nmv '" + record.string() + ".tmp' '" +
                           record.string() + "'\n");
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  dir.write("tracker.tcl", "# isolated tool\n");
  app_with({entry("项目管理", "tracker.tcl", true)}, exe);
  press(0);
  EXPECT_EQ(wait_for_file(record), "--run-isolated|tracker.tcl|\n");
  EXPECT_TRUE(recorded->shown.empty());
  EXPECT_EQ(toplevels(), 0);  // nothing of the tool runs in the hub
}

TEST_F(ToolLaunch, IsolatedProcessThatCannotStartGivesTheFailureBox) {
  dir.write("tracker.tcl", "# isolated tool\n");
  // The script exists, so the launch passes the file check and fails only at starting the process.
  app_with({entry("项目管理", "tracker.tcl", true)}, dir / "no-such-executable");
  press(0);
  ASSERT_EQ(recorded->shown.size(), 1u);
  EXPECT_EQ(recorded->shown[0].title, "启动失败");
  EXPECT_EQ(recorded->shown[0].text.rfind("无法启动工具：项目管理\n\n错误：", 0), 0u);
}

// The unpackaged program, copied next to fixture tool programs (it finds them beside itself).
class RunIsolated : public ::testing::Test {
 protected:
  ScratchFolder dir{"hub-test"};
  std::filesystem::path exe;
  // Each test gets a fresh copy in its own folder, so the program finds only the tools that test
  // wrote.
  void SetUp() override {
    exe = dir / "vorandel";
    std::filesystem::copy_file(VORANDEL_PROGRAM, exe);
  }
};

TEST_F(RunIsolated, RunsTheToolAsMainProgramAndEndsWithItsWindows) {
  std::filesystem::path marker = dir / "ran.txt";
  // The tool records its argv0 and whether the main window exists, then destroys its windows after
  // 100 ms. Nothing calls exit, so the program has to end by itself once they are gone.
  dir.write("tool.tcl", "set f [open {" + marker.string() +
                            "} w]; puts $f [list $::argv0 [winfo exists .]]; close $f\n"
                            "toplevel .t; after 100 {destroy .t; destroy .}\n");
  platform::CaptureResult r = platform::run_capture("timeout 60 '" + exe.string() +
                                                    "' --run-isolated tool.tcl extra-ignored 2>&1");
  // If the program outlived its windows, timeout would stop it after 60 seconds and the status
  // would be 124.
  EXPECT_EQ(r.status, 0) << r.output;
  // argv0 is the tool's full path, as for a script run directly, and the extra argument leaves no
  // trace in it.
  EXPECT_EQ(wait_for_file(marker), (dir / "tool.tcl").string() + " 1\n");
}

TEST_F(RunIsolated, MissingProgramEndsWithAFailureAndNoHubWindow) {
  platform::CaptureResult r =
      platform::run_capture("timeout 60 '" + exe.string() + "' --run-isolated missing.tcl 2>&1");
  EXPECT_EQ(r.status, 1) << r.output;  // 124 would mean the hub started and kept running
  EXPECT_NE(r.output.find("missing.tcl"), std::string::npos) << r.output;
}

TEST_F(RunIsolated, NoDisplayGivesOneClearLineAndStatusOne) {
  // An empty DISPLAY makes the connection fail whatever display the tests use. Leak reports are
  // switched off because they would add lines to the output and could change the status.
  platform::CaptureResult r = platform::run_capture(
      "ASAN_OPTIONS=detect_leaks=0 DISPLAY= timeout 60 '" + exe.string() + "' 2>&1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output.rfind("vorandel: cannot start the user interface:", 0), 0u) << r.output;
  // Exactly one newline means the message is a single line with nothing after it.
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
}
