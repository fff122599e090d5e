// The update's temporary files against entries another account planted at their names.
#include "file_text.hpp"
#include "scratch_folder.hpp"
#include "updater/download.hpp"
#include "updater/replacement_script.hpp"

#include "fake_download_ui.hpp"
#include "test_digest.hpp"
#include "test_http_server.hpp"
#include "test_release.hpp"

#include "platform/temp_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only has to differ from the account that runs the tests, which SetUp requires to be root. It
// serves as owner and as group.
constexpr uid_t OTHER_UID = 65534;

using test_support::read;

using test_support::write;

// What can be found at a temporary name.
struct Plant {
  const char* name;
  // Nothing may exist at `at` when this is called, since links cannot be created over an entry.
  // The victim must already exist for the hard link.
  std::function<void(const fs::path& at, const fs::path& victim)> make;
};

// A plain write to either link would end up in the victim. The third entry leaves the victim
// alone, but a write into it would keep the other account as owner.
const Plant PLANTS[] = {
    {"link", [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim, at); }},
    {"hard link", [](const fs::path& at, const fs::path& victim) { fs::create_hard_link(victim, at); }},
    {"file of another account",
     [](const fs::path& at, const fs::path&) {
       write(at, "theirs");
       // The owner is changed after writing. A failure throws, so the test cannot go on with a
       // file that belongs to the wrong account.
       if (::chown(at.c_str(), OTHER_UID, OTHER_UID) != 0) throw std::runtime_error("chown");
     }},
};

// Each test plants an entry, runs the real code over it and then checks two things: the victim
// still has its content, and the name now holds a file of the test's own.
class PlantedTempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also skips the test body. The mode set next makes the folder writable for
    // everyone with the sticky bit, as the system's temporary folder usually is.
    if (::geteuid() != 0) GTEST_SKIP() << "planting a file of another account needs root";
    ::chmod(shared.path().c_str(), 01777);
    victim = shared / "victim";
  }

  // Plants `plant` at `name` both in the shared folder and, made in advance as a leftover,
  // inside the private one.
  fs::path plant_everywhere(const Plant& plant, const std::string& name) {
    fs::path priv = platform::private_temp_dir(shared.path());
    for (const fs::path& at : {shared / name, priv / name}) {
      // Clears what the previous round left at the name. Removing a symbolic link removes the link
      // and not its target, and a missing entry is no error.
      fs::remove(at);
      plant.make(at, victim);
    }
    return priv;
  }
  void expect_victim_untouched(const std::string& label) {
    EXPECT_EQ(read(victim), "precious") << label;
    // symlink_status does not follow links, so a victim that was itself replaced by a link would
    // be noticed.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(victim))) << label;
  }
  static void expect_ours(const fs::path& p, const std::string& label) {
    // lstat looks at the entry itself, so a symbolic link left in place fails the regular-file
    // check. A link count of 1 rules out a second name for the same file, which would still reach
    // it.
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0) << label;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << label;
    EXPECT_EQ(st.st_uid, ::geteuid()) << label;
    EXPECT_EQ(st.st_nlink, 1u) << label;
  }

  test_support::ScratchFolder shared{"planted"};
  fs::path victim;
};

TEST_F(PlantedTempFiles, DownloadNeverWritesThroughAPlantedEntry) {
  updater_test::TestHttpServer server;
  const std::string body(200000, 'b');
  server.route("/f", [&](const auto&, auto& r) { r.respond(200, body); });
  const updater_test::TestPublisher publisher;
  updater_test::TestPublisher::Statement release;
  // The signed statement has to name the version that the job expects, or the download would be
  // refused before the planted entry mattered.
  release.version = "9.9.9";
  for (const auto& plant : PLANTS) {
    // Written anew in each round, before planting, because the hard link needs an existing file
    // and the later check compares this exact text.
    write(victim, "precious");
    fs::path priv = plant_everywhere(plant, "kestrine_v9.9.9.exe");
    fs::path dest = download_path(priv, boost::json::value("9.9.9"));
    updater_test::FakeDownloadUi ui;
    DownloadJob job{boost::json::value(server.url("/f")), boost::json::value(md5_hex(body)), "9.9.9",
                    std::make_shared<PartialDownload>(dest), boost::json::value(publisher.sign(body, release)),
                    ReleaseExpectation{"kestrine", settings::RELEASE_PLATFORM, "9.9.9", "1.1.0"},
                    std::make_shared<const std::vector<minisign::PublicKey>>(1, publisher.key.public_key())};
    _do_download(job, ui);
    // A confirmed download shows that the planted entry was replaced and did not merely stop the
    // update.
    ASSERT_EQ(ui.confirmed.size(), 1u) << plant.name;
    expect_victim_untouched(plant.name);
    expect_ours(dest, plant.name);
    EXPECT_EQ(read(dest), body) << plant.name;
  }
}

TEST_F(PlantedTempFiles, ScriptAndLogNeverWriteThroughAPlantedEntry) {
  for (const auto& plant : PLANTS) {
    write(victim, "precious");
    fs::path priv = plant_everywhere(plant, POSIX_SCRIPT_NAME);
    // The log is a second file at a predictable name, so it gets the same plants in both folders.
    for (const fs::path& at : {shared / LOG_NAME, priv / LOG_NAME}) {
      fs::remove(at);
      plant.make(at, victim);
    }
    // Stand-ins: the new build and a current one that does nothing when started.
    fs::path fresh = priv / "kestrine_v9.9.9.exe", current = shared / (std::string("current-") + plant.name);
    write(fresh, "#!/bin/sh\nexit 0\n");
    write(current, "#!/bin/sh\nexit 0\n");
    ::chmod(current.c_str(), 0755);
    _launch_updater_bat(fresh, current, priv);
    // Checked right after the launch, while the script is still in its first wait and has not
    // deleted itself.
    expect_ours(priv / POSIX_SCRIPT_NAME, plant.name);
    // The script ends by deleting itself; the log has its lines, the victim none.
    auto end = std::chrono::steady_clock::now() + 30s;
    // Polls for at most 30 s. A timeout is reported by the expectation after the loop, which tells
    // a script that hangs from one that wrote to the wrong place.
    while (fs::exists(priv / POSIX_SCRIPT_NAME) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(priv / POSIX_SCRIPT_NAME)) << plant.name;
    expect_victim_untouched(plant.name);
    expect_ours(priv / LOG_NAME, plant.name);
    // The last event in the log shows that the script ran to its end and wrote into the new file.
    EXPECT_NE(read(priv / LOG_NAME).find("launch done"), std::string::npos) << plant.name;
  }
}

}  // namespace
}  // namespace updater
