// Repair of a resource directory against the payload's own digests, for a start that failed
// although the directory looked whole (its files' sizes are right, their bytes need not be).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "hub/resources/payload.hpp"

namespace hub::resources {

// The SHA-256 of the file's content as 64 lower-case hex digits; nothing when it cannot be read.
std::string file_digest(const std::filesystem::path& file);

// Writes again every member of `payload` whose file in `dir` is missing or differs from its
// digest, and the stamp; returns the names of the members written. A file in use (a loaded
// library on Windows) is moved aside first. Throws std::filesystem::filesystem_error, naming the
// file, when one cannot be written: every file is tried once.
std::vector<std::string> repair_resource_dir(const Payload& payload, const std::filesystem::path& dir);

}  // namespace hub::resources
