#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>

extern char** environ;

namespace platform {
namespace {

[[noreturn]] void throw_errno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

// Closes every descriptor from `first` up, in a child after fork.
void close_from(int first) {
  if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  long max = sysconf(_SC_OPEN_MAX);
  // An unknown or huge limit is capped so that the loop stays short.
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = first; fd < max; ++fd) close(fd);
}

// In the child: stdin from /dev/null; stdout/stderr to /dev/null unless a terminal.
void detach_stdio() {
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0) return;
  dup2(null_fd, 0);
  if (!isatty(1)) dup2(null_fd, 1);
  if (!isatty(2)) dup2(null_fd, 2);
  // A number from 0 to 2 is itself a standard stream and must stay open.
  if (null_fd > 2) close(null_fd);
}

ssize_t read_full(int fd, void* buf, size_t n) {
  ssize_t r;
  do r = read(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

void spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) throw std::invalid_argument("spawn_detached: empty argument vector");
  // Built before the fork, so the children need not allocate; the pointers borrow from argv, which
  // outlives them.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw_errno(errno, "cannot create a pipe");

  pid_t child = fork();
  if (child < 0) {
    int err = errno;
    close(report[0]);
    close(report[1]);
    throw_errno(err, "cannot start " + argv[0]);
  }
  if (child == 0) {
    // Intermediate child: new session, start the program, leave at once so that the
    // program is adopted by init and never becomes our zombie.
    setsid();
    // An ignored signal would stay ignored across exec.
    signal(SIGPIPE, SIG_DFL);
    pid_t grandchild = fork();
    if (grandchild < 0) {
      int err = errno;
      (void)!write(report[1], &err, sizeof err);
      _exit(127);
    }
    if (grandchild == 0) {
      close(report[0]);
      detach_stdio();
      if (report[1] > 2) {
        int keep = report[1];
        // Everything above 2 is closed except the report pipe: with keep at 7, first 3 to 6, then
        // 8 and up. With keep at 3 the lower range would be empty.
        if (keep > 3) close_range(3, static_cast<unsigned>(keep - 1), 0);
        close_from(keep + 1);
      }
      // The signal mask also survives exec, so signals blocked in the calling thread would stay
      // blocked in the program.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execvp(args[0], args.data());
      int err = errno;
      (void)!write(report[1], &err, sizeof err);
      _exit(127);
    }
    _exit(0);
  }
  // With this copy still open, the read below would never see the end of the pipe.
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n = read_full(report[0], &err, sizeof err);
  close(report[0]);
  // End of file (n == 0) means that exec closed the pipe and the program is running; a whole int
  // is the errno of a failure.
  if (n == static_cast<ssize_t>(sizeof err)) throw_errno(err, "cannot start " + argv[0]);
}

void start_script_detached(const std::filesystem::path& script, const EnvironmentVariables& variables) {
  // env(1) sets the variables and then runs the shell, so no environment is built here.
  std::vector<std::string> argv{"/usr/bin/env"};
  for (const auto& [name, value] : variables) argv.push_back(name + "=" + value);
  argv.insert(argv.end(), {"/bin/sh", script.string()});
  spawn_detached(argv);
}

int run_and_wait(const std::vector<std::string>& argv, const EnvironmentVariables& variables) {
  if (argv.empty() || argv[0].empty()) throw std::invalid_argument("run_and_wait: empty argument vector");
  std::vector<std::string> env;
  for (const auto& [name, value] : variables) env.push_back(name + "=" + value);
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& variable : variables)
      replaced = replaced || (entry.size() > variable.first.size() && entry.starts_with(variable.first) &&
                              entry[variable.first.size()] == '=');
    if (!replaced) env.emplace_back(entry);
  }
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  if (int err = posix_spawn(&child, args[0], nullptr, nullptr, args.data(), envp.data()); err != 0)
    throw_errno(err, "cannot start " + argv[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

CaptureResult run_capture(const std::string& shell_command) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw_errno(errno, "cannot create a pipe");
  pid_t child = fork();
  if (child < 0) {
    int err = errno;
    close(out[0]);
    close(out[1]);
    throw_errno(err, "cannot start /bin/sh");
  }
  if (child == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, 0);
    dup2(out[1], 1);
    // Both streams share one pipe, which keeps their output in the order written.
    dup2(out[1], 2);
    close_from(3);
    signal(SIGPIPE, SIG_DFL);
    execl("/bin/sh", "sh", "-c", shell_command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  CaptureResult result;
  char buf[4096];
  // Read to the end before waiting: a child blocked on a full pipe would never exit. A background
  // process that still holds the pipe also delays the end.
  for (;;) {
    ssize_t n = read_full(out[0], buf, sizeof buf);
    if (n <= 0) break;
    result.output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.status = 128 + WTERMSIG(status);
  return result;
}

void exit_now(int status) {
  // _exit does not flush stdio buffers, so pending output is written first.
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace platform
