#pragma once
// Files served by the HTTP application: the static mount (kept inside its directory) and
// resources (regular files by absolute path, optionally only beneath chosen folders). Only
// regular files are read; a directory, device or FIFO is never opened for reading, so a
// request cannot block the loop on one; and no file of a pseudo file system (/proc, /sys and
// the like) is served: those describe the process and the machine (/proc/self/environ holds
// the secret key of the session cookies).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A regular file opened for reading, with its size when it was opened.
struct OpenFile {
    FileDescriptor fd;
    std::uint64_t size = 0;
};

// Opens the regular file at `file`; nothing for anything else, for a file of a pseudo file
// system, or when it cannot be opened.
std::optional<OpenFile> open_regular_file(const std::filesystem::path& file);

// The content of an opened file, up to the size it had when opened (a file that grows
// meanwhile is cut there, so the content agrees with a length announced before).
std::optional<std::string> read_whole(const OpenFile& file);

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

    // The regular file that `relative` (from static_relative_path) names inside the
    // directory, opened; nothing otherwise.
    std::optional<OpenFile> open(const std::string& relative);
    // Its content.
    std::optional<std::string> read(const std::string& relative);

private:
    std::filesystem::path directory_;
    FileDescriptor fd_;  // opened again on use while the directory is missing
};

// The files that "/resource" serves by absolute path. Without folders, any regular file of
// the file system that the process may read (pseudo file systems excepted); with folders,
// only files beneath one of them, links followed and kept beneath.
class ResourceFiles {
public:
    explicit ResourceFiles(std::vector<std::filesystem::path> folders = {});

    // The file at the absolute `path`, opened; nothing when it is not served.
    std::optional<OpenFile> open(const std::string& path);

private:
    std::vector<std::pair<std::filesystem::path, StaticDirectory>> folders_;
};

}  // namespace domira
