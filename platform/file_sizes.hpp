// The sizes of the files in a directory tree, read with one listing per folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace platform {

// Regular files below `root` (symbolic links are not followed), by their path relative to
// it with parts separated by "/" (UTF-8), and their sizes in bytes. On Windows a folder's
// listing carries each file's size, where asking for each file by its path costs far more
// (a thousand files took several milliseconds); elsewhere each file is looked at from its
// folder's open descriptor. Folders that cannot be read are left out; nothing when `root`
// cannot be read at all.
std::unordered_map<std::string, std::uint64_t> file_sizes_below(const std::filesystem::path& root);

}  // namespace platform
