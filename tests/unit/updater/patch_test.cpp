// Patched updates: the patch for the running program's file is downloaded and applied, its
// result checked like a download; every failure of that path falls back to the whole file.
#include "updater/download.hpp"

#include "fake_download_ui.hpp"
#include "file_text.hpp"
#include "scratch_folder.hpp"
#include "test_bytes.hpp"
#include "test_digest.hpp"
#include "test_http_server.hpp"
#include "test_release.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read;
using test_support::write;

class Patch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running build and the new one: the same but for a few places, as consecutive builds.
    installed = random_bytes(300000, 7);
    // Both replacements keep the length, 5 bytes for 5 and 11 for 11, so the two builds differ
    // only at those places and a patch between them stays small.
    release = installed;
    release.replace(1000, 5, "1.2.0");
    release.replace(200000, 11, "new window!");
    write(dir / "installed", installed);
    write(dir / "release", release);
  }

  // A patch made as `make dist` makes it, from `base` to `result`.
  std::string make_patch(const std::string& base, const std::string& result) {
    write(dir / "base", base);
    write(dir / "result", result);
    // The command changes into the scratch folder so that the plain file names resolve there. `-f`
    // lets it overwrite the `made.zst` of an earlier call, and the error output goes to a log that
    // is shown if the command fails.
    const std::string command = "cd '" + dir.path().string() +
                                "' && zstd -q -f -19 --long=27 --patch-from=base result -o made.zst 2>zstd.log";
    EXPECT_EQ(std::system(command.c_str()), 0) << read(dir / "zstd.log");
    return read(dir / "made.zst");
  }

  std::string run(const boost::json::value& patches) {
    // The whole file is on offer in every run, whether or not the patch should work, so that a
    // fall-back has something to fetch. The handler reads `full_status` when the request arrives.
    server.route("/file", [this](const auto&, auto& r) { r.respond(full_status, release); });
    DownloadJob job{boost::json::value(server.url("/file")), boost::json::value(md5_hex(release)), "1.2.0",
                    std::make_shared<PartialDownload>(dir / "kestrine_v1.2.0.exe"),
                    boost::json::value(publisher.sign(release)),
                    ReleaseExpectation{"kestrine", settings::RELEASE_PLATFORM, "1.2.0", "1.1.0"},
                    std::make_shared<const std::vector<minisign::PublicKey>>(1, publisher.key.public_key())};
    job.retry_pauses = {};
    job.patches = patches;
    // This file is the base that the patch is applied to; the patch itself is stored under a name
    // of its own next to the target.
    job.current_exe = dir / "installed";
    job.patch_file = std::make_shared<PartialDownload>(dir / "kestrine_v1.2.0.exe.patch");
    testing::internal::CaptureStdout();
    _do_download(job, ui);
    return testing::internal::GetCapturedStdout();
  }

  // Serves `patch` and returns the one-entry list that describes it. An argument left empty gets
  // the true value, so a test can falsify one field and keep the others right.
  boost::json::value offer(const std::string& patch, std::string base_sha256 = "", std::string md5 = "") {
    // The patch is captured by copy because callers may pass a temporary, which is gone before the
    // request comes.
    server.route("/patch", [patch](const auto&, auto& r) { r.respond(200, patch); });
    return boost::json::array{boost::json::object{
        {"base_sha256", base_sha256.empty() ? sha256_hex(installed) : base_sha256},
        {"download_url", server.url("/patch")},
        {"size", patch.size()},
        {"md5", md5.empty() ? md5_hex(patch) : md5}}};
  }

  // Searches the requests since the server started, so it cannot tell one run from another within
  // the same test.
  bool requested(const std::string& path) {
    for (const auto& r : server.requests())
      if (r.path == path) return true;
    return false;
  }

  updater_test::TestHttpServer server;
  updater_test::FakeDownloadUi ui;
  updater_test::TestPublisher publisher;
  test_support::ScratchFolder dir{"updater-patch"};
  std::string installed, release;
  int full_status = 200;
};

