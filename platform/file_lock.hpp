// Advisory locks on a file that end with the process holding them, however it ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

class FileLock {
 public:
  enum class Kind { shared, exclusive };

  // Opens `path` (created when missing, this user's own) and locks it without waiting: any number
  // of shared locks at once, or one exclusive lock (flock; LockFileEx on Windows). Nothing when
  // another process holds a lock that excludes this one. The lock is on the file that has the
  // name now: one deleted meanwhile by remove_locked is never returned. Throws std::system_error
  // when the file cannot be opened or the file system keeps no locks.
  static std::optional<FileLock> try_lock(const std::filesystem::path& path, Kind kind);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();  // releases the lock

  // Deletes the locked file while this exclusive lock holds it, then releases it; false when the
  // file cannot be deleted.
  bool remove_locked(const std::filesystem::path& path) &&;

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  void release();
  std::intptr_t handle_;  // the descriptor (POSIX) or HANDLE (Windows); -1 when released
};

}  // namespace platform
