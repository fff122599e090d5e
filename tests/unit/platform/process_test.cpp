/*
 * Starts real /bin/sh children through the platform calls and checks what comes back: an exit
 * status, captured output, or a file the child wrote. A detached program cannot be waited for, so
 * those tests poll with wait_for_file, and their scripts write under a temporary name and rename,
 * so that the report appears whole. The exit test forks first, because the call under test ends
 * the process it runs in.
 */
#include "platform/process.hpp"
#include "platform/program.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "scratch_folder.hpp"

namespace fs = std::filesystem;

namespace {

// Waits (generously) for a file that a detached program writes.
std::string wait_for_file(const fs::path& file) {
  // 200 rounds of 50 ms give about 10 seconds. After that the result is empty, which a finished
  // report cannot be, since it has to hold a newline.
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(file)) {
      std::ifstream in(file);
      std::stringstream s;
      s << in.rdbuf();
      if (s.str().find('\n') != std::string::npos) return s.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

}  // namespace

TEST(SpawnDetached, RunsInOwnSessionNotAsOurChildAndWithoutOurDescriptors) {
  test_support::ScratchFolder dir{"platform-test"};
  fs::path out = dir / "report";
  // A descriptor that is inheritable on purpose: the program must not see it.
  // Numbered high, so as not to be confused with the low descriptors the shell opens itself
  // (its command substitution's pipe took 3).
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  for (int& fd : fds) {
    // F_DUPFD takes the lowest free number from 50 up and leaves close-on-exec off on the copy, so
    // a plain fork and exec would pass it on.
    int high = fcntl(fd, F_DUPFD, 50);
    ASSERT_GE(high, 50);
    close(fd);
    fd = high;
  }
  // Field 6 of /proc/PID/stat is the session id. The shell's open descriptors follow, joined by
  // commas, so a report reads like "1 4242 0,1,2,".
  std::string script = "sleep 0.2; { echo \"$PPID $(cut -d' ' -f6 /proc/$$/stat) $(ls /proc/$$/fd | tr '\\n' ,)\"; } > " +
                       (dir / "tmp").string() + " && mv " + (dir / "tmp").string() + " " +
                       out.string();
  platform::spawn_detached({"/bin/sh", "-c", script});
  std::string report = wait_for_file(out);
  close(fds[0]);
  close(fds[1]);
  ASSERT_FALSE(report.empty()) << "the detached program did not run";
  std::istringstream in(report);
  long ppid = 0, sid = 0;
  std::string fd_list;
  in >> ppid >> sid >> fd_list;
  EXPECT_NE(ppid, static_cast<long>(getpid()));
  EXPECT_NE(sid, static_cast<long>(getsid(0)));
  // The commas keep numbers whole: ",50," is not found in "0,1,2,150,".
  EXPECT_EQ(fd_list.find("," + std::to_string(fds[0]) + ","), std::string::npos) << fd_list;
  EXPECT_EQ(fd_list.find("," + std::to_string(fds[1]) + ","), std::string::npos) << fd_list;
  // Nothing of ours remains to be reaped.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(SpawnDetached, PassesArgumentsLiterally) {
  test_support::ScratchFolder dir{"platform-test"};
  fs::path out = dir / "args";
  std::string hostile = "a b; $(touch " + (dir / "pwned").string() + ") \"q\" 微软雅黑";
  // "sh" fills $0, so the awkward text arrives as $1 and the output path as $2. A second round of
  // shell parsing would run the touch and create the file checked below.
  platform::spawn_detached({"/bin/sh", "-c", "printf '%s\\n' \"$1\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"",
                            "sh", hostile, out.string()});
  EXPECT_EQ(wait_for_file(out), hostile + "\n");
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(SpawnDetached, ReportsProgramsThatCannotStart) {
  EXPECT_THROW(platform::spawn_detached({"/nonexistent/program"}), std::system_error);
  EXPECT_THROW(platform::spawn_detached({"no-such-program-in-path-xyz"}), std::system_error);
  EXPECT_THROW(platform::spawn_detached({}), std::invalid_argument);
}

TEST(RunCapture, ReturnsStatusAndMergedOutput) {
  // A shell ended by a signal counts as 128 plus the signal number, so kill -9 gives 137; 127 is
  // the shell's own status for an unknown command.
  struct Case {
    std::string command;
    int status;
    std::string output;
  } cases[] = {
      {"echo out; echo err >&2; echo end", 0, "out\nerr\nend\n"},
      {"printf x; exit 3", 3, "x"},
      {"kill -9 $$", 128 + 9, ""},
      {"no_such_command_xyz 2>/dev/null", 127, ""},
      {"printf '%s' \"$HOME\" | wc -c | tr -d ' \\n'", 0,
       std::to_string(std::string(std::getenv("HOME") ? std::getenv("HOME") : "").size())},
  };
  for (const Case& c : cases) {
    platform::CaptureResult r = platform::run_capture(c.command);
    EXPECT_EQ(r.status, c.status) << c.command;
    EXPECT_EQ(r.output, c.output) << c.command;
  }
}

TEST(RunAndWait, WaitsForTheStatusWithTheVariablesAddedAndATakenOneGone) {
  test_support::ScratchFolder dir{"platform-test"};
  const fs::path seen = dir / "seen";
  setenv("PLATFORM_TEST_TAKEN", "secret", 1);
  setenv("PLATFORM_TEST_REPLACED", "old", 1);
  EXPECT_EQ(platform::take_environment_variable("PLATFORM_TEST_TAKEN"), std::optional<std::string>("secret"));
  // Taking also removes the variable. The child then prints "unset", because ${X-unset} falls back
  // for an unset variable but not for an empty one.
  EXPECT_EQ(platform::take_environment_variable("PLATFORM_TEST_TAKEN"), std::nullopt);
  const std::string script = "printf '%s|%s|%s\\n' \"${PLATFORM_TEST_TAKEN-unset}\" \"$PLATFORM_TEST_REPLACED\" "
                             "\"$PLATFORM_TEST_ADDED\" > '" + seen.string() + "'; exit 7";
  // The script writes before it exits, so the file is complete once the call returns 7.
  EXPECT_EQ(platform::run_and_wait({"/bin/sh", "-c", script},
                                   {{"PLATFORM_TEST_REPLACED", "new"}, {"PLATFORM_TEST_ADDED", "a b=c"}}),
            7);
  EXPECT_EQ(wait_for_file(seen), "unset|new|a b=c\n");
  EXPECT_EQ(platform::run_and_wait({"/bin/sh", "-c", "kill -9 $$"}), 128 + 9);
  EXPECT_THROW(platform::run_and_wait({dir / "missing"}), std::system_error);
  unsetenv("PLATFORM_TEST_REPLACED");
}

TEST(RunCapture, ReadsLargeOutputWithoutDeadlock) {
  // A million bytes is far more than a Linux pipe holds by default (64 KiB), so the child blocks
  // unless its output is read while it runs.
  platform::CaptureResult r = platform::run_capture("head -c 1000000 /dev/zero | tr '\\0' a");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.size(), 1000000u);
}

TEST(ExitNow, EndsWithStatusFlushesOutputAndSkipsExitHandlers) {
  test_support::ScratchFolder dir{"platform-test"};
  fs::path out = dir / "stdout";
  fs::path marker = dir / "atexit-ran";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    // Static, because atexit takes a plain function pointer and the lambda therefore cannot
    // capture a local.
    static std::string marker_path = marker.string();
    std::atexit([] { std::ofstream(marker_path) << "ran"; });
    std::printf("buffered line");  // stdout to a file is fully buffered
    platform::exit_now(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "buffered line");
  EXPECT_FALSE(fs::exists(marker));
}
