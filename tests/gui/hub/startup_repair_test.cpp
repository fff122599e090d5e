// The packaged program on the test's display when its resource directory has been damaged,
// and two builds of it running at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "file_text.hpp"
#include "hub_fixture.hpp"
#include "scratch_folder.hpp"
#include "launcher_process.hpp"
#include "platform/process.hpp"
#include "wait_for.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ScratchFolder;
using test_support::read;

const std::string kMainTitle = "Vorandel  v1.1.0";
const std::string kFailureTitle = "Vorandel 无法启动";

// The title of the first window of `titles` the display shows within `limit`.
std::optional<std::string> first_window(const std::vector<std::string>& titles, std::chrono::seconds limit) {
  std::optional<std::string> seen;
  test_support::wait_for([&] {
    for (const hub_test::TopLevel& t : hub_test::mapped_top_levels(std::getenv("DISPLAY")))
      for (const std::string& title : titles)
        if (t.name == title) seen = title;
    return seen.has_value();
  }, limit, 50ms);
  return seen;
}

void overwrite_start(const fs::path& file, const std::string& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Whether the file system lets root make a file unchangeable (chattr +i).
bool set_immutable(const fs::path& file, bool on) {
  return std::system(("chattr " + std::string(on ? "+i" : "-i") + " '" + file.string() + "' 2>/dev/null").c_str()) ==
         0;
}

TEST(StartupRepair, DamagedResourceDirectoriesEndInTheMainWindowOrAClearMessage) {
  const std::string module = VORANDEL_MAIN_WINDOW_MODULE;
  struct Case {
    const char* what;
    std::function<bool(const fs::path& dir)> damage;  // false: not possible here, skipped
    const std::string& expected_window;
    const char* restored;  // a file whose bytes are the payload's again afterwards
  } cases[] = {
      {"same-size damage of the main-window module",
       [&](const fs::path& dir) { overwrite_start(dir / module, "XXXX"); return true; }, kMainTitle, module.c_str()},
      // A damaged library may crash a start instead of failing it: the next start checks first.
      {"the last start ended while loading, a tool program damaged at the same size",
       [](const fs::path& dir) {
         overwrite_start(dir / "bid_extract.tcl", "#!#!");
         std::ofstream(dir / ".starting");
         return true;
       },
       kMainTitle, "bid_extract.tcl"},
      {"a tool program missing", [](const fs::path& dir) { return fs::remove(dir / "project_tracker.tcl"); },
       kMainTitle, "project_tracker.tcl"},
      {"damaged module that cannot be written",
       [&](const fs::path& dir) {
         overwrite_start(dir / module, "XXXX");
         return set_immutable(dir / module, true);
       },
       kFailureTitle, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder cache{"hub-cache"};
    const fs::path dir = hub_test::unpacked_resource_dir(VORANDEL_EXE, cache.path());
    ASSERT_FALSE(dir.empty());
    const std::string original = c.restored ? read(dir / c.restored) : "";
    if (!c.damage(dir)) {
      ADD_FAILURE() << "cannot damage the directory this way here";
      continue;
    }
    const fs::path output = cache / "output";
    {
      hub_test::Launcher launcher({"XDG_CACHE_HOME=" + cache.path().string()}, output);
      ASSERT_TRUE(launcher.started());
      EXPECT_EQ(first_window({kMainTitle, kFailureTitle}, 60s).value_or("no window"), c.expected_window) << read(output);
    }
    if (c.restored) {
      EXPECT_EQ(read(dir / c.restored), original);
    }
    if (c.expected_window == kMainTitle) {
      EXPECT_FALSE(fs::exists(dir / ".starting")) << "the mark of a start stays";
    }
    if (c.expected_window == kFailureTitle) {
      const std::string text = read(output);
      EXPECT_NE(text.find("vorandel: cannot load the main window: "), std::string::npos) << text;
      EXPECT_NE(text.find("the program's files cannot be repaired: "), std::string::npos) << text;
      set_immutable(dir / module, false);
    }
  }
}

// A second build of the program: the same program and members and one more, so another build id.
fs::path pack_another_build(const fs::path& work) {
  std::string members = read(VORANDEL_MEMBERS);
  std::ofstream(work / "extra.txt") << "another build\n";
  members += "extra.txt\t" + (work / "extra.txt").string() + "\n";
  std::ofstream(work / "members") << members;
  const fs::path out = work / "vorandel-next";
  platform::CaptureResult r = platform::run_capture(std::string(CMAKE_COMMAND) + " -DPROGRAM=" + VORANDEL_PROGRAM +
                                                    " -DMEMBERS=" + (work / "members").string() +
                                                    " -DOUTPUT=" + out.string() + " -P " + PACK_SCRIPT + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.output;
  return out;
}

TEST(StartupRepair, TwoBuildsRunningAtOnceKeepTheirFiles) {
  ScratchFolder cache{"hub-cache"}, work{"hub-work"};
  const fs::path next = pack_another_build(work.path());
  const fs::path old_dir = hub_test::unpacked_resource_dir(VORANDEL_EXE, cache.path());
  const fs::path new_dir = hub_test::unpacked_resource_dir(next, cache.path());
  ASSERT_NE(old_dir, new_dir);
  // The second build's first start removed the first build's directory, which no program used.
  EXPECT_FALSE(fs::exists(old_dir));

  hub_test::Launcher old_build({"XDG_CACHE_HOME=" + cache.path().string()}, cache / "old-output");
  ASSERT_EQ(first_window({kMainTitle}, 60s).value_or("no window"), kMainTitle) << read(cache / "old-output");
  ASSERT_TRUE(fs::exists(old_dir / "bid_extract.tcl"));
  // A new build's first start while the old one runs: the old one's files stay.
  fs::remove_all(new_dir);
  EXPECT_EQ(hub_test::unpacked_resource_dir(next, cache.path()), new_dir);
  for (const char* file : {".payload-index", "bid_extract.tcl", "project_tracker.tcl", VORANDEL_MAIN_WINDOW_MODULE})
    EXPECT_TRUE(fs::exists(old_dir / file)) << file;
  EXPECT_TRUE(fs::exists(new_dir / "extra.txt"));
}

}  // namespace
