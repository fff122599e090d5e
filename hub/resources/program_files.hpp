// Where the running program finds the files it carries (BASE_DIR): the resource directory
// when the executable is packaged, else the executable's own directory.
#pragma once

#include <filesystem>
#include <optional>

#include "hub/resources/payload.hpp"
#include "platform/file_lock.hpp"

namespace hub::resources {

// The per-user root of the resource directories: "vorandel" in the user's cache directory.
std::filesystem::path resource_root();

struct ProgramFiles {
  std::filesystem::path base_dir;
  bool packaged = false;
  std::optional<Payload> payload;             // what a packaged executable carries
  std::optional<platform::FileLock> in_use;   // base_dir marked in use while this lives
};

// The files of `executable` (default: the running one), its payload unpacked under `root`
// (default: resource_root()) first when needed. Throws when a payload is there but cannot
// be read or unpacked.
ProgramFiles program_files(const std::filesystem::path& executable = {}, const std::filesystem::path& root = {});

}  // namespace hub::resources
