// What FileLock does the same way on every platform; the rest is in posix/ and windows/.
#include "platform/file_lock.hpp"

#include <utility>

namespace platform {

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

}  // namespace platform
