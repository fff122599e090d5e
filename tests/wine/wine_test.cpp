// The Windows build under wine on a private Xvfb display. The prefix is made by the first test
// that needs it, in the build folder; vorandel.exe is installed into
// C:\Program Files\投标 工具\ inside it. Every wine process of a test ends with the test
// (wineserver -k on the prefix).
#include <boost/json.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "file_text.hpp"
#include "gui_test_support.hpp"
#include "scratch_folder.hpp"
#include "wait_for.hpp"
#include "test_digest.hpp"
#include "test_http_server.hpp"
#include "updater/minisign_sign.hpp"
#include "updater/release_statement.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kWindowsBin = WINDOWS_BIN;        // cross-built programs
const fs::path kPrefix = WINE_PREFIX;            // the test prefix
const fs::path kSourceTools = TOOLS_DIR;         // tool programs
const fs::path kDocs = DOCS_DIR;                 // where the README's pictures are
const fs::path kWindowsPackage = WINDOWS_PACKAGE;  // the program and module before packing
const fs::path kWindowsMembers = WINDOWS_MEMBERS;  // what the release packs

const std::string kKey = UPDATE_KEY;             // the publisher's throwaway key pair (.key, .pub)

const std::string kInstallName = "投标 工具";
const fs::path kInstall = kPrefix / "drive_c" / "Program Files" / kInstallName;
const std::string kInstallWin = "C:\\Program Files\\" + kInstallName;
const std::string kExeWin = kInstallWin + "\\vorandel.exe";

using test_support::read;

// Wine's windows take a while to come and go: asked five times a second.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
  return test_support::wait_for(done, limit, 200ms);
}

