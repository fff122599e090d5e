// The replacement script that swaps the executable after the program has ended: a batch file
// run by cmd.exe on Windows, a POSIX shell script elsewhere. Both wait 3 s, move the new
// executable over the current one (retrying each second, at most MOVE_ATTEMPTS times), start
// it, log each step to the update log, and delete themselves.
#pragma once

#include <filesystem>
#include <string>

namespace updater {

inline constexpr const char* SCRIPT_NAME = "kestrine_updater.bat";
inline constexpr const char* POSIX_SCRIPT_NAME = "kestrine_updater.sh";
inline constexpr const char* LOG_NAME = "kestrine_update.log";
// Attempts to move before giving up and starting the old executable again.
inline constexpr int MOVE_ATTEMPTS = 60;

// The batch file's bytes: UTF-8 byte-order mark, CRLF after every line, "%" in the paths
// doubled so that cmd.exe keeps it literal.
std::string batch_script(const std::string& log, const std::string& new_exe,
                         const std::string& current_exe, int attempts = MOVE_ATTEMPTS);

// The POSIX shell script's text for the same steps; `self` is the script's own path.
std::string posix_script(const std::string& log, const std::string& new_exe,
                         const std::string& current_exe, const std::string& self,
                        int attempts = MOVE_ATTEMPTS);

// Writes the script for this platform into `temp_dir` (SCRIPT_NAME on Windows,
// POSIX_SCRIPT_NAME elsewhere) and returns its path. Throws std::runtime_error when it cannot.
std::filesystem::path write_replacement_script(const std::filesystem::path& new_exe,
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
