// The packaged program as the user starts it, in a process of its own, and the top-level
// windows an X server shows.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace hub_test {

struct TopLevel {
  std::string name;  // _NET_WM_NAME (UTF-8), else WM_NAME
  bool borderless = false;
  std::string geometry;  // "WxH+X+Y"
};

// The mapped children of the root window of `display` (Tk's wrappers of its top-level windows).
std::vector<TopLevel> mapped_top_levels(const std::string& display);

// The packaged program with `env` added to this process's environment (replacing variables of
// the same name), its standard output and error in `output`; killed with the object unless it
// has ended.
class Launcher {
 public:
  Launcher(const std::vector<std::string>& env, const std::filesystem::path& output,
           const std::filesystem::path& program = VORANDEL_EXE) {
    std::vector<std::string> all = env;
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      bool replaced = false;
      for (const std::string& extra : env)
        replaced = replaced || v.substr(0, v.find('=') + 1) == extra.substr(0, extra.find('=') + 1);
      if (!replaced) all.emplace_back(v);
    }
    std::vector<char*> envp;
    for (std::string& e : all) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = program.string();
    char* argv[] = {exe.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A process group of its own, so that a restarted child ends with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawn(&pid_, exe.c_str(), &actions, &attr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Launcher() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace hub_test
