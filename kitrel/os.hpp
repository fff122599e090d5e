#pragma once
// Directory helpers of the sub-namespace kitrel::os.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kitrel::os {

// Creates path and every missing directory above it. An existing directory is an error
// (file exists) only when exist_ok is false; an element that is a file is always an error.
void makedirs(const std::filesystem::path& path, bool exist_ok = true);

// The isfile filter: false, true, or a wanted extension such as ".txt" (compared in lower
// case; "" asks for files without an extension).
class FileFilter {
public:
    FileFilter(bool on = false) : on_(on) {}
    FileFilter(std::string extension) : on_(true), extension_(std::move(extension)) {}
    FileFilter(const char* extension) : FileFilter(std::string(extension)) {}
    bool on() const noexcept { return on_; }
    const std::optional<std::string>& extension() const noexcept { return extension_; }

private:
    bool on_;
    std::optional<std::string> extension_;
};

struct ListdirOptions {
    bool isdir = false;
    FileFilter isfile = false;
    bool join = false;
};

// Names of the entries of path (the current directory when absent), filtered and joined as
// the options ask. isdir with isfile is AssertionError
// "only one of argument \"isdir\" and \"isfile\" can be True".
std::vector<std::string> listdir(const std::filesystem::path& path, const ListdirOptions& options = {});
// The same for the current directory; names are returned unjoined even with join.
std::vector<std::string> listdir(const ListdirOptions& options = {});

}  // namespace kitrel::os
