// The update flow of the Windows build against the driver's version service: version query,
// streamed download, MD5 and the signed release statement checked through WinHTTP, CNG and
// libsodium with the public key built into the program, up to the confirmation question,
// answered "no"; a release whose signature is another file's is refused. Then the replacement
// script that "yes" would start, written for the same files, is checked: its bytes and the
// variables that carry the paths.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/temp_files.hpp"
#include "platform/text.hpp"
#include "tk/interp.hpp"
#include "tk/message_box.hpp"
#include "updater/replacement_script.hpp"
#include "updater/update_check.hpp"
#include "wine_checks.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the flow against `server` up to its first message box, with the built-in public keys;
// the boxes shown, and whether the download dialog was seen.
struct FlowSeen {
  std::shared_ptr<tk::RecordingMessageBox> boxes = std::make_shared<tk::RecordingMessageBox>();  // answers "no"
  bool downloading = false;
};
FlowSeen run_flow(const std::string& server, const fs::path& temp) {
  FlowSeen seen;
  tk::Interp interp;
  tk::Widget main = interp.root();
  auto& boxes = seen.boxes;
  updater::check_and_update(main, "kestrine", "1.1.0", updater::UpdateOptions{server, temp, boxes});

  // Press "立即更新" once the notice shows; it waits inside the flow.
  bool downloading_seen = false;
  std::function<void()> poll = [&] {
    for (const tk::Widget& w : main.children()) {
      if (w.widget_class() != "Toplevel") continue;
      if (w.title() == "发现新版本") {
        w.children().at(3).children().at(1).call("invoke");
        return;
      }
    }
    interp.after(20, poll);
  };
  interp.after(20, poll);
  auto end = std::chrono::steady_clock::now() + 120s;
  interp.run_until([&] {
    for (const tk::Widget& w : main.children())
      if (w.widget_class() == "Toplevel" && w.title().starts_with("正在下载")) downloading_seen = true;
    return !boxes->shown.empty() || std::chrono::steady_clock::now() > end;
  });
  seen.downloading = downloading_seen;
  return seen;
}

fs::path fresh_temp(const char* name) {
  const fs::path temp = wine_checks::scratch_dir() / platform::utf8_path(name);
  fs::remove_all(temp);
  fs::create_directories(temp);
  return temp;
}

TEST(UpdateFlow, DownloadsAndVerifiesThroughWinHttpThenKeepsTheFileOnNo) {
  const std::string server = wine_checks::env("WINE_CHECKS_SERVER");
  ASSERT_FALSE(server.empty());
  const fs::path temp = fresh_temp("张三 & (临时) ^%OS%! 更新");
  FlowSeen seen = run_flow(server, temp);
  const auto& boxes = seen.boxes;
  ASSERT_EQ(boxes->shown.size(), 1u) << "no question within 120 s";
  EXPECT_TRUE(seen.downloading);
  // The flow keeps its files in this user's private folder inside the temporary folder.
  const fs::path files = platform::private_temp_dir(temp);
  const fs::path file = files / "kestrine_v1.2.0.exe";
  EXPECT_EQ(boxes->shown[0].kind, tk::RecordingMessageBox::Kind::question);
  EXPECT_EQ(boxes->shown[0].title, "更新完成");
  EXPECT_EQ(boxes->shown[0].text, "v1.2.0 下载完成！\n新程序已保存至：\n" + platform::path_utf8(file) +
                                      "\n\n点击确定关闭程序并自动更新，更新后会自动重启。");
  EXPECT_EQ(read(file), wine_checks::download_body());
  EXPECT_FALSE(fs::exists(files / updater::SCRIPT_NAME)) << "no script after \"no\"";

  // The script "yes" would start: plain ASCII, the paths only in its variables.
  const fs::path current = platform::utf8_path(wine_checks::env("WINE_CHECKS_EXE"));
  const updater::ReplacementScript script = updater::write_replacement_script(file, current, files);
  EXPECT_EQ(script.path, files / updater::SCRIPT_NAME);
  EXPECT_EQ(read(script.path), updater::batch_script());
  ASSERT_EQ(script.variables.size(), 4u);
  EXPECT_EQ(script.variables[0].second, platform::path_utf8(files / updater::LOG_NAME));
  EXPECT_EQ(script.variables[1].second, platform::path_utf8(file));
  EXPECT_EQ(script.variables[2].second, platform::path_utf8(current));
}

TEST(UpdateFlow, AReleaseSignedForAnotherFileIsRefused) {
  const std::string server = wine_checks::env("WINE_CHECKS_SERVER");
  ASSERT_FALSE(server.empty());
  const fs::path temp = fresh_temp("refused update");
  // (The console line with the reason goes to the output, which the driver checks.)
  FlowSeen seen = run_flow(server + "/bad", temp);
  ASSERT_EQ(seen.boxes->shown.size(), 1u) << "no box within 120 s";
  EXPECT_EQ(seen.boxes->shown[0].kind, tk::RecordingMessageBox::Kind::error);
  EXPECT_EQ(seen.boxes->shown[0].title, "更新失败");
  // The worker deletes the file once the box is closed.
  const fs::path file = platform::private_temp_dir(temp) / "kestrine_v1.2.0.exe";
  for (int i = 0; i < 100 && fs::exists(file); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
