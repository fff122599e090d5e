#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace platform {

std::optional<FileLock> FileLock::try_lock(const std::filesystem::path& path, Kind kind) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
  FileLock lock(fd);
  if (::flock(fd, (kind == Kind::shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "cannot lock " + path.string());
  }
  // A remover may have deleted the name between the open and the lock: the lock is worth
  // something only on the file that still has it.
  struct stat named{}, held{};
  if (::stat(path.c_str(), &named) != 0 || ::fstat(fd, &held) != 0 || named.st_ino != held.st_ino ||
      named.st_dev != held.st_dev)
    return std::nullopt;
  return lock;
}

void FileLock::release() {
  if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

bool FileLock::remove_locked(const std::filesystem::path& path) && {
  const bool removed = ::unlink(path.c_str()) == 0;
  release();
  return removed;
}

}  // namespace platform