// A child process with extra environment variables, its output in a file.
class Process {
 public:
  Process(std::vector<std::string> argv, const std::vector<std::string>& extra_env, const fs::path& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status once ended within `limit`.
  std::optional<int> wait(std::chrono::seconds limit) {
    wait_for([&] {
      int st = 0;
      if (!status_ && waitpid(pid_, &st, WNOHANG) == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_.has_value();
    }, limit);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The Windows user is 李四 (wine names the profile folder after USER): the program's
// folders under C:\users\李四\ hold Chinese characters, as on a Chinese user's machine.
const std::string kUser = "李四";
const fs::path kLocalAppData = kPrefix / "drive_c" / "users" / kUser / "AppData" / "Local";

std::vector<std::string> wine_env() {
  return {"WINEPREFIX=" + kPrefix.string(), "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=",
          "LANG=C.UTF-8", "USER=" + kUser};
}

// Runs a wine helper (wineboot, wine reg, wineserver) to its end; its output goes to `log`.
int run_wine_tool(std::vector<std::string> argv, const fs::path& log, std::chrono::seconds limit = 300s) {
  Process p(std::move(argv), wine_env(), log);
  auto status = p.wait(limit);
  return status ? *status : -1;
}

// An X window as xwininfo lists it.
struct XWindow {
  std::string id, name;
  int width = 0, height = 0;
  std::string geometry;  // "WxH+X+Y"
};

// One child line of `xwininfo -root -children`, e.g.
//      0x40000b "Vorandel  v1.1.0": ("vorandel.exe" "vorandel.exe")  1100x850+90+87  +90+87
// (The name may be "(has no name)"; the geometry is the next-to-last field.)
std::optional<XWindow> parse_xwininfo_line(const std::string& line) {
  std::istringstream fields(line);
  XWindow w;
  if (!(fields >> w.id) || w.id.rfind("0x", 0) != 0) return std::nullopt;
  const std::size_t after_id = line.find(w.id) + w.id.size() + 1;
  if (after_id < line.size() && line[after_id] == '"') {
    const std::size_t end = line.find("\":", after_id + 1);
    if (end == std::string::npos) return std::nullopt;
    w.name = line.substr(after_id + 1, end - after_id - 1);
  }
  std::vector<std::string> tokens;
  for (std::string t; fields >> t;) tokens.push_back(t);
  if (tokens.size() < 2) return std::nullopt;
  const std::string& geometry = tokens[tokens.size() - 2];  // WxH+X+Y
  w.geometry = geometry;
  const std::size_t x = geometry.find('x');
  if (x == std::string::npos || x == 0) return std::nullopt;
  try {
    w.width = std::stoi(geometry.substr(0, x));
    w.height = std::stoi(geometry.substr(x + 1));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return w;
}

// The top-level windows that `match` accepts and that are mapped.
std::vector<XWindow> find_windows(const std::function<bool(const XWindow&)>& match) {
  const test_support::ScratchFolder scratch{"wine-test"};
  const fs::path out = scratch / "xwininfo";
  std::string cmd = "xwininfo -root -children > '" + out.string() + "' 2>&1";
  std::vector<XWindow> windows;
  if (std::system(cmd.c_str()) != 0) return windows;
  std::istringstream in(read(out));
  for (std::string l; std::getline(in, l);) {
    std::optional<XWindow> parsed = parse_xwininfo_line(l);
    if (!parsed || !match(*parsed)) continue;
    const XWindow& w = *parsed;
    std::string state = "xwininfo -id " + w.id + " 2>/dev/null | grep -q 'Map State: IsViewable'";
    if (std::system(state.c_str()) == 0) windows.push_back(w);
  }
  return windows;
}

std::optional<XWindow> find_window(const std::function<bool(const XWindow&)>& match) {
  std::vector<XWindow> found = find_windows(match);
  if (found.empty()) return std::nullopt;
  return found.front();
}

// Runs a shell command in `dir`; its exit status, its output in dir/<log>.
int sh(const fs::path& dir, const std::string& command, const std::string& log = "sh.log") {
  return std::system(("cd '" + dir.string() + "' && { " + command + "; } > '" + log + "' 2>&1").c_str());
}

// The Windows program as `make dist` publishes it: signed with Authenticode by a throwaway
// certificate, with its signed release statement (scripts/dist). Its path.
fs::path publish_windows_program(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "notes.txt") << "测试\n";
  EXPECT_EQ(sh(dir, "openssl req -x509 -newkey rsa:2048 -nodes -keyout cert.key -out cert.pem -days 2 "
                    "-subj '/CN=Vorandel test' && openssl pkcs12 -export -inkey cert.key -in cert.pem -out cert.pfx "
                    "-passout pass:throwaway"), 0) << read(dir / "sh.log");
  EXPECT_EQ(sh(dir, "AUTHENTICODE_PASSWORD=throwaway " + std::string(SOURCE_DIR) +
                        "/scripts/dist --base-url http://127.0.0.1/v --notes notes.txt --windows '" +
                        (kWindowsBin / "vorandel.exe").string() + "' --signing-key '" + kKey + ".key' --public-keys '" +
                        kKey + ".pub' --release-tool '" + RELEASE_TOOL + "' --authenticode-pfx cert.pfx --out out"),
            0) << read(dir / "sh.log");
  for (const auto& e : fs::directory_iterator(dir / "out"))
    if (e.path().string().ends_with("-windows-x86_64.exe")) return e.path();
  ADD_FAILURE() << "scripts/dist wrote no Windows release";
  return {};
}

// The reply's "signature" (as JSON) for `file` as the publisher's release 1.2.0 for Windows.
std::string signature_field(const std::string& file) {
  const auto key = updater::minisign::read_secret_key(read(kKey + ".key"), [] { return std::string(); });
  const updater::ReleaseStatement statement{"kestrine", "windows-x86_64", "1.2.0", "vorandel-1.2.0-windows-x86_64.exe",
                                            file.size(), sha256_hex(file)};
  return boost::json::serialize(boost::json::value(
      updater::minisign::sign(key, updater::minisign::blake2b512(file), format_statement(statement))));
}

class WineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fs::create_directories(kPrefix.parent_path());
    const fs::path log = kPrefix.parent_path() / "prefix.log";
    const fs::path ready = kPrefix / (".vorandel-ready-" + kUser);
    if (!fs::exists(ready)) {
      fs::remove_all(kPrefix);
      ASSERT_EQ(run_wine_tool({"wineboot", "-i"}, log), 0) << read(log);
      run_wine_tool({"wineserver", "-w"}, log);
      // A CJK font, and the Windows face names of the UI resolved to it.
      const fs::path font = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
      ASSERT_TRUE(fs::exists(font)) << "fonts-wqy-microhei is not installed";
      fs::copy_file(font, kPrefix / "drive_c/windows/Fonts/wqy-microhei.ttc", fs::copy_options::overwrite_existing);
      for (const char* face : {"微软雅黑", "Microsoft YaHei", "SimSun", "宋体"})
        ASSERT_EQ(run_wine_tool({"wine", "reg", "add", "HKCU\\Software\\Wine\\Fonts\\Replacements", "/v", face,
                                 "/t", "REG_SZ", "/d", "WenQuanYi Micro Hei", "/f"}, log), 0) << read(log);
      run_wine_tool({"wineserver", "-w"}, log);
      std::ofstream(ready) << "ready\n";
    }
    // The program as a user installs it: its one file in a folder with a blank and Chinese
    // characters. The tool programs beside it are for the in-process check of wine_checks.
    fs::remove_all(kInstall);
    fs::create_directories(kInstall / "tools");
    published = publish_windows_program(kPrefix.parent_path() / "dist");
    ASSERT_FALSE(published.empty());
    fs::copy_file(published, kInstall / "vorandel.exe");
    for (const auto& e : fs::directory_iterator(kSourceTools)) fs::copy_file(e.path(), kInstall / "tools" / e.path().filename());
  }

  void TearDown() override { run_wine_tool({"wineserver", "-k"}, kPrefix.parent_path() / "wineserver.log", 60s); }

  fs::path output(const std::string& name) { return kPrefix.parent_path() / (name + ".log"); }

  static fs::path published;  // the signed release file that is installed
};
fs::path WineTest::published;

// What is installed is the published file: Authenticode-signed, and its statement one that
// Debian's minisign accepts. (The other tests start it: its payload is found behind the signature.)
TEST_F(WineTest, TheInstalledProgramIsTheSignedRelease) {
  const fs::path dir = published.parent_path().parent_path();
  EXPECT_EQ(sh(dir, "osslsigncode verify -CAfile cert.pem -in '" + published.string() + "'"), 0) << read(dir / "sh.log");
  EXPECT_EQ(sh(dir, "minisign -V -p '" + kKey + ".pub' -m '" + published.string() + "'"), 0) << read(dir / "sh.log");
  EXPECT_NE(read(dir / "sh.log").find("platform=windows-x86_64"), std::string::npos) << read(dir / "sh.log");
  EXPECT_GT(fs::file_size(published), fs::file_size(kWindowsBin / "vorandel.exe")) << "the signature is appended";
}

TEST_F(WineTest, SplashThenMainWindowThenUpdateLinesFromAChineseInstallFolder) {
  updater_test::TestHttpServer server;
  server.route("/version", [](const auto&, auto& r) {
    r.respond(200, R"({"version":"1.1.0","download_url":"","md5":"","notes":""})");
  });
  const fs::path out = output("vorandel");
  std::vector<std::string> env = wine_env();
  env.push_back("KESTRINE_SERVER_URL=" + server.url());
  fs::remove_all(kLocalAppData / "vorandel");  // a first start, whatever other tests left
  Process app({"wine", kExeWin}, env, out);

  auto splash = [](const XWindow& w) { return w.width == 500 && w.height == 300; };
  auto main_window = [](const XWindow& w) { return w.name == "Vorandel  v1.1.0"; };
  std::optional<XWindow> seen_splash, seen_main;
  ASSERT_TRUE(wait_for([&] {
    if (!seen_splash) seen_splash = find_window(splash);
    seen_main = find_window(main_window);
    return seen_main.has_value();
  }, 120s)) << read(out);
  EXPECT_TRUE(seen_splash.has_value()) << "no 500x300 splash before the main window";
  EXPECT_EQ(seen_main->width, 1100);
  EXPECT_EQ(seen_main->height, 850);
  EXPECT_FALSE(find_window(splash).has_value()) << "the splash is still shown";
  // The packaged file was unpacked under the user's own folder: one build folder, stamped.
  std::vector<fs::path> builds;
  for (const auto& e : fs::directory_iterator(kLocalAppData / "vorandel")) builds.push_back(e.path());
  ASSERT_EQ(builds.size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(builds.front() / ".payload-index")) << builds.front();

  // The update check asked the version service through WinHTTP and said so on the console.
  EXPECT_TRUE(wait_for([&] { return read(out).find("[更新] 已是最新版本 v1.1.0") != std::string::npos; }, 60s))
      << read(out);
  EXPECT_FALSE(server.requests().empty());

  // Let the window settle, then keep a picture of it for the README.
  std::this_thread::sleep_for(2s);
  const fs::path shot = kPrefix.parent_path() / "windows-main-window.png";
  std::string import = "import -window " + seen_main->id + " '" + shot.string() + "'";
  ASSERT_EQ(std::system(import.c_str()), 0);
  ASSERT_GT(fs::file_size(shot), 10000u);
  fs::copy_file(shot, kDocs / "windows-main-window.png", fs::copy_options::overwrite_existing);
}

TEST_F(WineTest, WindowsChecksPass) {
  // Version 1.2.0 for the update flow, its file sent in 64 KiB slices with pauses between,
  // signed by the publisher's key; under /bad the same reply with the signature of another file.
  const std::string body = std::string(300000, 'e') + "end";  // wine_checks::download_body()
  updater_test::TestHttpServer server;
  // The good reply offers a patch from the program that runs the checks (wine_checks.exe, the
  // "installed" build there) besides the whole file; the bad one only the whole file.
  const fs::path patch_dir = kPrefix.parent_path() / "patch";
  fs::create_directories(patch_dir);
  test_support::write(patch_dir / "body", body);
  ASSERT_EQ(sh(patch_dir, "zstd -q -f -19 --long=27 --patch-from='" + (kWindowsBin / "wine_checks.exe").string() +
                              "' body -o body.zst"), 0) << read(patch_dir / "sh.log");
  const std::string patch = read(patch_dir / "body.zst");
  const std::string patches = R"([{"base_sha256":")" + sha256_hex(read(kWindowsBin / "wine_checks.exe")) +
                              R"(","download_url":")" + server.url("/patch") + R"(","size":)" +
                              std::to_string(patch.size()) + R"(,"md5":")" + md5_hex(patch) + R"("}])";
  server.route("/patch", [&](const auto&, auto& r) { r.respond(200, patch); });
  server.route("/file", [&](const auto&, auto& r) { r.respond(200, body); });
  for (const auto& [path, signed_file] : {std::pair<std::string, std::string>{"/version", body},
                                          std::pair<std::string, std::string>{"/bad/version", body + "x"}}) {
    const bool bad = path == "/bad/version";
    const std::string reply = R"({"version":"1.2.0","download_url":")" + server.url(bad ? "/bad/file" : "/file") +
                              R"(","md5":")" + md5_hex(body) + R"(","notes":"修复若干问题","signature":)" +
                              signature_field(signed_file) + (bad ? "" : R"(,"patches":)" + patches) + "}";
    server.route(path, [reply](const auto&, auto& r) { r.respond(200, reply); });
  }
  // The bad reply's download is dropped after 131072 bytes: WinHTTP's next attempt asks for the
  // rest (Range, If-Range with the ETag), which is sent as 206.
  std::atomic<int> drops{0};
  std::atomic<bool> resumed{false};
  server.route("/bad/file", [&](const updater_test::TestHttpServer::Request& req, auto& r) {
    std::size_t from = 0;
    auto range = req.headers.find("range");
    if (range != req.headers.end() && req.headers.count("if-range") && req.headers.at("if-range") == "\"e1\"") {
      from = std::stoull(range->second.substr(6));
      resumed = true;
    }
    const bool drop = from == 0 && drops++ == 0;
    std::string head = from > 0 ? "HTTP/1.1 206 Partial\r\n" : "HTTP/1.1 200 OK\r\n";
    head += "Connection: close\r\nETag: \"e1\"\r\nContent-Length: " + std::to_string(body.size() - from) + "\r\n";
    if (from > 0)
      head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
              std::to_string(body.size()) + "\r\n";
    if (!r.send(head + "\r\n")) return;
    for (std::size_t i = from; i < (drop ? 131072 : body.size()); i += 65536)
      if (!r.send(std::string_view(body).substr(i, 65536)) || !r.pause(30ms)) return;
  });
  const fs::path scratch = kPrefix / "drive_c" / "wine checks";
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  const fs::path out = output("wine_checks");
  std::vector<std::string> env = wine_env();
  env.push_back("WINE_CHECKS_SCRATCH=C:\\wine checks");
  env.push_back("WINE_CHECKS_EXE=" + kExeWin);
  env.push_back("WINE_CHECKS_TOOLS=" + kInstallWin + "\\tools");
  env.push_back("WINE_CHECKS_SERVER=" + server.url());
  Process checks({"wine", (kWindowsBin / "wine_checks.exe").string()}, env, out);
  auto status = checks.wait(600s);
  ASSERT_TRUE(status.has_value()) << "wine_checks did not end\n" << read(out);
  EXPECT_EQ(*status, 0) << read(out);
  EXPECT_NE(read(out).find("[  PASSED  ]"), std::string::npos) << read(out);
  EXPECT_TRUE(resumed) << "the dropped download went on with a range request";
  bool whole_file = false, patched = false;
  for (const auto& request : server.requests()) {
    whole_file = whole_file || request.path == "/file";
    patched = patched || request.path == "/patch";
  }
  EXPECT_TRUE(patched);
  EXPECT_FALSE(whole_file) << "the update was made from the patch";
  EXPECT_NE(read(out).find("[更新] 下载中断（"), std::string::npos) << read(out);
  // The refused release of UpdateFlow.AReleaseSignedForAnotherFileIsRefused, and why.
  EXPECT_NE(read(out).find("[更新] 签名校验失败：签名与下载的文件不符"), std::string::npos) << read(out);
}

