// Opening files by path with the C library.
#pragma once

#include <cstdio>
#include <filesystem>

namespace platform {

// std::fopen for a path: on Windows through the UTF-16 name (std::fopen would read a narrow
// name in the ANSI code page). `mode` as for std::fopen. nullptr on failure.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

}  // namespace platform
