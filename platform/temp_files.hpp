// Temporary files that another account cannot redirect: they live in a folder that only this
// user can write, and are created without following links or reusing a file of someone else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// This user's private folder inside `parent` (by default temp_dir()): created on first use with
// access for this user only. An existing entry of that name is used only when it is a real
// folder (not a link) that this user owns and no one else may enter or write. Throws
// std::system_error otherwise, or when it cannot be created.
std::filesystem::path private_temp_dir(const std::filesystem::path& parent);
std::filesystem::path private_temp_dir();

// Random hexadecimal digits for a file or folder name that no other process picks at the same
// time (a backup beside a file, a folder being written).
std::string unique_suffix();

// A file opened for writing that this process created itself.
class OutputFile {
 public:
  // Creates `path` afresh: whatever entry had that name (a file, a link) is removed first, the
  // last component is never followed, and a file that appears in between is not opened.
  // Readable and writable by this user only. Meant for names inside private_temp_dir().
  // Throws std::system_error when it cannot.
  static OutputFile create(const std::filesystem::path& path);
  // Opens `path` for appending: an existing regular file of this user is appended to; a link,
  // or anything not owned by this user, is removed and the file created afresh. Throws
  // std::system_error when it cannot.
  static OutputFile append(const std::filesystem::path& path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all of `bytes`; false on a write error.
  bool write(std::string_view bytes);
  // Closes the file; false when the last writes could not be completed.
  bool close();

 private:
  explicit OutputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // the descriptor (POSIX) or HANDLE (Windows); -1 when closed
};

}  // namespace platform
