// The file of a download in progress, shared by the download worker (which writes it) and the
// GUI thread (which deletes it when the main window goes while the download still runs).
#pragma once

#include "platform/temp_files.hpp"

#include <filesystem>
#include <mutex>

namespace updater {

class PartialDownload {
 public:
  explicit PartialDownload(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }

  // Creates the file afresh (platform::OutputFile::create). Throws std::system_error when it
  // cannot, or when the download has been discarded already.
  platform::OutputFile create();
  // Opens the file to add to what an interrupted attempt wrote (platform::OutputFile::append);
  // the same failures.
  platform::OutputFile append();
  // Deletes what was written, ignoring a failure, and allows no further create(); does nothing
  // once the file has been kept.
  void discard();
  // The file is complete and verified: from now on it outlives the download.
  void keep();

 private:
  std::mutex mutex_;
  const std::filesystem::path path_;
  bool discarded_ = false;
  bool kept_ = false;
};

}  // namespace updater
