// End to end: a launcher process updates itself from a local version service. The new build
// is a small program that records its start; the test checks that the launcher ended with
// status 0 and that the replacement script put the new build in place and started it.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>
#include <thread>

#include "test_digest.hpp"
#include "test_http_server.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

TEST(UpdateEndToEnd, LauncherDownloadsVerifiesExitsAndIsReplacedAndRestarted) {
  const fs::path root = fs::temp_directory_path() / ("updater-e2e-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path install = root / "Program Files" / "Vorandel";
  const fs::path temp = root / "tmp";
  fs::create_directories(install);
  fs::create_directories(temp);
  const fs::path launcher = install / "kestrine app";
  fs::copy_file(UPDATE_E2E_APP, launcher);
  const fs::path marker = root / "restarted";
  const std::string new_build = "#!/bin/sh\necho \"new build started with $# arguments\" > '" + marker.string() + "'\n";

  updater_test::TestHttpServer server;
  server.route("/version", [&](const auto&, auto& r) {
    r.respond(200, R"({"version":"1.2.0","download_url":")" + server.url("/kestrine.exe") + R"(","md5":")" +
                       md5_hex(new_build) + R"(","notes":"e2e"})");
  });
  server.route("/kestrine.exe", [&](const auto&, auto& r) { r.respond(200, new_build); });

  // The launcher finds the service and the temporary folder through its environment.
  std::vector<std::string> env_text = {"KESTRINE_SERVER_URL=" + server.url(), "TMPDIR=" + temp.string()};
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("KESTRINE_SERVER_URL=") && !std::string_view(*e).starts_with("TMPDIR="))
      env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = launcher.string();
  char* argv[] = {exe.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  const fs::path files = temp / ("kestrine-" + std::to_string(::geteuid()));
  int status = -1;
  bool ended = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 150s);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the launcher did not end";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The script waits 3 s, moves, waits 1 s, starts the new build and deletes itself.
  EXPECT_TRUE(wait_for([&] { return fs::exists(marker) && !fs::exists(files / "kestrine_updater.sh"); }, 60s))
      << read(files / "kestrine_update.log");
  EXPECT_EQ(read(marker), "new build started with 0 arguments\n");
  EXPECT_EQ(read(launcher), new_build);
  EXPECT_FALSE(fs::exists(files / "kestrine_v1.2.0.exe"));
  std::string log = read(files / "kestrine_update.log");
  for (const char* event : {"] bat started\n", "] move ok\n", "] launch done\n"})
    EXPECT_NE(log.find(event), std::string::npos) << event << " in\n" << log;
  EXPECT_NE(log.find("] launching: " + launcher.string() + "\n"), std::string::npos) << log;
  fs::remove_all(root);
}

}  // namespace
