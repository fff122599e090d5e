/*
 * Runs a virtual X server as a child process and points DISPLAY at a server for a scope. The
 * constructor blocks on a pipe until the server reports its display number, and the destructor
 * stops and reaps it.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "gui_test_support.hpp"

namespace gui_test {

XvfbServer::XvfbServer(std::string screen) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe for Xvfb");
  pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot fork Xvfb");
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Covers a parent that died before the death signal was set up.
    if (getppid() != parent) _exit(1);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    dup2(fds[1], 3);  // the server writes its display number here
    close_range(4, ~0U, 0);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  pid_ = child;
  // With this copy open, a child that exits early would never cause end of file, and the read
  // below would hang.
  close(fds[1]);
  std::string number;
  char c;
  for (;;) {
    ssize_t n = read(fds[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    number.push_back(c);
  }
  close(fds[0]);
  // The destructor does not run when a constructor throws, so the child is reaped here.
  if (number.empty()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
  }
  display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

ScopedDisplay::ScopedDisplay(const std::string& display) {
  if (const char* old = std::getenv("DISPLAY")) {
    // Tells an unset DISPLAY from an empty one.
    had_old_ = true;
    old_ = old;
  }
  setenv("DISPLAY", display.c_str(), 1);
}

ScopedDisplay::~ScopedDisplay() {
  if (had_old_)
    setenv("DISPLAY", old_.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace gui_test
