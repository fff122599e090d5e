/*
 * Opens, deletes or keeps one download's file under a mutex. Of discard and keep, whichever comes
 * first wins and the other then does nothing.
 */
#include "partial_download.hpp"

#include <cerrno>
#include <system_error>

namespace updater {

platform::OutputFile PartialDownload::create() {
  std::lock_guard lock(mutex_);
  // Tested under the lock that discard takes, so the file cannot reappear after its deletion.
  if (discarded_) throw std::system_error(ECANCELED, std::generic_category(), "download abandoned");
  return platform::OutputFile::create(path_);
}

platform::OutputFile PartialDownload::append() {
  std::lock_guard lock(mutex_);
  if (discarded_) throw std::system_error(ECANCELED, std::generic_category(), "download abandoned");
  return platform::OutputFile::append(path_);
}

void PartialDownload::discard() {
  std::lock_guard lock(mutex_);
  if (kept_) return;
  discarded_ = true;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void PartialDownload::keep() {
  std::lock_guard lock(mutex_);
  if (!discarded_) kept_ = true;
}

}  // namespace updater
