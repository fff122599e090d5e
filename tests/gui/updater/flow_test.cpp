// The whole update flow on a live Tk main window against a local version service: notice,
// download dialog, download worker, verification and the confirmation question.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>

#include "gui_test_support.hpp"
#include "test_digest.hpp"
#include "test_http_server.hpp"
#include "test_release.hpp"
#include "platform/temp_files.hpp"
#include "scratch_folder.hpp"
#include "updater/update_check.hpp"

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using updater_test::TestHttpServer;
using updater_test::TestPublisher;

class UpdateFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    main = tk::Widget::create(interp.root(), "toplevel");
    boxes = std::make_shared<tk::RecordingMessageBox>();
  }
  void TearDown() override {
    if (main.exists()) main.destroy();
  }

  // Serves a version reply naming /file, and the file in 64 KiB slices with `gap` between them.
  // The reply's signature is the publisher's for the file, unless `signature` is given.
  void serve(const std::string& md5, std::chrono::milliseconds gap = 0ms,
             std::optional<boost::json::value> signature = std::nullopt, const std::string& version = " 1.2.0 ") {
    boost::json::object reply{{"version", version}, {"download_url", server.url("/file")}, {"md5", md5},
                              {"notes", "修复若干问题"}};
    if (!signature) signature = boost::json::value(publisher.sign(body));
    if (!signature->is_null()) reply["signature"] = *signature;
    const std::string text = boost::json::serialize(reply);
    server.route("/version", [text](const auto&, auto& r) { r.respond(200, text); });
    server.route("/file", [=, this](const auto&, auto& r) {
      if (!r.send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\n\r\n"))
        return;
      for (std::size_t i = 0; i < body.size(); i += 65536) {
        if (!r.send(std::string_view(body).substr(i, 65536))) return;
        if (gap > 0ms && !r.pause(gap)) return;
      }
    });
  }
  void start() {
    check_and_update(main, "kestrine", "1.1.0", UpdateOptions{server.url(), temp.path(), boxes, keys});
  }
  tk::Widget toplevel_titled(const std::string& title) {
    if (!main.exists()) return {};
    for (const auto& w : main.children())
      if (w.widget_class() == "Toplevel" && w.title() == title) return w;
    return {};
  }
  // Presses a button of the notice dialog from a timer (the dialog waits inside the flow).
  void answer_notice(int button) {
    std::function<void()> poll = [this, button, &poll = poll_] {
      tk::Widget win = toplevel_titled("发现新版本");
      if (!win.valid()) {
        interp.after(20, poll);
        return;
      }
      notice_grab = interp.call({"grab", "current"}) == win.path();
      win.children()[3].children()[button].call("invoke");
    };
    poll_ = poll;
    interp.after(20, poll_);
  }
  bool file_requested() {
    for (const auto& r : server.requests())
      if (r.path == "/file") return true;
    return false;
  }

  tk::Interp interp;
  tk::Widget main;
  TestHttpServer server;
  std::shared_ptr<tk::RecordingMessageBox> boxes;
  test_support::ScratchFolder temp{"updater-flow"};
  std::function<void()> poll_;
  bool notice_grab = false;
  std::string body = std::string(300000, 'e') + "end";
  TestPublisher publisher;
  std::string keys = publisher.public_key();  // the program's public keys
  // This user's private folder inside the temporary folder, where every file of the flow goes.
  fs::path private_dir() const { return temp / ("kestrine-" + std::to_string(::geteuid())); }
  fs::path expected_file() const { return private_dir() / "kestrine_v1.2.0.exe"; }
};

