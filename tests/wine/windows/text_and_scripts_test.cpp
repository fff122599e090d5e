// Text that reaches Windows calls, and batch files started from awkward folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/windows/wide.hpp"
#include "wine_checks.hpp"

namespace {

namespace fs = std::filesystem;
using platform::win::narrow;
using platform::win::widen;

TEST(Utf16Text, ConvertsOnceBothWays) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  };
  const Case cases[] = {
      {"", L""},
      {"C:\\Program Files\\投标 工具\\", L"C:\\Program Files\\\u6295\u6807 \u5de5\u5177\\"},
      {"C:\\Users\\张三\\", L"C:\\Users\\\u5f20\u4e09\\"},
      {"emoji 📄", L"emoji \xD83D\xDCC4"},  // outside the BMP: a surrogate pair
      {"a&b (c) ^d %OS% !x!", L"a&b (c) ^d %OS% !x!"},
      {"é", L"\u00e9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(widen(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(narrow(c.utf16), c.utf8) << c.utf8;
    EXPECT_EQ(platform::utf8_path(c.utf8).wstring(), c.utf16) << c.utf8;
    EXPECT_EQ(platform::path_utf8(fs::path(c.utf16)), c.utf8) << c.utf8;
  }
  // Invalid UTF-8 becomes U+FFFD instead of vanishing or cutting the text short.
  EXPECT_EQ(widen("a\xff" "b"), L"a\uFFFDb");
}

TEST(Utf16Text, FilesWithChineseNamesAreCreatedUnderTheirOwnNames) {
  fs::path dir = wine_checks::scratch_dir() / platform::utf8_path("投标 工具");
  fs::create_directories(dir);
  fs::path file = dir / platform::utf8_path("张三.txt");
  std::ofstream(file) << "x";
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW((dir.wstring() + L"\\*.txt").c_str(), &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  EXPECT_EQ(std::wstring(found.cFileName), L"\u5f20\u4e09.txt");
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A batch file in each awkward folder writes its own full path, quoted, next to itself. A folder name
// that split the command or ran another would leave no file or a different text. ("%" is left
// out here: wine's cmd.exe expands variables again inside an expanded value, which Windows'
// cmd.exe does not; the command line itself is checked in tests/unit/platform.)
TEST(ScriptStart, AwkwardFolderNamesNeitherSplitNorRunACommand) {
  const char* folders[] = {
      "a&b",
      "x (1) y",
      "caret ^ here",
      "bang !x! here",
      "张三 & 投标 (工具) ^ 更新",
  };
  for (const char* name : folders) {
    fs::path dir = wine_checks::scratch_dir() / "scripts" / platform::utf8_path(name);
    fs::create_directories(dir);
    fs::path script = dir / "run it.bat";
    fs::path marker = dir / "ran.txt";
    fs::remove(marker);
    std::ofstream(script, std::ios::binary) << "@echo off\r\n"
                                               "chcp 65001 >nul\r\n"
                                               "echo \"%~f0\"> \"%~dp0ran.txt\"\r\n";
    platform::start_script_detached(script);
    std::string text;
    for (int i = 0; i < 200 && text.find('\n') == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      text = read_file(marker);
    }
    EXPECT_EQ(text, "\"" + platform::path_utf8(script) + "\"\r\n") << name;
  }
}

}  // namespace
