// The packaged program: one file that unpacks what it carries into a per-user resource
// directory on its first start, and whose isolated-run children find the tool programs there.
// A start with "--run-isolated missing.tcl" names the directory it used in its error line.
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hub_fixture.hpp"
#include "scratch_folder.hpp"
#include "hub/main_window.hpp"
#include "platform/process.hpp"

using test_support::ScratchFolder;
namespace fs = std::filesystem;

namespace {

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PackagedProgram : public ::testing::Test {
 protected:
  ScratchFolder cache{"hub-cache"};  // XDG_CACHE_HOME of the runs

  // Runs the packaged program in the isolated-run mode for a missing tool; returns the
  // directory it looked in.
  fs::path resource_dir_of_a_run() { return hub_test::unpacked_resource_dir(VORANDEL_EXE, cache.path()); }

  std::vector<fs::path> entries_of_root() const {
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(cache / "vorandel")) entries.push_back(e.path());
    return entries;
  }
};

// The carried files as the sources have them.
void expect_carries_the_tool_programs(const fs::path& dir) {
  int tools = 0;
  for (const auto& e : fs::directory_iterator(TOOLS_DIR)) {
    ++tools;
    EXPECT_EQ(bytes_of(dir / e.path().filename()), bytes_of(e.path())) << e.path().filename();
  }
  EXPECT_GE(tools, 6);
  EXPECT_GT(fs::file_size(dir / hub::MAIN_WINDOW_MODULE), 0u);
  EXPECT_TRUE(fs::exists(dir / "fonts.conf"));
}

}  // namespace

TEST_F(PackagedProgram, FirstStartUnpacksAndLaterStartsUseTheSameDirectory) {
  const fs::path dir = resource_dir_of_a_run();
  const std::string build_id = dir.filename().string();
  EXPECT_EQ(dir.parent_path().filename(), "vorandel") << dir;
  EXPECT_EQ(build_id.size(), 16u) << dir;
  EXPECT_EQ(build_id.find_first_not_of("0123456789abcdef"), std::string::npos) << dir;
  EXPECT_EQ(dir.parent_path().parent_path(), cache.path());
  expect_carries_the_tool_programs(dir);

  std::ofstream(dir / "left-by-the-test") << "gone if the directory were written again";
  EXPECT_EQ(resource_dir_of_a_run(), dir);
  EXPECT_TRUE(fs::exists(dir / "left-by-the-test"));
  EXPECT_EQ(entries_of_root().size(), 1u);
}

TEST_F(PackagedProgram, DamagedDirectoryIsReplacedOnTheNextStart) {
  const fs::path dir = resource_dir_of_a_run();
  fs::resize_file(dir / hub::MAIN_WINDOW_MODULE, 100);
  fs::remove(dir / "project_tracker.tcl");
  EXPECT_EQ(resource_dir_of_a_run(), dir);
  expect_carries_the_tool_programs(dir);
  EXPECT_EQ(entries_of_root().size(), 1u);
}

TEST_F(PackagedProgram, StartsAtOnceShareOneDirectory) {
  std::vector<fs::path> dirs(3);
  std::vector<std::thread> starts;
  for (fs::path& d : dirs) starts.emplace_back([&] { d = resource_dir_of_a_run(); });
  for (std::thread& t : starts) t.join();
  EXPECT_FALSE(dirs[0].empty());
  for (const fs::path& d : dirs) EXPECT_EQ(d, dirs[0]);
  expect_carries_the_tool_programs(dirs[0]);
  EXPECT_EQ(entries_of_root().size(), 1u);
}
