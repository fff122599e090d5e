// scripts/dist, which `make dist` runs: the release file under its release name and the
// version reply that announces it, as the program reads it from the version service.
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "hub/constants.hpp"
#include "platform/process.hpp"

namespace {

namespace fs = std::filesystem;

// Binary mode and the stream iterators keep zero bytes, blanks and line breaks as they are. A file
// that cannot be opened gives an empty string, not an error.
std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Dist : public ::testing::Test {
 protected:
  fs::path work;
  void SetUp() override {
    // `mkdtemp` writes the chosen name over the six X's, so it needs a modifiable string that it
    // can change in place.
    std::string pattern = (fs::temp_directory_path() / "hub-dist-XXXXXX").string();
    work = ::mkdtemp(pattern.data());
    // The length is given because the text holds a zero byte, at which a plain literal would end
    // after 18 of the 20 bytes. The literal is split after "\x7f" since the E that follows would
    // otherwise be read as another hexadecimal digit.
    std::ofstream(work / "program", std::ios::binary) << std::string("\x7f" "ELF program bytes\0\1", 20);
    std::ofstream(work / "notes.txt", std::ios::binary) << "修复：\"引号\" 与 \\ 反斜杠\n\t第二行\n\n\n";
  }
  void TearDown() override { fs::remove_all(work); }

  platform::CaptureResult dist(const std::string& arguments) {
    // The command is a shell line: `arguments` is pasted in unquoted, so callers quote blanks
    // themselves. Standard error is merged into the output, which lets the tests search it for
    // messages. The output directory is not created by SetUp.
    return platform::run_capture(std::string(SOURCE_DIR) + "/scripts/dist --out '" + (work / "dist").string() + "' " +
                                 arguments + " 2>&1");
  }
};

TEST_F(Dist, WritesEachReleaseFileAndItsVersionReply) {
  const std::string program = (work / "program").string(), notes = (work / "notes.txt").string();
  // The base address ends in a slash here, and the expected download address below has just one
  // slash before the file name.
  auto r = dist("--base-url https://downloads.example.com/vorandel/ --notes " + notes + " --linux " + program +
                " --windows " + program);
  ASSERT_EQ(r.status, 0) << r.output;
  // `md5sum` prints the digest as 32 hexadecimal digits, then the file name, so the first 32
  // characters are the digest.
  const std::string md5 = platform::run_capture("md5sum " + program).output.substr(0, 32);
  for (const std::string name : {"vorandel-" + hub::APP_VERSION + "-linux-x86_64",
                                 "vorandel-" + hub::APP_VERSION + "-windows-x86_64.exe"}) {
    const fs::path file = work / "dist" / name;
    EXPECT_EQ(bytes_of(file), bytes_of(program)) << name;
    // ".json" is appended to the whole file name, so the Windows reply ends in ".exe.json".
    boost::json::object reply = boost::json::parse(bytes_of(file.string() + ".json")).as_object();
    EXPECT_EQ(reply.size(), 4u);
    EXPECT_EQ(reply.at("version"), hub::APP_VERSION.c_str());
    EXPECT_EQ(reply.at("download_url"), ("https://downloads.example.com/vorandel/" + name).c_str());
    EXPECT_EQ(reply.at("md5"), md5.c_str());
    // The quotes, the backslash, the inner line break and the tab survive the trip through JSON,
    // but the three line breaks at the end of the notes are gone.
    EXPECT_EQ(reply.at("notes"), "修复：\"引号\" 与 \\ 反斜杠\n\t第二行");
  }
}

TEST_F(Dist, RefusesWhatCannotMakeAWorkingReplyAndWritesNothing) {
  const std::string program = (work / "program").string(), notes = (work / "notes.txt").string();
  // In UTF-8 the byte E9 starts a sequence of three bytes. A line feed follows it here, so the
  // file is not valid UTF-8.
  std::ofstream(work / "latin1.txt", std::ios::binary) << "caf\xe9\n";
  struct Case {
    const char* what;
    std::string arguments;
  } cases[] = {
      {"no base address", "--notes " + notes + " --linux " + program},
      {"not http", "--base-url ftp://host/v --notes " + notes + " --linux " + program},
      {"blank in the address", "--base-url 'https://host/a b' --notes " + notes + " --linux " + program},
      {"quote in the address", "--base-url 'https://host/a\"b' --notes " + notes + " --linux " + program},
      {"no notes", "--base-url https://host/v --linux " + program},
      {"notes not UTF-8", "--base-url https://host/v --notes " + (work / "latin1.txt").string() + " --linux " + program},
      {"no program", "--base-url https://host/v --notes " + notes + " --linux " + (work / "missing").string()},
      {"missing Windows program", "--base-url https://host/v --notes " + notes + " --linux " + program +
                                      " --windows " + (work / "missing.exe").string()},
  };
  for (const Case& c : cases) {
    auto r = dist(c.arguments);
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(r.output.find("dist: "), std::string::npos) << c.what << ": " << r.output;
    // Not even the directory may appear. In the last row the Linux program is fine and only the
    // Windows one is missing, so all input has to be checked before the first file is written.
    EXPECT_FALSE(fs::exists(work / "dist")) << c.what;
  }
}

}  // namespace
