#include "platform/file_lock.hpp"

#include <windows.h>

#include <system_error>
#include <utility>

#include "platform/text.hpp"

namespace platform {

std::optional<FileLock> FileLock::try_lock(const std::filesystem::path& path, Kind kind) {
  // Without FILE_SHARE_DELETE: the name cannot be deleted while any holder has it open, so a
  // lock never outlives its file's name.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return std::nullopt;  // a remover is deleting it
    throw std::system_error(static_cast<int>(error), std::system_category(), "cannot open " + path_utf8(path));
  }
  FileLock lock(reinterpret_cast<std::intptr_t>(file));
  OVERLAPPED at{};
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (kind == Kind::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (!LockFileEx(file, flags, 0, 1, 0, &at)) {
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return std::nullopt;
    throw std::system_error(static_cast<int>(error), std::system_category(), "cannot lock " + path_utf8(path));
  }
  return lock;
}

void FileLock::release() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
}

bool FileLock::remove_locked(const std::filesystem::path& path) && {
  // The handle lacks FILE_SHARE_DELETE, so the name goes once it is closed; another process
  // that opened it meanwhile makes the deletion fail, and keeps its lock.
  release();
  return DeleteFileW(path.c_str()) != 0;
}

}  // namespace platform