TEST_F(UpdateFlow, VerifiedDownloadAsksToReplaceAndKeepsTheFileOnNo) {
  // Five gaps of 30ms keep the download dialog open long enough for the wait below to see it.
  serve(md5_hex(body), 30ms);
  answer_notice(1);
  start();
  ASSERT_TRUE(gui_test::wait_until([&] { return toplevel_titled("正在下载 v 1.2.0 ").valid(); }, 30s));
  EXPECT_TRUE(notice_grab);
  EXPECT_EQ(server.requests().at(0).target, "/version?app_id=kestrine");
  ASSERT_TRUE(gui_test::wait_until([&] { return !boxes->shown.empty(); }, 60s));
  ASSERT_EQ(boxes->shown.size(), 1u);
  EXPECT_EQ(boxes->shown[0].kind, tk::RecordingMessageBox::Kind::question);
  EXPECT_EQ(boxes->shown[0].title, "更新完成");
  EXPECT_EQ(boxes->shown[0].text, "v 1.2.0  下载完成！\n新程序已保存至：\n" + expected_file().string() +
                                      "\n\n点击确定关闭程序并自动更新，更新后会自动重启。");
  // Lets the events that follow the answer run before the windows are checked.
  gui_test::pump(200ms);
  EXPECT_FALSE(toplevel_titled("正在下载 v 1.2.0 ").valid()) << "the dialog closes after the download";
  EXPECT_TRUE(main.exists());
  std::ifstream in(expected_file(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
  // Without a yes, no replacement script may be written.
  EXPECT_FALSE(fs::exists(private_dir() / "kestrine_updater.sh"));
}

TEST_F(UpdateFlow, YesWithAScriptThatCannotBeWrittenKeepsTheProgramRunning) {
  fs::create_directories(platform::private_temp_dir(temp.path()) / "kestrine_updater.sh" / "in the way");
  serve(md5_hex(body));
  boxes->default_answer = true;
  answer_notice(1);
  testing::internal::CaptureStderr();
  start();
  bool asked = gui_test::wait_until([&] { return !boxes->shown.empty(); }, 60s);
  gui_test::pump(300ms);
  std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(asked);
  EXPECT_EQ(boxes->shown[0].title, "更新完成");
  EXPECT_TRUE(main.exists()) << "the main window stays when the hand-over cannot start";
  EXPECT_NE(errors.find("cannot start the replacement script"), std::string::npos) << errors;
  EXPECT_TRUE(fs::exists(expected_file()));
}

TEST_F(UpdateFlow, DigestMismatchShowsErrorBoxAndDeletesTheFile) {
  // A well-formed digest of 32 hex digits that does not belong to body, so the download itself
  // succeeds and only the check fails.
  serve("0123456789abcdef0123456789abcdef");
  answer_notice(1);
  start();
  ASSERT_TRUE(gui_test::wait_until([&] { return !boxes->shown.empty(); }, 60s));
  EXPECT_EQ(boxes->shown[0].kind, tk::RecordingMessageBox::Kind::error);
  EXPECT_EQ(boxes->shown[0].title, "更新失败");
  EXPECT_EQ(boxes->shown[0].text, "文件校验失败，请重试。");
  // The file may be removed slightly after the box appears, hence a wait instead of a direct
  // check.
  EXPECT_TRUE(gui_test::wait_until([&] { return !fs::exists(expected_file()); }, 30s));
  gui_test::pump(200ms);
  // Still one box after more pumping: the error is not followed by the question about replacing
  // the program.
  EXPECT_EQ(boxes->shown.size(), 1u);
}

TEST_F(UpdateFlow, SkipEndsTheFlowWithoutDownloading) {
  serve(md5_hex(body));
  answer_notice(0);
  start();
  ASSERT_TRUE(gui_test::wait_until([&] { return server.requests().size() == 1 && !toplevel_titled("发现新版本").valid() && notice_grab; }, 30s));
  gui_test::pump(500ms);
  EXPECT_FALSE(file_requested());
  EXPECT_TRUE(boxes->shown.empty());
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

// The process may end right after the main window, without waiting for the worker: the
// partial file is gone as soon as the window is, and the worker then ends cleanly.
TEST_F(UpdateFlow, ClosingTheMainWindowMidDownloadDeletesThePartialFile) {
  // The 300ms gaps leave the file incomplete on disk while the window is destroyed.
  serve(md5_hex(body), 300ms);
  answer_notice(1);
  testing::internal::CaptureStdout();
  start();
  bool downloading = gui_test::wait_until([&] { return fs::exists(expected_file()); }, 30s);
  main.destroy();
  // No events are pumped between destroy() and this check, so the deletion has to happen within
  // destroy() itself.
  bool gone_at_once = !fs::exists(expected_file());
  // The worker fails at its next progress report and creates nothing again.
  gui_test::pump(1500ms);
  std::string console = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(downloading);
  EXPECT_TRUE(gone_at_once);
  EXPECT_FALSE(fs::exists(expected_file()));
  // The whole output is compared, so the worker must report the closed window once and print
  // nothing else.
  EXPECT_EQ(console, "[更新] 下载失败：下载窗口已关闭\n");
  EXPECT_TRUE(boxes->shown.empty());
}

TEST_F(UpdateFlow, NoticeForAReplyThatArrivesAfterTheMainWindowIsGoneIsDropped) {
  // The one-second pause holds the reply back until the window that asked for it has been
  // destroyed.
  server.route("/version", [](const auto&, auto& r) {
    if (r.pause(1s)) r.respond(200, R"({"version":"9.0"})");
  });
  // Replaces the window from SetUp by one with a fixed name, so that the later window can take
  // over exactly the same Tk path.
  main.destroy();
  main = tk::Widget::create(interp.root(), "toplevel", {}, "updater_main");
  start();
  main.destroy();
  // A new window under the same path name: a step that was not dropped would show its notice here.
  main = tk::Widget::create(interp.root(), "toplevel", {}, "updater_main");
  bool notice_shown = false;
  std::function<void()> watch = [&] {
    if (auto w = toplevel_titled("发现新版本"); w.valid()) {
      notice_shown = true;
      // Closes an unexpected notice, so that a dialog waiting for an answer cannot hold up the
      // test.
      w.destroy();
    }
    interp.after(20, watch);
  };
  interp.after(20, watch);
  // Well past the one-second delay, so the late reply has arrived by the time of the checks.
  gui_test::pump(2500ms);
  // Shows that the version was really asked for; otherwise a missing notice would prove nothing.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(notice_shown);
}

// What each reply leads to: only the program's publisher's statement that names this program,
// this platform, the announced version and the very file that arrived lets the download reach
// the question; anything else is the verification failure (error box, file deleted, a console
// line with the reason), and nothing touches the running program.
TEST_F(UpdateFlow, OnlyTheReleaseThePublisherSignedForThisProgramReachesTheQuestion) {
  const std::string release = body;
  const std::string older = std::string(200000, 'o') + "release 1.0.0";
  TestPublisher stranger, rotated;
  auto sig = [](std::string s) { return boost::json::value(std::move(s)); };
  const std::string good = publisher.sign(release);
  std::string garbled = good;  // one character inside the file's signature
  garbled[good.find('\n') + 40] = garbled[good.find('\n') + 40] == 'A' ? 'B' : 'A';
  std::string forged_comment = good;  // the statement edited after signing
  forged_comment.replace(forged_comment.find("version=1.2.0"), 13, "version=1.2.1");
  TestPublisher::Statement other_platform, other_app, older_statement, wrong_digest;
  other_platform.platform = std::string(settings::RELEASE_PLATFORM) == "linux-x86_64" ? "windows-x86_64" : "linux-x86_64";
  other_app.app = "otherapp";
  older_statement.version = "1.0.0";
  wrong_digest.sha256 = std::string(64, '0');
  struct Case {
    const char* name;
    std::string file;                         // what /file serves
    std::optional<boost::json::value> signature;  // null: the reply has none
    std::string announced = "1.2.0";
    std::string keys;                         // the program's; empty: the publisher's
    const char* console;                      // nullptr: accepted
  };
  const std::string both_keys = publisher.public_key() + rotated.public_key();
  const Case cases[] = {
      {"a correct release", release, sig(good), "1.2.0", "", nullptr},
      {"two keys, signed by the second (rotation)", release, sig(rotated.sign(release)), "1.2.0", both_keys, nullptr},
      {"a key the program does not have", release, sig(stranger.sign(release)), "1.2.0", "",
       "签名校验失败：签名所用的密钥 "},
      {"a valid signature of another file", release, sig(publisher.sign(older)), "1.2.0", "",
       "签名校验失败：签名与下载的文件不符"},
      {"an older release announced as 1.3.0", older, sig(publisher.sign(older, older_statement)), "1.3.0", "",
       "签名校验失败：发布声明的版本 1.0.0 与版本信息的版本 1.3.0 不符"},
      {"the other platform's file", release, sig(publisher.sign(release, other_platform)), "1.2.0", "",
       "签名校验失败：发布声明属于平台 "},
      {"another app's file", release, sig(publisher.sign(release, other_app)), "1.2.0", "",
       "签名校验失败：发布声明属于应用 otherapp，不是 kestrine"},
      {"a statement whose SHA-256 is not the file's", release, sig(publisher.sign(release, wrong_digest)), "1.2.0", "",
       "签名校验失败：文件的 SHA-256 与发布声明不符"},
      {"a truncated signature", release, sig(good.substr(0, good.size() / 2)), "1.2.0", "",
       "签名校验失败：签名格式无效（"},
      {"a garbled signature", release, sig(garbled), "1.2.0", "", "签名校验失败：签名与下载的文件不符"},
      {"a statement edited after signing", release, sig(forged_comment), "1.2.0", "",
       "签名校验失败：发布声明的签名无效"},
      {"no signature", release, boost::json::value(nullptr), "1.2.0", "", "签名校验失败：版本信息中没有签名"},
      {"a signature that is not a text", release, boost::json::value(42), "1.2.0", "",
       "签名校验失败：版本信息中没有签名"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp = test_support::ScratchFolder("updater-flow");  // each case starts in an empty one
    boxes->shown.clear();
    body = c.file;
    keys = c.keys.empty() ? publisher.public_key() : c.keys;
    serve(md5_hex(c.file), 0ms, c.signature, c.announced);
    answer_notice(1);
    testing::internal::CaptureStdout();
    start();
    bool boxed = gui_test::wait_until([&] { return !boxes->shown.empty(); }, 60s);
    gui_test::pump(200ms);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(boxed);
    ASSERT_EQ(boxes->shown.size(), 1u);
    const fs::path kept = private_dir() / ("kestrine_v" + c.announced + ".exe");
    if (!c.console) {
      EXPECT_EQ(boxes->shown[0].kind, tk::RecordingMessageBox::Kind::question);
      EXPECT_EQ(boxes->shown[0].title, "更新完成");
      EXPECT_EQ(console, "");
      EXPECT_TRUE(fs::exists(kept)) << "declined: the verified file stays";
    } else {
      EXPECT_EQ(boxes->shown[0].kind, tk::RecordingMessageBox::Kind::error);
      EXPECT_EQ(boxes->shown[0].title, "更新失败");
      EXPECT_EQ(boxes->shown[0].text, "文件校验失败，请重试。");
      EXPECT_TRUE(console.starts_with(std::string("[更新] ") + c.console)) << console;
      EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
      EXPECT_TRUE(gui_test::wait_until([&] { return fs::is_empty(private_dir()); }, 10s)) << "left on disk";
    }
    EXPECT_FALSE(fs::exists(private_dir() / "kestrine_updater.sh"));
    EXPECT_TRUE(main.exists());
  }
}

// A build without public keys offers no update: one console line, and no question to any service.
TEST_F(UpdateFlow, WithoutPublicKeysNoServiceIsAsked) {
  serve(md5_hex(body));
  keys = "";
  testing::internal::CaptureStdout();
  start();
  gui_test::pump(500ms);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[更新] 本程序没有更新公钥（构建设置 UPDATE_PUBLIC_KEYS），不检查更新\n");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace updater
