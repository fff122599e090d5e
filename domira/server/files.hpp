#pragma once
// Files served by the HTTP application: the static mount (kept inside its directory) and
// resources (any regular file by path). Only regular files are read; a directory, device or
// FIFO is never opened for reading, so a request cannot block the loop on one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace domira {

// A file descriptor that closes itself.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { int fd = fd_; fd_ = -1; return fd; }

private:
    int fd_ = -1;
};

// The content of the regular file at `file`; nothing for anything else or when it cannot
// be read.
std::optional<std::string> read_regular_file(const std::filesystem::path& file);

// The path below the static route, decoded segment by segment and joined with '/'; nothing
// when a segment is empty, ".", "..", malformed, or holds a separator once decoded (an
// encoded separator cannot make a new segment).
std::optional<std::string> static_relative_path(std::string_view raw_relative_path);

// The file that a path below the static route names, when it lies inside the directory,
// links followed.
std::optional<std::filesystem::path> static_file_path(const std::filesystem::path& directory,
                                                      std::string_view raw_relative_path);

// The static directory, opened once. Files are opened relative to it, with the kernel keeping
// every step of the lookup (links included) beneath it: one system call instead of resolving
// each component of both paths on every request. Where the kernel lacks that lookup, or a
// link is absolute, the file is checked by its resolved path instead, as static_file_path does.
class StaticDirectory {
public:
    explicit StaticDirectory(std::filesystem::path directory);

    // The content of the regular file that `relative` (from static_relative_path) names
    // inside the directory; nothing otherwise.
    std::optional<std::string> read(const std::string& relative);

private:
    std::filesystem::path directory_;
    FileDescriptor fd_;  // opened again on use while the directory is missing
};

}  // namespace domira
