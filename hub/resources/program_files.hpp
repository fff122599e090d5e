// Where the running program finds the files it carries (BASE_DIR): the resource directory
// when the executable is packaged, else the executable's own directory.
#pragma once

#include <filesystem>

namespace hub::resources {

// The per-user root of the resource directories: "vorandel" in the user's cache directory.
std::filesystem::path resource_root();

struct ProgramFiles {
  std::filesystem::path base_dir;
  bool packaged = false;
};

// The files of `executable` (default: the running one), its payload unpacked under `root`
// (default: resource_root()) first when needed. Throws when a payload is there but cannot
// be read or unpacked.
ProgramFiles program_files(const std::filesystem::path& executable = {}, const std::filesystem::path& root = {});

}  // namespace hub::resources
