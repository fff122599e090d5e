#pragma once
// Opening, replacing and appending to files for the text and object file operations
// (private to the library).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

namespace kitrel::kitrel::detail {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// ValueError for a path with a NUL character, which the system would cut the path at.
void check_path(const std::filesystem::path& path);

// Opens path with an fopen mode; filesystem_error when it cannot be opened.
File open_file(const std::filesystem::path& path, const char* mode);

// Makes bytes the whole content of path. They go to a temporary file in the same folder
// that then takes the place of path (a link is followed to the file it names), so that a
// failure (a full disk, a size limit) leaves an existing file as it was. An existing file
// keeps its permissions; a new one gets those of a file the process creates. A character
// device or a FIFO is written in place (nothing takes its place); a directory, a block
// device or a socket is refused with filesystem_error.
void replace_file(const std::filesystem::path& path, std::string_view bytes);

// Adds bytes at the end of path (created when missing). When they cannot all be written,
// the file is cut back to its old length, so it never ends in part of them.
// bytes begin with start_mark bytes that mark the start of a file (a byte order mark), left
// out when the file is not empty.
void append_file(const std::filesystem::path& path, std::string_view bytes, std::size_t start_mark = 0);

}  // namespace kitrel::kitrel::detail
