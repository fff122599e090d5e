/*
 * Compares the Windows batch script with its full expected text, and runs the POSIX script under
 * /bin/sh to watch what it does to real files. The POSIX tests share a fixture with an old build,
 * a new build and a marker file to which both builds append when they run. _launch_updater_bat
 * returns while its script is still working, so those tests poll until the script file is gone and
 * only then read the final log and marker. The tests that call posix_script run the script in the
 * foreground and read the results directly. Log lines are compared without their time stamps.
 */
#include "updater/replacement_script.hpp"

#include "platform/text.hpp"

#include "scratch_folder.hpp"
#include "wait_for.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The batch text holds variable names in place of paths, so it stays plain ASCII whatever the
// paths contain and does not depend on the code page that cmd reads it in.
TEST(BatchScript, ExactAsciiBytesThatNameThePathsOnlyThroughVariables) {
  const std::string log = R"(>> "!VORANDEL_UPDATE_LOG!")";
  // Delayed expansion puts in !NAME! after a line has been parsed, so characters such as & or ^ in
  // a path are not read as syntax. The quotes keep a path with spaces in one piece.
  const std::string N = R"("!VORANDEL_UPDATE_NEW!")", C = R"("!VORANDEL_UPDATE_CURRENT!")",
                    B = R"("!VORANDEL_UPDATE_BACKUP!")";
  // An attempt moves current to backup and then new to current; if the second move fails, the
  // backup goes back. The check before it restores a backup that an earlier attempt could not put
  // back. "if not errorlevel 1" means success. The bound is tested after a failure, so 60 attempts
  // have 59 pauses of one second between them. Both endings reach :launch, so some build is
  // started either way, and the script deletes itself last.
  const std::string expected_lines[] = {
      "@echo off",
      "setlocal EnableExtensions EnableDelayedExpansion",
      "echo [!date! !time!] bat started " + log,
      "timeout /t 3 /nobreak >nul",
      "set /a attempts=0",
      ":retry",
      "set /a attempts+=1",
      "if not exist " + C + " if exist " + B + " move /y " + B + " " + C + " >nul 2>&1",
      "move /y " + C + " " + B + " >nul 2>&1",
      "if not errorlevel 1 (",
      "    move /y " + N + " " + C + " >nul 2>&1",
      "    if not errorlevel 1 goto moved",
      "    move /y " + B + " " + C + " >nul 2>&1",
      ")",
      "if !attempts! GEQ 60 goto giveup",
      "echo [!date! !time!] move failed, retrying " + log,
      "timeout /t 1 /nobreak >nul",
      "goto retry",
      ":moved",
      "echo [!date! !time!] move ok " + log,
      "timeout /t 1 /nobreak >nul",
      "del /f /q " + B + " >nul 2>&1",
      "goto launch",
      ":giveup",
      "if not exist " + C + " move /y " + B + " " + C + " >nul 2>&1",
      "echo [!date! !time!] move failed, giving up " + log,
      ":launch",
      "echo [!date! !time!] launching: !VORANDEL_UPDATE_CURRENT! " + log,
      C,
      "echo [!date! !time!] launch done " + log,
      "endlocal",
      R"(del "%~f0")",
  };
  std::string expected;
  // The last line ends in CRLF too.
  for (const auto& line : expected_lines) expected += line + "\r\n";
  const std::string script = batch_script();
  EXPECT_EQ(script, expected);
  for (std::size_t i = 0; i < script.size(); ++i) {
    // Without the cast, a byte from 0x80 up would be negative where char is signed and would pass
    // the comparison.
    EXPECT_LT(static_cast<unsigned char>(script[i]), 0x80) << "not ASCII at " << i;
    if (script[i] == '\n') {
      EXPECT_EQ(script[i - 1], '\r') << "a bare line feed at " << i;
    }
  }
  // The argument replaces only the bound on attempts, which is 60 when it is left out.
  EXPECT_NE(batch_script(5).find("if !attempts! GEQ 5 goto giveup\r\n"), std::string::npos);
}

