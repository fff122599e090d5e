/*
 * Makes a per-user temporary folder and output files that do not write through links or into files
 * of other users. Creation removes the old name and then insists on making a new entry. Appending
 * keeps an existing file only after checking it both by name and by descriptor, and otherwise
 * creates one in the same way. Writing and closing report failure by their result, while the
 * earlier steps throw.
 */
#include "platform/temp_files.hpp"

#include "platform/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace platform {
namespace {

constexpr std::intptr_t CLOSED = -1;

[[noreturn]] void throw_errno(int err, const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(err, std::generic_category(), what + " " + path.string());
}

// Removes whatever entry has this name, ignoring its absence.
void remove_entry(const std::filesystem::path& path) {
  // unlink removes a link itself, not its target; a directory makes it fail and throw.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw_errno(errno, "cannot remove", path);
}

int open_new(const std::filesystem::path& path, int extra_flags) {
  // O_EXCL fails if the name has reappeared since its removal, even as a dangling link.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | extra_flags, 0600);
  if (fd < 0) throw_errno(errno, "cannot create", path);
  return fd;
}

}  // namespace

std::filesystem::path private_temp_dir(const std::filesystem::path& parent) {
  const uid_t me = ::geteuid();
  std::filesystem::path dir = parent / ("kestrine-" + std::to_string(me));
  // An existing entry is accepted for now and examined below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw_errno(errno, "cannot create", dir);
  // Whether made now or found: it must be our own real folder, closed to everyone else.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw_errno(errno == ELOOP || errno == ENOTDIR ? EEXIST : errno, "not a private folder:", dir);
  struct stat st {};
  int rc = ::fstat(fd, &st);
  // Saved because close may change errno.
  int err = errno;
  ::close(fd);
  if (rc != 0) throw_errno(err, "cannot examine", dir);
  // No group or other bit may be set: 0700 passes, while 0750 leaves 050 and is refused.
  if (st.st_uid != me || (st.st_mode & 077) != 0) throw_errno(EACCES, "not a private folder:", dir);
  return dir;
}

std::filesystem::path private_temp_dir() { return private_temp_dir(temp_dir()); }

OutputFile OutputFile::create(const std::filesystem::path& path) {
  remove_entry(path);
  return OutputFile(open_new(path, O_TRUNC));
}

OutputFile OutputFile::append(const std::filesystem::path& path) {
  // Only a plain file of ours with no other name is appended to; anything else is replaced
  // without being opened.
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) == 0 && S_ISREG(seen.st_mode) && seen.st_uid == ::geteuid() &&
      seen.st_nlink == 1) {
    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name since lstat.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat opened {};
    // Matching device and inode numbers show that the file opened is the one examined.
    if (fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino)
      return OutputFile(fd);
    if (fd >= 0) ::close(fd);
  }
  remove_entry(path);
  return OutputFile(open_new(path, O_APPEND));
}

bool OutputFile::write(std::string_view bytes) {
  if (handle_ == CLOSED) return false;
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may accept only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool OutputFile::close() {
  if (handle_ == CLOSED) return true;
  // The handle is marked closed before the call, so a second close returns true without touching a
  // descriptor number that may have been reused.
  int fd = static_cast<int>(std::exchange(handle_, CLOSED));
  return ::close(fd) == 0;
}

}  // namespace platform
