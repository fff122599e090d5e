// The resource directory of the packaged program: its payload unpacked into a per-user
// directory named by the build, "<root>/<build id>".
//
// A start that finds the directory whole uses it as it is; checking costs a read of its
// stamp and a look at each member's size. Otherwise the payload is written into a fresh
// "<build id>.tmp-<random>" beside it, stamped last, and renamed into place: two starts at
// once each write their own and the second rename loses to the first, and a start that
// crashes halfway leaves only a temporary directory. A directory that is there but not whole
// (cut short, a member missing or of the wrong size, stamped by another payload) is moved
// aside and replaced. The start that unpacks removes what other builds left in the root,
// except the directories of builds that are running: each running program holds a shared
// lock on its directory's IN_USE_FILE for as long as it runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "hub/resources/payload.hpp"
#include "platform/file_lock.hpp"

namespace hub::resources {

// The file in a resource directory that names the payload it holds, written last.
inline constexpr const char* STAMP_FILE = ".payload-index";
// The file in a resource directory that each program running from it holds locked.
inline constexpr const char* IN_USE_FILE = ".in-use";
// The file in a resource directory that a start of the launcher writes before it loads the
// libraries and modules there and removes once they are loaded: one left behind tells the next
// start that the last one ended in between (a crash inside a damaged library).
inline constexpr const char* STARTING_FILE = ".starting";
// A temporary directory younger than this may still be written by a start of its own.
inline constexpr auto ABANDONED_AFTER = std::chrono::hours(1);

struct ResourceDir {
  std::filesystem::path path;
  bool unpacked = false;  // this call wrote it
  // Marks the directory as in use while it lives; nothing when the lock could not be had.
  std::optional<platform::FileLock> in_use;
};

// The resource directory of `payload` under `root` (created when missing), unpacked first
// when it is not there whole, and marked in use. Throws std::filesystem::filesystem_error or
// PayloadError when it can be neither found whole nor written.
ResourceDir ensure_resource_dir(const Payload& payload, const std::filesystem::path& root);

// Whether `dir` holds every member of `payload` at its size and the stamp of `payload`.
bool is_whole(const std::filesystem::path& dir, const Payload& payload);

// Writes `member` of `payload` into `file`, replacing what is there. Throws
// std::filesystem::filesystem_error or PayloadError when it cannot.
void write_member(const Payload& payload, const Member& member, const std::filesystem::path& file);

// Writes the stamp of `payload` into `dir`: the last file of an unpacking. Throws
// std::filesystem::filesystem_error when it cannot.
void write_stamp(const Payload& payload, const std::filesystem::path& dir);

// Removes from `root` every entry but the directory of `keep_build_id`, directories in use
// and temporary directories younger than ABANDONED_AFTER. Entries that cannot be removed stay.
void remove_other_builds(const std::filesystem::path& root, const std::string& keep_build_id);

}  // namespace hub::resources