TEST(BatchScript, PathsReachTheVariablesUnchangedAndTheBackupIsNewEachTime) {
  // These paths hold what batch text would garble or interpret: Chinese characters, spaces,
  // parentheses, %, &, ! and ^. They have to reach the variables exactly as they are.
  const fs::path log = platform::utf8_path(R"(C:\Users\李四\AppData\Local\Temp\kestrine_update.log)");
  const fs::path fresh = platform::utf8_path(R"(C:\Users\李四\AppData\Local\Temp\kestrine_v1.2.0.exe)");
  const fs::path current = platform::utf8_path(R"(C:\Program Files (x86)\100% 投标 工具\A&B!^\vorandel.exe)");
  const fs::path backup = backup_path(current);
  // Beside the executable, so that the rename stays on its volume: "<path>.old-<hex digits>".
  const std::string prefix = platform::path_utf8(current) + ".old-", text = platform::path_utf8(backup);
  ASSERT_TRUE(text.starts_with(prefix)) << text;
  EXPECT_GE(text.size(), prefix.size() + 8);
  // Searching from the end of the prefix finds nothing only if the rest of the name is lower-case
  // hex.
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef", prefix.size()), std::string::npos) << text;
  // Two calls for one executable give different names, so a backup left by an earlier update is
  // not in the way of the next one.
  EXPECT_NE(backup, backup_path(current));
  const platform::EnvironmentVariables expected = {
      {"VORANDEL_UPDATE_LOG", platform::path_utf8(log)},
      {"VORANDEL_UPDATE_NEW", platform::path_utf8(fresh)},
      {"VORANDEL_UPDATE_CURRENT", platform::path_utf8(current)},
      {"VORANDEL_UPDATE_BACKUP", platform::path_utf8(backup)},
  };
  EXPECT_EQ(batch_variables(log, fresh, current, backup), expected);
}

// Runs the real POSIX script against stand-in executables in a directory with awkward names.
class PosixScript : public ::testing::Test {
 protected:
  // The folder names contain spaces and an apostrophe. An apostrophe ends a single-quoted shell
  // word, so a script that merely wraps its paths in quotes would break here.
  void SetUp() override {
    temp = root / "tmp dir";
    install = root / "Program Files" / "it's here";
    fs::create_directories(temp);
    fs::create_directories(install);
    current = install / "vorandel";
    fresh = temp / "kestrine_v1.2.0.exe";
    marker = root / "started";
    // The old build is executable (0755) while the new one is written as 0644, as a plain download
    // would be. The new build can therefore be started directly only after it has been given
    // execute permission.
    write(current, "#!/bin/sh\necho old >> '" + marker.string() + "'\n", 0755);
    // The new build records that it ran, its arguments and its working directory.
    write(fresh, "#!/bin/sh\necho \"new $# $(pwd)\" >> '" + marker.string() + "'\n", 0644);
  }

  static void write(const fs::path& p, const std::string& text, mode_t mode) {
    std::ofstream(p, std::ios::binary) << text;
    ::chmod(p.c_str(), mode);
  }
  // A file that does not exist reads as an empty string, so the log can be polled before the
  // script has created it.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The events of the log, without their time stamps; every line must carry one.
  std::vector<std::string> log_events() {
    std::vector<std::string> events;
    std::istringstream in(read(temp / LOG_NAME));
    std::string line;
    // "[YYYY-MM-DD HH:MM:SS] event"
    const std::string form = "[0000-00-00 00:00:00] ";
    while (std::getline(in, line)) {
      // In the form a 0 stands for any digit and every other character for itself. A line must
      // also be longer than the form's 22 characters, so a stamp without an event fails.
      bool ok = line.size() > form.size();
      for (std::size_t i = 0; ok && i < form.size(); ++i)
        ok = form[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == form[i];
      EXPECT_TRUE(ok) << line;
      // The minimum keeps substr within the line: a malformed line of 3 characters gives an empty
      // event and a failed expectation, not an exception.
      events.push_back(line.substr(std::min(form.size(), line.size())));
    }
    return events;
  }
  // Returns false when the limit passes first. The default of 60 s leaves room for the script's
  // own pauses on a slow machine.
  bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    return test_support::wait_for(done, limit);
  }

  test_support::ScratchFolder root{"updater-script"};
  fs::path temp, install, current, fresh, marker;
};

TEST_F(PosixScript, ReplacesAfterTheWaitStartsTheNewBuildAndDeletesItself) {
  const auto start = std::chrono::steady_clock::now();
  // Starts the script in the background; the next checks rely on it still being in its first wait
  // of 3 s.
  _launch_updater_bat(fresh, current, temp);
  const auto script = temp / POSIX_SCRIPT_NAME;
  EXPECT_TRUE(fs::exists(script));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the launcher must not wait";
  // The script removes itself as its last step, so once it is gone the log and the marker are
  // complete.
  ASSERT_TRUE(wait_for([&] { return !fs::exists(script); })) << read(temp / LOG_NAME);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4s) << "3 s before the move, 1 s after";

  // The new build ran once, with no arguments and in the working directory of the process that
  // launched the script. A start of the old build would have added a line of its own.
  EXPECT_EQ(read(marker), "new 0 " + fs::current_path().string() + "\n");
  // The new build was moved and not copied: nothing stays at the download name, and the text now
  // at current is the new build's.
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(read(current).substr(0, 9), "#!/bin/sh");
  EXPECT_NE(read(current).find("new $#"), std::string::npos);
  EXPECT_EQ(log_events(), (std::vector<std::string>{"bat started", "move ok",
                                                     "launching: " + current.string(), "launch done"}));
}

