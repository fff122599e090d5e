// Tool programs started from the main window of a program installed in a folder with blanks
// and Chinese characters: one in this process, one as its own process (--run-isolated).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hub/main_app.hpp"
#include "hub/tool_registry.hpp"
#include "platform/text.hpp"
#include "wine_checks.hpp"

namespace {

using namespace std::chrono_literals;

size_t card_of(const std::string& file) {
  for (size_t i = 0; i < hub::ToolRegistry.size(); ++i)
    if (hub::ToolRegistry[i].file == file) return i;
  throw std::runtime_error("no card for " + file);
}

// A top-level window titled `title` that belongs to another process.
HWND foreign_window(const wchar_t* title) {
  for (HWND w = FindWindowExW(nullptr, nullptr, nullptr, title); w != nullptr;
       w = FindWindowExW(nullptr, w, nullptr, title)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != GetCurrentProcessId()) return w;
  }
  return nullptr;
}

TEST(ToolLaunch, InProcessToolAndIsolatedToolOpenTheirWindows) {
  const std::string exe = wine_checks::env("WINE_CHECKS_EXE");
  const std::string tools = wine_checks::env("WINE_CHECKS_TOOLS");
  ASSERT_FALSE(exe.empty());
  ASSERT_FALSE(tools.empty());
  std::vector<tk::RecordingMessageBox*> boxes;
  hub::MainApp app({.base_dir = platform::utf8_path(tools),
                    .executable = platform::utf8_path(exe),
                    .message_box = [&](tk::Widget) {
                      auto b = std::make_unique<tk::RecordingMessageBox>();
                      boxes.push_back(b.get());
                      return b;
                    }});
  app.interp().update();

  // In this process: the module loads from the install folder and opens its window.
  app.cards().at(card_of("bid_extract.tcl"))->_btn->call("invoke");
  app.interp().update();
  std::vector<std::string> titles;
  for (const tk::Widget& w : app.root.children())
    if (w.widget_class() == "Toplevel") titles.push_back(w.title());
  EXPECT_EQ(titles, std::vector<std::string>{"招标文件信息提取"});
  for (auto* b : boxes) EXPECT_TRUE(b->shown.empty()) << b->shown.front().text;

  // Its own process: vorandel.exe --run-isolated project_tracker.tcl.
  app.cards().at(card_of("project_tracker.tcl"))->_btn->call("invoke");
  HWND tracker = nullptr;
  for (auto end = std::chrono::steady_clock::now() + 90s; !tracker && std::chrono::steady_clock::now() < end;) {
    app.interp().update();
    std::this_thread::sleep_for(100ms);
    tracker = foreign_window(L"\u6295\u6807\u9879\u76ee\u7ba1\u7406");  // 投标项目管理
  }
  ASSERT_NE(tracker, nullptr) << "the isolated tool's window did not appear";
  RECT r{};
  GetClientRect(tracker, &r);
  EXPECT_EQ(r.right - r.left, 680);
  EXPECT_EQ(r.bottom - r.top, 460);
  PostMessageW(tracker, WM_CLOSE, 0, 0);
}

}  // namespace
