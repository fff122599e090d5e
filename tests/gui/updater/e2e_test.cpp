// End to end: an old build of a packaged launcher updates itself from a local version service
// to a new build whose main-window module and tool program differ. The test checks that the
// old build ended with status 0, that the replacement script put the new file in place and
// started it, and that everything that ran afterwards was the new build's: its main window,
// its tool program and its own resource directory, with the old build's removed. A new build
// whose signature is not the publisher's is refused, and the old build stays as it was.
#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "file_text.hpp"
#include "scratch_folder.hpp"
#include "wait_for.hpp"
#include "test_digest.hpp"
#include "test_http_server.hpp"
#include "test_release.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_support::read;

using test_support::wait_for;

// The report lines of the builds that ran: version|window title|tool program's first line|BASE_DIR.
std::vector<std::vector<std::string>> report_lines(const fs::path& report) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(read(report));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream fin(line);
    for (std::string f; std::getline(fin, f, '|');) fields.push_back(f);
    lines.push_back(fields);
  }
  return lines;
}

// The old build installed in a folder of its own, and a version service that offers the new
// build as 1.2.0 with the signature `signer` made.
class UpdateEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(install);
    fs::create_directories(temp);
    fs::copy_file(OLD_BUILD, launcher);
    ASSERT_NE(new_build, read(OLD_BUILD));
  }
  void TearDown() override {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  // The reply for the new build; with `patched`, also the patch from the old build to it, made
  // as `make dist` makes it (zstd's patch mode).
  void offer(const updater_test::TestPublisher& signer, bool patched = false) {
    boost::json::object reply{{"version", "1.2.0"}, {"download_url", server.url("/kestrine.exe")},
                              {"md5", md5_hex(new_build)}, {"notes", "e2e"}, {"signature", signer.sign(new_build)}};
    if (patched) {
      const std::string command = "zstd -q -f -19 --long=27 --patch-from='" + std::string(OLD_BUILD) + "' '" +
                                  std::string(NEW_BUILD) + "' -o '" + (root / "e2e.zst").string() + "'";
      ASSERT_EQ(std::system(command.c_str()), 0);
      patch = read(root / "e2e.zst");
      reply["patches"] = boost::json::array{boost::json::object{{"base_sha256", sha256_hex(read(OLD_BUILD))},
                                                                {"download_url", server.url("/e2e.zst")},
                                                                {"size", patch.size()},
                                                                {"md5", md5_hex(patch)}}};
    }
    const std::string text = boost::json::serialize(reply);
    server.route("/version", [text](const auto&, auto& r) { r.respond(200, text); });
    server.route("/kestrine.exe", [this](const auto&, auto& r) { r.respond(200, new_build); });
    server.route("/e2e.zst", [this](const auto&, auto& r) { r.respond(200, patch); });
  }
  bool requested(const std::string& path) {
    for (const auto& r : server.requests())
      if (r.path == path) return true;
    return false;
  }

  // Starts the old build with the publisher's key as its only one.
  void start() {
    // The restarted build has no arguments: it finds its settings in the inherited environment.
    std::vector<std::string> env_text = {"E2E_SERVER_URL=" + server.url(), "E2E_TEMP_DIR=" + temp.string(),
                                         "E2E_REPORT=" + report.string(), "XDG_CACHE_HOME=" + cache.string(),
                                         "E2E_PUBLIC_KEYS=" + publisher.public_key()};
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("XDG_CACHE_HOME=", 0) != 0) envp.push_back(*e);
    envp.push_back(nullptr);
    std::string exe = launcher.string();
    char* argv[] = {exe.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  }

  const test_support::ScratchFolder root{"updater-e2e"};
  const fs::path install = root / "Program Files" / "Vorandel";
  const fs::path temp = root / "tmp";
  const fs::path cache = root / "cache";
  const fs::path launcher = install / "kestrine app";
  const fs::path report = root / "report";
  // The update keeps its files in this user's private folder inside the temporary folder.
  const fs::path files = temp / ("kestrine-" + std::to_string(::geteuid()));
  const std::string new_build = read(NEW_BUILD);
  updater_test::TestPublisher publisher;
  updater_test::TestHttpServer server;
  std::string patch;
  pid_t pid = 0;
};

// The old build gets the new one through the patch from itself, and never the whole file.
TEST_F(UpdateEndToEnd, OldBuildIsReplacedByTheNewFileAndOnlyTheNewBuildRunsAfterTheRestart) {
  offer(publisher, /*patched=*/true);
  ASSERT_LT(patch.size(), new_build.size() / 20) << "a patch between two consecutive builds is small";
  start();
  int status = -1;
  bool ended = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 150s);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the old build did not end";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The script waits 3 s, moves, waits 1 s, starts the new build, which closes its window
  // after 2 s, and deletes itself.
  EXPECT_TRUE(wait_for([&] { return fs::exists(files) && !fs::exists(files / "kestrine_updater.sh"); }, 90s))
      << read(files / "kestrine_update.log");
  EXPECT_EQ(read(launcher), new_build);
  EXPECT_FALSE(fs::exists(files / "kestrine_v1.2.0.exe"));
  std::string log = read(files / "kestrine_update.log");
  for (const char* event : {"] bat started\n", "] move ok\n", "] launch done\n"})
    EXPECT_NE(log.find(event), std::string::npos) << event << " in\n" << log;
  EXPECT_NE(log.find("] launching: " + launcher.string() + "\n"), std::string::npos) << log;

  auto lines = report_lines(report);
  ASSERT_EQ(lines.size(), 2u) << read(report);
  ASSERT_EQ(lines[0].size(), 4u);
  ASSERT_EQ(lines[1].size(), 4u);
  EXPECT_EQ(lines[0][0], "1.1.0");
  EXPECT_EQ(lines[0][1], "Vorandel e2e v1.1.0");
  EXPECT_EQ(lines[0][2], "# tool program of build 1.1.0");
  EXPECT_EQ(lines[1][0], "1.2.0");
  EXPECT_EQ(lines[1][1], "Vorandel e2e v1.2.0");
  EXPECT_EQ(lines[1][2], "# tool program of build 1.2.0");
  const fs::path old_dir = lines[0][3], new_dir = lines[1][3];
  EXPECT_EQ(old_dir.parent_path(), cache / "vorandel");
  EXPECT_EQ(new_dir.parent_path(), cache / "vorandel");
  EXPECT_NE(old_dir, new_dir);
  EXPECT_FALSE(fs::exists(old_dir)) << "the new build's first start removes the old build's files";
  EXPECT_TRUE(requested("/e2e.zst"));
  EXPECT_FALSE(requested("/kestrine.exe")) << "the patch made the new build";
}

TEST_F(UpdateEndToEnd, ANewBuildSignedByAnotherKeyIsRefusedAndTheOldBuildStays) {
  updater_test::TestPublisher stranger;
  offer(stranger);
  start();
  ASSERT_TRUE(wait_for([&] { return read(report).find("box|") != std::string::npos; }, 120s)) << read(report);
  auto lines = report_lines(report);
  ASSERT_EQ(lines.size(), 2u) << read(report);
  EXPECT_EQ(lines[0][0], "1.1.0");
  EXPECT_EQ(lines[1], std::vector<std::string>({"box", "更新失败"}));
  EXPECT_TRUE(wait_for([&] { return fs::is_empty(files); }, 10s)) << "the refused file is deleted";
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the old build keeps running";
  EXPECT_EQ(read(launcher), read(OLD_BUILD));
}

}  // namespace
