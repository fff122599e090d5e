// The whole start of the launcher: splash first, then the main window, never both.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.hpp"

namespace {

// Sizes of the top-level windows on the display, as xwininfo lists them.
struct Seen {
  bool splash = false, main = false;
};

Seen windows() {
  std::string out = platform::run_capture("xwininfo -root -children").output;
  return {out.find(" 500x300+") != std::string::npos, out.find(" 1100x850+") != std::string::npos};
}

}  // namespace

TEST(Entry, SplashThenMainWindowAndNeverBothAtOnce) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(VORANDEL_EXE, VORANDEL_EXE, "--run-isolated", static_cast<char*>(nullptr));  // two elements: a normal start
    _exit(127);
  }
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::seconds(60);
  Clock::time_point splash_at{}, main_at{};
  bool both = false;
  while (Clock::now() < deadline && main_at == Clock::time_point{}) {
    Seen s = windows();
    both = both || (s.splash && s.main);
    if (s.splash && splash_at == Clock::time_point{}) splash_at = Clock::now();
    if (s.main && !s.splash) main_at = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bool still_running = waitpid(pid, nullptr, WNOHANG) == 0;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(still_running);
  ASSERT_NE(splash_at, Clock::time_point{}) << "no splash was shown";
  ASSERT_NE(main_at, Clock::time_point{}) << "no main window was shown";
  EXPECT_FALSE(both);
  // The splash is held about 0.9 s (generous bounds for a loaded machine).
  EXPECT_GE(main_at - splash_at, std::chrono::milliseconds(700));
}