TEST_F(PosixScript, RetriesWhileTheTargetCannotBeReplaced) {
  // A directory in the executable's place cannot be replaced by a file, for any user.
  fs::remove(current);
  fs::create_directories(current / "busy");
  _launch_updater_bat(fresh, current, temp);
  // Two retries show that the script keeps going after a failure and does not stop at the first.
  ASSERT_TRUE(wait_for([&] {
    auto e = log_events();
    return std::count(e.begin(), e.end(), "move failed, retrying") >= 2;
  }));
  // Clears the place while the script is between attempts or in one, so a later attempt can
  // succeed.
  fs::remove_all(current);
  ASSERT_TRUE(wait_for([&] { return !fs::exists(temp / POSIX_SCRIPT_NAME); }));
  auto events = log_events();
  // One start, at least two retries and three closing events make six. The number of retries
  // depends on timing, so only the first two and the last three events are compared.
  ASSERT_GE(events.size(), 6u);
  EXPECT_EQ(events.front(), "bat started");
  EXPECT_EQ(events[1], "move failed, retrying");
  EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
            (std::vector<std::string>{"move ok", "launching: " + current.string(), "launch done"}));
  EXPECT_EQ(read(marker).substr(0, 6), "new 0 ");
}

TEST_F(PosixScript, GivesUpAfterTheBoundAndStartsTheOldBuild) {
  // Same script with a bound of 2 attempts, run directly so the test needs seconds, not a minute.
  fs::path blocked = install / "blocked";
  fs::create_directories(blocked / "busy");
  fs::path self = temp / "bounded.sh";
  // The last two arguments are the script's own path, which it deletes at the end, and the bound.
  // With a bound of 2 the first failure logs a retry and the second gives up.
  write(self, posix_script((temp / LOG_NAME).string(), fresh.string(), blocked.string(), self.string(), 2), 0644);
  // The "executable" is a directory, so starting it fails; the log still shows the attempt.
  ASSERT_EQ(std::system(("/bin/sh '" + self.string() + "' >/dev/null 2>&1").c_str()) >= 0, true);
  // The exit status is not compared above, since starting a directory cannot succeed. What counts
  // is that giving up still leads through the launch step to the end of the log.
  EXPECT_EQ(log_events(), (std::vector<std::string>{"bat started", "move failed, retrying",
                                                     "move failed, giving up",
                                                     "launching: " + blocked.string(), "launch done"}));
  EXPECT_TRUE(fs::exists(fresh)) << "the download stays for a later try";
  EXPECT_FALSE(fs::exists(self));
}

TEST_F(PosixScript, LogIsAppendedNotTruncated) {
  write(temp / LOG_NAME, "[2020-01-01 00:00:00] earlier run\n", 0644);
  fs::path self = temp / "again.sh";
  write(self, posix_script((temp / LOG_NAME).string(), fresh.string(), current.string(), self.string()), 0644);
  ASSERT_EQ(std::system(("/bin/sh '" + self.string() + "' >/dev/null 2>&1").c_str()), 0);
  auto events = log_events();
  // The earlier line and the four events of this run. A truncated log would hold four lines, and
  // "move ok" would then not be at index 2.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0], "earlier run");
  EXPECT_EQ(events[2], "move ok");
}

// Paths with what a shell's echo would read (backslash escapes, a leading option, format
// directives) reach the log exactly.
TEST_F(PosixScript, LogKeepsAwkwardPathsExactly) {
  fs::path awkward = install / R"(-n a\cb %s\n \\ $(false) 'q'.exe)";
  write(awkward, "#!/bin/sh\nexit 0\n", 0755);
  fs::path self = temp / "awkward.sh";
  write(self, posix_script((temp / LOG_NAME).string(), fresh.string(), awkward.string(), self.string()), 0644);
  ASSERT_EQ(std::system(("/bin/sh '" + self.string() + "' >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(log_events(), (std::vector<std::string>{"bat started", "move ok",
                                                     "launching: " + awkward.string(), "launch done"}));
}

}  // namespace
}  // namespace updater
