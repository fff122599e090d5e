// Starting programs, running shell commands and ending this process.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Starts `argv[0]` (looked up in PATH when it has no slash) with the arguments `argv[1..]`
// and returns without waiting and without keeping a handle. The program runs in its own
// session, outlives this process, and does not hold this process's pipes: standard input
// is /dev/null, standard output and error are kept only when they are a terminal. On
// Windows it is started with CREATE_NO_WINDOW. Throws std::system_error when it cannot be
// started (e.g. the program does not exist) and std::invalid_argument for an empty argv.
void spawn_detached(const std::vector<std::string>& argv);

// Environment variables as UTF-8 names and values.
using EnvironmentVariables = std::vector<std::pair<std::string, std::string>>;

// Starts the script `script` without waiting, as spawn_detached starts a program: a batch
// file run by cmd.exe on Windows (its path reaches cmd.exe through the environment, never as
// command text: see command_line.hpp), a POSIX shell script run by /bin/sh elsewhere. The
// script's environment is this process's with `variables` added (replacing any of the same
// name); on Windows cmd.exe reads them from its UTF-16 environment, whatever the console's
// code page. Throws std::system_error when the interpreter cannot be started.
void start_script_detached(const std::filesystem::path& script, const EnvironmentVariables& variables = {});

// Runs `argv[0]` with the arguments `argv[1..]` and this process's environment with
// `variables` added, sharing this process's standard streams, and waits for it to end. Returns
// its exit status (128 + signal number when killed by a signal). Throws std::system_error when
// it cannot be started.
int run_and_wait(const std::vector<std::string>& argv, const EnvironmentVariables& variables = {});

struct CaptureResult {
  int status = 0;      // exit status; 128 + signal number when killed by a signal
  std::string output;  // standard output and standard error, merged in order written
};

// Runs `shell_command` through the system shell (/bin/sh -c; cmd.exe /c on Windows),
// waits for it and returns its status and merged output. Throws std::system_error when the
// shell cannot be started.
CaptureResult run_capture(const std::string& shell_command);

// Ends this process at once with `status`: standard streams are flushed, but no
// destructors or exit handlers run and no other thread is waited for.
[[noreturn]] void exit_now(int status);

}  // namespace platform