TEST_F(WineTest, SplashAndMainWindowFitEachScreen) {
  // Positions as X has them: the content of each window. Wine frames the main window with 4
  // pixels on each side and 23 above (title bar and border), so the frame placed at +410+115
  // shows its content at +414+138, and a frame at +0+0 at +4+23: the title bar on screen.
  struct Case {
    const char* screen;
    const char* splash;
    const char* main;
  } cases[] = {
      {"1920x1080x24", "500x300+710+390", "1100x850+414+138"},  // the centred formula
      {"1366x768x24", "500x300+433+234", "1100x741+137+23"},
      {"1024x768x24", "500x300+262+234", "1016x741+4+23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    gui_test::XvfbServer server(c.screen);
    gui_test::ScopedDisplay display(server.display());
    const fs::path out = output("placement");
    std::optional<std::string> splash, main;
    {
      Process app({"wine", kExeWin}, wine_env(), out);
      EXPECT_TRUE(wait_for([&] {
        if (auto s = find_window([](const XWindow& w) { return w.width == 500 && w.height == 300; }); s && !splash)
          splash = s->geometry;
        if (auto m = find_window([](const XWindow& w) { return w.name == "Vorandel  v1.1.0"; })) main = m->geometry;
        return main.has_value();
      }, 120s)) << read(out);
      // Every wine process of this display ends before the next display is used.
      run_wine_tool({"wineserver", "-k"}, output("wineserver"), 60s);
    }
    EXPECT_EQ(splash.value_or("not seen"), c.splash);
    EXPECT_EQ(main.value_or("not seen"), c.main);
  }
}

// The windows whose title is `title`, by xdotool (which reads wine's UTF-8 titles).
std::vector<std::string> windows_titled(const std::string& title) {
  const test_support::ScratchFolder scratch{"wine-test"};
  const fs::path out = scratch / "xdotool";
  std::string cmd = "xdotool search --onlyvisible --name '^" + title + "$' > '" + out.string() + "' 2>/dev/null";
  std::vector<std::string> ids;
  if (std::system(cmd.c_str()) == 0) {
    std::istringstream in(read(out));
    for (std::string id; in >> id;) ids.push_back(id);
  }
  return ids;
}

// The centre of the pixels of colour `rgb` in window `id`, relative to the window, read from a
// picture of it: where a button of that colour is.
std::optional<std::pair<int, int>> centre_of_colour(const std::string& id, std::array<unsigned char, 3> rgb) {
  const test_support::ScratchFolder scratch{"wine-test"};
  const fs::path shot = scratch / "shot.ppm";
  if (std::system(("import -window " + id + " -depth 8 'ppm:" + shot.string() + "' 2>/dev/null").c_str()) != 0)
    return std::nullopt;
  std::istringstream in(read(shot));
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  in.get();
  if (magic != "P6" || max != 255 || width <= 0 || height <= 0) return std::nullopt;
  std::string pixels(static_cast<std::size_t>(width) * height * 3, '\0');
  in.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  long sx = 0, sy = 0, n = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (static_cast<std::size_t>(y) * width + x) * 3;
      if (p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2]) sx += x, sy += y, ++n;
    }
  if (n < 50) return std::nullopt;
  return std::make_pair(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

// A build 1.2.0 of the program: the Windows build's program and main-window module with their
// one version text changed, packed with the same members as the release.
std::string next_build(const fs::path& work) {
  fs::create_directories(work);
  auto patched = [&](const fs::path& from, const std::string& name) {
    std::string bytes = read(from);
    const std::string old_version = std::string("1.1.0") + '\0', new_version = std::string("1.2.0") + '\0';
    const std::size_t at = bytes.find(old_version);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(bytes.find(old_version, at + 1), std::string::npos) << "more than one version text in " << from;
    if (at != std::string::npos) bytes.replace(at, new_version.size(), new_version);
    test_support::write(work / name, bytes);
    return work / name;
  };
  const fs::path program = patched(kWindowsPackage / "vorandel_program.exe", "vorandel_program.exe");
  const fs::path module = patched(kWindowsPackage / "vorandel_main.dll", "vorandel_main.dll");
  std::string members = read(kWindowsMembers);
  const std::string module_line = "vorandel_main.dll\t" + (kWindowsPackage / "vorandel_main.dll").string() + "\n";
  const std::size_t line = members.find(module_line);
  EXPECT_NE(line, std::string::npos) << members;
  if (line != std::string::npos) members.replace(line, module_line.size(), "vorandel_main.dll\t" + module.string() + "\n");
  test_support::write(work / "members", members);
  const fs::path packed = work / "vorandel-1.2.0.exe";
  const std::string pack = std::string(CMAKE_COMMAND) + " -DPROGRAM='" + program.string() + "' -DMEMBERS='" +
                           (work / "members").string() + "' -DOUTPUT='" + packed.string() + "' -P " + PACK_SCRIPT +
                           " > '" + (work / "pack.log").string() + "' 2>&1";
  EXPECT_EQ(std::system(pack.c_str()), 0) << read(work / "pack.log");
  return read(packed);
}

// The folder that holds the update log under the user's temporary folder (wine's is
// C:\users\<user>\Temp).
std::optional<fs::path> update_files_folder() {
  const fs::path temp = kPrefix / "drive_c" / "users" / kUser / "Temp";
  std::error_code ec;
  for (fs::recursive_directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == "kestrine_update.log") return it->path().parent_path();
  return std::nullopt;
}

TEST_F(WineTest, UpdateCompletesFromAChineseInstallFolderWhileTheOldProgramIsHeldForAWhile) {
  const std::string next = next_build(kPrefix.parent_path() / "next-build");
  ASSERT_FALSE(next.empty());
  // Wine's cmd.exe has no timeout command: the prefix gets a stand-in.
  fs::copy_file(kWindowsBin / "timeout.exe", kPrefix / "drive_c/windows/system32/timeout.exe",
                fs::copy_options::overwrite_existing);
  if (auto old = update_files_folder()) fs::remove_all(*old);

  updater_test::TestHttpServer server;
  server.route("/version", [&](const auto&, auto& r) {
    r.respond(200, R"({"version":"1.2.0","download_url":")" + server.url("/vorandel-1.2.0.exe") + R"(","md5":")" +
                       md5_hex(next) + R"(","notes":"修复若干问题","signature":)" + signature_field(next) + "}");
  });
  server.route("/vorandel-1.2.0.exe", [&](const auto&, auto& r) { r.respond(200, next); });
  std::vector<std::string> env = wine_env();
  env.push_back("KESTRINE_SERVER_URL=" + server.url());
  const fs::path out = output("update-old"), held_out = output("hold-open");

  Process old_build({"wine", kExeWin}, env, out);
  // The notice: press its blue "立即更新 ⬇" button.
  std::vector<std::string> notice;
  ASSERT_TRUE(wait_for([&] { return !(notice = windows_titled("发现新版本")).empty(); }, 120s)) << read(out);
  std::optional<std::pair<int, int>> button;
  ASSERT_TRUE(wait_for([&] { return (button = centre_of_colour(notice[0], {0x19, 0x76, 0xD2})).has_value(); }, 20s));
  const std::string click = "xdotool mousemove --window " + notice[0] + " " + std::to_string(button->first) + " " +
                            std::to_string(button->second) + " click 1";
  ASSERT_EQ(std::system(click.c_str()), 0);
  // The question after the download; while it waits, another process opens the old program
  // without sharing its deletion, for six seconds: longer than the script's first wait.
  std::vector<std::string> question;
  ASSERT_TRUE(wait_for([&] { return !(question = windows_titled("更新完成")).empty(); }, 120s)) << read(out);
  Process holder({"wine", (kWindowsBin / "hold_open.exe").string(), kExeWin, "6"}, wine_env(), held_out);
  ASSERT_TRUE(wait_for([&] { return read(held_out).find("held") != std::string::npos; }, 60s)) << read(held_out);
  const std::string yes = "xdotool windowfocus --sync " + question[0] + " key Return";
  ASSERT_EQ(std::system(yes.c_str()), 0);
  EXPECT_EQ(old_build.wait(60s), std::optional<int>(0)) << read(out);

  // The script waits for the lock, then the new build starts from the same place.
  std::vector<std::string> new_window;
  EXPECT_TRUE(wait_for([&] { return !(new_window = windows_titled("Vorandel  v1.2.0")).empty(); }, 120s));
  const std::optional<fs::path> files = update_files_folder();
  ASSERT_TRUE(files.has_value());
  const std::string log = read(*files / "kestrine_update.log");
  EXPECT_NE(log.find("] move failed, retrying"), std::string::npos) << log;
  EXPECT_NE(log.find("] move ok"), std::string::npos) << log;
  EXPECT_EQ(read(kInstall / "vorandel.exe"), next);
  for (const auto& e : fs::directory_iterator(kInstall))
    EXPECT_TRUE(e.path().filename() == "vorandel.exe" || e.path().filename() == "tools") << e.path();

  // Closed by the user, the new build ends; the script notes it and deletes itself.
  run_wine_tool({"wine", "taskkill", "/im", "vorandel.exe"}, output("taskkill"), 60s);
  EXPECT_TRUE(wait_for([&] { return read(*files / "kestrine_update.log").find("] launch done") != std::string::npos; },
                       60s)) << read(*files / "kestrine_update.log");
  EXPECT_TRUE(wait_for([&] { return !fs::exists(*files / "kestrine_updater.bat"); }, 30s));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(*files)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"kestrine_update.log"});
}

