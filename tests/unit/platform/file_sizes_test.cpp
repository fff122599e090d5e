// File sizes of a directory tree from one listing per folder. Built for Linux (unit tests)
// and for Windows (the wine checks), where a listing carries the sizes itself.
#include "platform/file_sizes.hpp"
#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>

#include "file_text.hpp"

namespace {

namespace fs = std::filesystem;

fs::path fresh_folder(const std::string& name) {
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(stamp));
  fs::create_directories(dir);
  return dir;
}

TEST(FileSizesBelow, EveryRegularFileByItsSlashSeparatedPath) {
  const fs::path root = fresh_folder("file-sizes");
  const std::map<std::string, std::string> files = {
      {"a.tcl", "puts hi\n"},
      {"empty", ""},
      {"lib/tcl8.6/init.tcl", std::string(5000, 'x')},
      {"lib/tk8.6/ttk/theme.tcl", "y"},
      {"工具/张三 的 文件.txt", "中文"},
  };
  for (const auto& [name, bytes] : files) {
    const fs::path file = root / platform::utf8_path(name);
    fs::create_directories(file.parent_path());
    test_support::write(file, bytes);
  }
  fs::create_directories(root / "empty folder");

  const auto sizes = platform::file_sizes_below(root);
  std::map<std::string, std::uint64_t> got(sizes.begin(), sizes.end());
  std::map<std::string, std::uint64_t> want;
  for (const auto& [name, bytes] : files) want[name] = bytes.size();
  EXPECT_EQ(got, want);
  fs::remove_all(root);
}

TEST(FileSizesBelow, AFolderThatIsNotThereHasNoFiles) {
  EXPECT_TRUE(platform::file_sizes_below(fresh_folder("file-sizes") / "missing").empty());
}

}  // namespace
