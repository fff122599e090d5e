// The update flow of the Windows build against the driver's version service: version query,
// streamed download and MD5 check through WinHTTP and CNG, up to the confirmation question,
// answered "no". Then the replacement script that "yes" would start, written for the same
// files, is checked: its bytes and the variables that carry the paths.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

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

TEST(UpdateFlow, DownloadsAndVerifiesThroughWinHttpThenKeepsTheFileOnNo) {
  const std::string server = wine_checks::env("WINE_CHECKS_SERVER");
  ASSERT_FALSE(server.empty());
  const fs::path temp = wine_checks::scratch_dir() / platform::utf8_path("张三 & (临时) ^%OS%! 更新");
  fs::remove_all(temp);
  fs::create_directories(temp);

  tk::Interp interp;
  tk::Widget main = interp.root();
  auto boxes = std::make_shared<tk::RecordingMessageBox>();  // answers "no"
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
  ASSERT_EQ(boxes->shown.size(), 1u) << "no question within 120 s";
  EXPECT_TRUE(downloading_seen);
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

}  // namespace