// The resource directory of the installed program, unpacked by a start that ends at once.
fs::path unpacked_resource_dir() {
  fs::remove_all(kLocalAppData / "vorandel");
  run_wine_tool({"wine", kExeWin, "--run-isolated", "missing.tcl"}, kPrefix.parent_path() / "unpack.log", 120s);
  std::vector<fs::path> builds;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kLocalAppData / "vorandel", ec))
    if (e.is_directory()) builds.push_back(e.path());
  return builds.size() == 1 ? builds.front() : fs::path();
}

void overwrite_start(const fs::path& file, const std::string& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(WineTest, DamagedResourceDirectoriesEndInTheMainWindowOrAClearMessage) {
  const std::string main_title = "Vorandel  v1.1.0", failure_title = "Vorandel 无法启动";
  auto read_only = [](const fs::path& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
      fs::permissions(e.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir)> damage;
    std::string expected_window;
    const char* restored;  // a file whose bytes are the payload's again afterwards
    bool repaired;         // found by the digests after a failed start (else by the sizes)
  } cases[] = {
      // Headers that no longer read as a library: each fails to load, as a damaged file does.
      {"same-size damage of tcl86.dll", [](const fs::path& d) { overwrite_start(d / "bin/tcl86.dll", "XX"); },
       main_title, "bin/tcl86.dll", true},
      {"same-size damage of tk86.dll", [](const fs::path& d) { overwrite_start(d / "bin/tk86.dll", "XX"); },
       main_title, "bin/tk86.dll", true},
      {"same-size damage of the main-window module",
       [](const fs::path& d) { overwrite_start(d / "vorandel_main.dll", "XX"); }, main_title, "vorandel_main.dll",
       true},
      {"a file missing", [](const fs::path& d) { fs::remove(d / "lib/tk8.6/tk.tcl"); }, main_title,
       "lib/tk8.6/tk.tcl", false},
      {"a read-only folder with a damaged module",
       [&](const fs::path& d) {
         overwrite_start(d / "vorandel_main.dll", "XX");
         read_only(d);
       },
       main_title, "vorandel_main.dll", true},
      // Not even root may change an immutable file: the repair fails and says so.
      {"a damaged module that cannot be replaced",
       [](const fs::path& d) {
         overwrite_start(d / "vorandel_main.dll", "XX");
         ASSERT_EQ(std::system(("chattr +i '" + (d / "vorandel_main.dll").string() + "'").c_str()), 0);
       },
       failure_title, "vorandel_main.dll", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = unpacked_resource_dir();
    ASSERT_FALSE(dir.empty()) << read(kPrefix.parent_path() / "unpack.log");
    const std::string original = read(dir / c.restored);
    c.damage(dir);
    const fs::path out = output("damaged");
    std::optional<std::string> seen;
    {
      Process app({"wine", kExeWin}, wine_env(), out);
      wait_for([&] {
        for (const std::string& title : {main_title, failure_title})
          if (!windows_titled(title).empty()) seen = title;
        return seen.has_value();
      }, 120s);
      run_wine_tool({"wineserver", "-k"}, output("wineserver"), 60s);
    }
    EXPECT_EQ(seen.value_or("no window within 120 s"), c.expected_window) << read(out);
    const std::string text = read(out);
    EXPECT_EQ(text.find("damaged files written again, starting once more") != std::string::npos, c.repaired) << text;
    if (c.expected_window == main_title) {
      EXPECT_EQ(read(dir / c.restored), original);
    } else {
      EXPECT_NE(text.find("the program's files cannot be repaired: "), std::string::npos) << text;
      std::system(("chattr -i '" + (dir / c.restored).string() + "'").c_str());
    }
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
  }
}

TEST_F(WineTest, TwoBuildsRunningAtOnceKeepTheirFiles) {
  const std::string next = next_build(kPrefix.parent_path() / "next-build");
  const fs::path next_install = kPrefix / "drive_c" / "Program Files" / "投标 工具 1.2";
  fs::create_directories(next_install);
  test_support::write(next_install / "vorandel.exe", next);
  const fs::path old_dir = unpacked_resource_dir();
  ASSERT_FALSE(old_dir.empty());

  Process old_build({"wine", kExeWin}, wine_env(), output("old-build"));
  ASSERT_TRUE(wait_for([&] { return !windows_titled("Vorandel  v1.1.0").empty(); }, 120s)) << read(output("old-build"));
  Process new_build({"wine", "C:\\Program Files\\投标 工具 1.2\\vorandel.exe"}, wine_env(), output("new-build"));
  ASSERT_TRUE(wait_for([&] { return !windows_titled("Vorandel  v1.2.0").empty(); }, 120s)) << read(output("new-build"));
  // The new build's first start unpacked its own directory and left the running one's whole.
  std::vector<fs::path> builds;
  for (const auto& e : fs::directory_iterator(kLocalAppData / "vorandel"))
    if (e.is_directory()) builds.push_back(e.path());
  EXPECT_EQ(builds.size(), 2u);
  for (const char* file : {".payload-index", "bid_extract.tcl", "project_tracker.tcl", "vorandel_main.dll", "bin/tk86.dll"})
    EXPECT_TRUE(fs::exists(old_dir / file)) << file;
  EXPECT_FALSE(windows_titled("Vorandel  v1.1.0").empty()) << "the old build's window is gone";
}

}  // namespace