TEST_F(Patch, ThePatchForThisBuildIsAppliedAndVerifiedWithoutTheWholeFile) {
  const std::string patch = make_patch(installed, release);
  // The limit is 300000 / 50 = 6000 bytes.
  EXPECT_LT(patch.size(), release.size() / 50) << "a patch between near builds is small";
  EXPECT_EQ(run(offer(patch)), "");
  ASSERT_EQ(ui.confirmed.size(), 1u);
  EXPECT_EQ(read(dir / "kestrine_v1.2.0.exe"), release);
  EXPECT_FALSE(requested("/file"));
  EXPECT_FALSE(fs::exists(dir / "kestrine_v1.2.0.exe.patch"));
}

TEST_F(Patch, EveryFailureOfThePatchFallsBackToTheWholeFile) {
  const std::string good = make_patch(installed, release);
  std::string corrupt = good;
  // XOR with a nonzero value is certain to change the byte. `offer` works out the size and MD5
  // from the corrupt bytes, so those checks pass and the damage has to be caught when the patch is
  // applied.
  corrupt[corrupt.size() / 2] ^= 0x55;
  std::string other_result = release;
  other_result.replace(5000, 4, "evil");
  struct Case {
    const char* name;
    // A function and not a ready value, because `offer` registers the /patch route: building the
    // offers up front would leave only the last one being served.
    std::function<boost::json::value()> patches;
    const char* console;  // the fall-back line's reason, or nullptr: the patch is not used at all
  };
  const Case cases[] = {
      // (made from a build that already has the change: applied to ours it copies our bytes)
      {"a patch of another base", [&] { return offer(make_patch(release, release)); }, "补丁更新不可用（"},
      {"a corrupt patch", [&] { return offer(corrupt); }, "补丁更新不可用（补丁无法应用"},
      {"a patch whose result is not the signed file", [&] { return offer(make_patch(installed, other_result)); },
       "补丁更新不可用（结果的 MD5 不符）"},
      {"a patch address that fails",
       [&] {
         auto p = offer(good);
         // Points the entry at a path with no route, so the patch request ends in a 404 while the
         // rest of the entry stays correct.
         p.as_array()[0].as_object()["download_url"] = server.url("/missing");
         return p;
       },
       "下载失败：HTTP 404"},
      {"a patch whose MD5 is not the reply's", [&] { return offer(good, "", std::string(32, '0')); },
       "补丁更新不可用（补丁的大小或 MD5 不符）"},
      {"no patch for this build", [&] { return offer(good, std::string(64, 'a')); }, nullptr},
      {"patches that are not a list", [&] { return boost::json::value("yes"); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.reset();
    // The server's request list grows over the cases, so the checks below compare against its
    // length before this run.
    const std::size_t earlier = server.requests().size();
    const std::string console = run(c.patches());
    ASSERT_EQ(ui.confirmed.size(), 1u) << console;
    EXPECT_EQ(read(dir / "kestrine_v1.2.0.exe"), release);
    EXPECT_FALSE(fs::exists(dir / "kestrine_v1.2.0.exe.patch"));
    const auto seen = server.requests();
    ASSERT_GT(seen.size(), earlier);
    EXPECT_EQ(seen.back().path, "/file") << "then the whole file";
    if (c.console) {
      EXPECT_NE(console.find(c.console), std::string::npos) << console;
      EXPECT_NE(console.find("改为下载完整文件"), std::string::npos) << console;
    } else {
      EXPECT_EQ(console, "");
      // Exactly one new request, the one for the whole file, shows that an unsuitable offer is
      // passed over without a download attempt.
      EXPECT_EQ(seen.size(), earlier + 1) << "no patch asked for";
    }
  }
}

TEST_F(Patch, WhenTheWholeFileFailsTooNothingIsLeft) {
  // Makes the fall-back fail as well. The console must then show both steps, the switch to the
  // whole file and its HTTP error, and neither the target nor the patch file may remain.
  full_status = 404;
  std::string corrupt = make_patch(installed, release);
  corrupt[corrupt.size() / 2] ^= 0x55;
  const std::string console = run(offer(corrupt));
  EXPECT_NE(console.find("改为下载完整文件"), std::string::npos) << console;
  EXPECT_NE(console.find("[更新] 下载失败：HTTP 404"), std::string::npos) << console;
  EXPECT_TRUE(ui.confirmed.empty());
  EXPECT_FALSE(fs::exists(dir / "kestrine_v1.2.0.exe"));
  EXPECT_FALSE(fs::exists(dir / "kestrine_v1.2.0.exe.patch"));
}

}  // namespace
}  // namespace updater
