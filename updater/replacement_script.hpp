// The replacement script that swaps the executable after the program has ended: a batch file
// run by cmd.exe on Windows, a POSIX shell script elsewhere. Both wait 3 s, move the new
// executable over the current one (retrying each second, at most MOVE_ATTEMPTS times), start
// it, log each step to the update log, and delete themselves.
#pragma once

#include <filesystem>
#include <string>

#include "platform/process.hpp"

namespace updater {

inline constexpr const char* SCRIPT_NAME = "kestrine_updater.bat";
inline constexpr const char* POSIX_SCRIPT_NAME = "kestrine_updater.sh";
inline constexpr const char* LOG_NAME = "kestrine_update.log";
// Attempts to move before giving up and starting the old executable again.
inline constexpr int MOVE_ATTEMPTS = 60;

// The environment variables through which the batch file receives its paths.
inline constexpr const char* LOG_VARIABLE = "VORANDEL_UPDATE_LOG";
inline constexpr const char* NEW_VARIABLE = "VORANDEL_UPDATE_NEW";
inline constexpr const char* CURRENT_VARIABLE = "VORANDEL_UPDATE_CURRENT";
inline constexpr const char* BACKUP_VARIABLE = "VORANDEL_UPDATE_BACKUP";

// The batch file's bytes: plain ASCII with CRLF after every line, the same whatever the paths.
// cmd.exe decodes a batch file in the console's code page, which no path may depend on: the
// paths come from the variables above, which cmd.exe takes from its UTF-16 environment and
// expands after a line is parsed (delayed expansion), so no character of a path is read as
// command text. Each attempt first renames the running executable to the backup name (a
// running executable can be renamed, not overwritten), then moves the new one into its place,
// and on failure puts the old one back; after MOVE_ATTEMPTS attempts it starts the old one.
std::string batch_script(int attempts = MOVE_ATTEMPTS);

// The variables that batch_script reads. `backup` is where the current executable is moved
// aside: a name of its own in its folder (backup_path).
platform::EnvironmentVariables batch_variables(const std::filesystem::path& log, const std::filesystem::path& new_exe,
                                               const std::filesystem::path& current_exe,
                                               const std::filesystem::path& backup);

// A new backup name beside `current_exe`: "<name>.old-<random>", which no earlier update (whose
// program may still hold its backup open) has used.
std::filesystem::path backup_path(const std::filesystem::path& current_exe);

// A script as written: its file and the variables it must be started with.
struct ReplacementScript {
  std::filesystem::path path;
  platform::EnvironmentVariables variables;
};

// The POSIX shell script's text for the same steps; `self` is the script's own path.
std::string posix_script(const std::string& log, const std::string& new_exe,
                         const std::string& current_exe, const std::string& self,
                        int attempts = MOVE_ATTEMPTS);

// Writes the script for this platform into `temp_dir` (SCRIPT_NAME on Windows,
// POSIX_SCRIPT_NAME elsewhere) and returns it. Throws std::runtime_error when it cannot.
ReplacementScript write_replacement_script(const std::filesystem::path& new_exe,
                                               const std::filesystem::path& current_exe,
                                               const std::filesystem::path& temp_dir);

// Creates `path` afresh with `bytes`, never through a link or into a file of someone else.
// Throws std::runtime_error when it cannot.
void write_script_file(const std::filesystem::path& path, const std::string& bytes);

// Writes the script for this platform into `temp_dir` (a folder only this user can write) and
// starts it without waiting; the log there is made this user's own plain file first.
// Throws std::runtime_error or std::filesystem::filesystem_error when it cannot.
void _launch_updater_bat(const std::filesystem::path& new_exe,
                         const std::filesystem::path& current_exe,
                         const std::filesystem::path& temp_dir);
// The same in this user's private temporary folder (platform::private_temp_dir()).
void _launch_updater_bat(const std::filesystem::path& new_exe,
                         const std::filesystem::path& current_exe);

}  // namespace updater
