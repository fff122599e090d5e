#include "hub/resources/resource_dir.hpp"

#include "hub/resources/remove_tree.hpp"
#include "hub/resources/repair.hpp"
#include "platform/file_sizes.hpp"
#include "platform/temp_files.hpp"

#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

namespace hub::resources {
namespace fs = std::filesystem;
namespace {

// Rounds of finding the directory whole and locking it before a start gives up the lock: a
// removal by another build's start takes the directory's lock for as long as it works.
constexpr int LOCK_ROUNDS = 50;
constexpr auto LOCK_PAUSE = std::chrono::milliseconds(100);

std::string read_small_file(const fs::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  std::string text(limit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

void write_members(const Payload& payload, const fs::path& dir) {
  fs::create_directory(dir);
  for (const Member& member : payload.members()) write_member(payload, member, dir / fs::path(member.name));
  // The stamp goes last: a directory with it has every member.
  write_stamp(payload, dir);
}

// Whether a program of this build runs from `dir` now. A folder that takes no lock (one that
// cannot be written) has no program marked in it: replacing it is what can mend it.
bool in_use(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return false;
  try {
    return !platform::FileLock::try_lock(dir / IN_USE_FILE, platform::FileLock::Kind::exclusive);
  } catch (const std::system_error&) {
    return false;
  }
}

// Moves `dir` out of the way and removes it; what cannot be removed now goes later with the
// other builds' leftovers.
void discard(const fs::path& dir) {
  std::error_code ec;
  fs::path aside = dir;
  aside += ".old-" + platform::unique_suffix();
  fs::rename(dir, aside, ec);
  remove_tree(ec ? dir : aside);
}

// Puts the payload's directory in place under `root`; whether this call wrote it.
bool put_in_place(const Payload& payload, const fs::path& root, const fs::path& dir) {
  if (is_whole(dir, payload)) return false;
  // A program of this build runs from it: mend it in place rather than take it away.
  if (in_use(dir)) {
    repair_resource_dir(payload, dir);
    return true;
  }
  // What lands here is code the program runs: only its user may write there.
  if (fs::create_directories(root)) fs::permissions(root, fs::perms::owner_all);
  fs::path temporary = root / (payload.build_id() + ".tmp-" + platform::unique_suffix());
  try {
    write_members(payload, temporary);
  } catch (...) {
    remove_tree(temporary);
    throw;
  }
  // Rename into place. A directory already there is either another start's whole one (use
  // it) or one that is not whole (replace it); a few rounds settle a race between starts.
  for (int round = 0;; ++round) {
    std::error_code ec;
    fs::rename(temporary, dir, ec);
    if (!ec) return true;
    if (is_whole(dir, payload) || round == 3) {
      remove_tree(temporary);
      if (is_whole(dir, payload)) return false;
      throw fs::filesystem_error("cannot put the resource directory in place", temporary, dir, ec);
    }
    discard(dir);
  }
}

}  // namespace

void write_member(const Payload& payload, const Member& member, const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw fs::filesystem_error("cannot write", file, std::make_error_code(std::errc::permission_denied));
  payload.copy(member, out);
  out.close();
  if (!out) throw fs::filesystem_error("cannot write", file, std::make_error_code(std::errc::io_error));
}

void write_stamp(const Payload& payload, const fs::path& dir) {
  std::ofstream stamp(dir / STAMP_FILE, std::ios::binary | std::ios::trunc);
  stamp << payload.build_id() << '\n' << payload.index();
  stamp.close();
  if (!stamp) throw fs::filesystem_error("cannot write", dir / STAMP_FILE, std::make_error_code(std::errc::permission_denied));
}

bool is_whole(const fs::path& dir, const Payload& payload) {
  const std::string expected = payload.build_id() + '\n' + payload.index();
  if (read_small_file(dir / STAMP_FILE, expected.size()) != expected) return false;
  const auto sizes = platform::file_sizes_below(dir);
  for (const Member& member : payload.members()) {
    auto found = sizes.find(member.name);
    if (found == sizes.end() || found->second != member.size) return false;
  }
  return true;
}

ResourceDir ensure_resource_dir(const Payload& payload, const fs::path& root) {
  const fs::path dir = root / payload.build_id();
  bool unpacked = false;
  // Locked, then found whole: from then on no other start removes it. Another build's start
  // that removes it holds the lock exclusively while it works, so a start that finds it so
  // waits for it to end.
  for (int round = 0; round < LOCK_ROUNDS; ++round) {
    std::optional<platform::FileLock> lock;
    bool lockable = true;
    try {
      lock = platform::FileLock::try_lock(dir / IN_USE_FILE, platform::FileLock::Kind::shared);
    } catch (const std::system_error&) {
      lockable = false;  // no directory yet, or one that takes no lock (not writable)
    }
    if (lock && is_whole(dir, payload)) {
      if (unpacked) remove_other_builds(root, payload.build_id());
      return {dir, unpacked, std::move(lock)};
    }
    if (!lockable && is_whole(dir, payload)) return {dir, unpacked, std::nullopt};  // used unmarked
    if (lockable && !lock) {
      std::this_thread::sleep_for(LOCK_PAUSE);  // a removal at work
      continue;
    }
    lock.reset();
    unpacked = put_in_place(payload, root, dir) || unpacked;
  }
  throw fs::filesystem_error("the resource directory keeps being removed", dir,
                             std::make_error_code(std::errc::device_or_resource_busy));
}

void remove_other_builds(const fs::path& root, const std::string& keep_build_id) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    const std::string name = entry.filename().string();
    if (name == keep_build_id) continue;
    if (name.find(".tmp-") != std::string::npos) {
      std::error_code age_ec;
      auto written = fs::last_write_time(entry, age_ec);
      if (age_ec || now - written < ABANDONED_AFTER) continue;
    }
    std::error_code type_ec;
    if (!fs::is_directory(fs::symlink_status(entry, type_ec))) {
      remove_tree(entry);
      continue;
    }
    // A running program holds its directory's lock: then the exclusive one cannot be had.
    // Held while the removal works, so that a start of that build waits for it to end.
    std::optional<platform::FileLock> lock;
    try {
      lock = platform::FileLock::try_lock(entry / IN_USE_FILE, platform::FileLock::Kind::exclusive);
    } catch (const std::system_error&) {
      continue;  // not even a lock can be written there: neither can the removal
    }
    if (!lock) continue;
    std::vector<fs::path> inside;
    for (fs::directory_iterator in(entry, type_ec), in_end; !type_ec && in != in_end; in.increment(type_ec))
      if (in->path().filename() != IN_USE_FILE) inside.push_back(in->path());
    bool emptied = !type_ec;
    for (const fs::path& p : inside)
      if (remove_tree(p)) {
        emptied = false;
        break;
      }
    if (emptied && std::move(*lock).remove_locked(entry / IN_USE_FILE)) remove_tree(entry);
  }
}

}  // namespace hub::resources
