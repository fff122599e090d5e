// What verification needs to know of a downloaded file: its size and its MD5, SHA-256 and
// BLAKE2b-512 digests.
#pragma once

#include "minisign.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace updater {

struct FileFacts {
  std::uint64_t size = 0;
  std::string md5;     // lower-case hex
  std::string sha256;  // lower-case hex
  minisign::Blake2b512 blake2b{};
};

// Reads the file in blocks of 65536 bytes. The three digests are computed at the same time,
// each on its own thread from its own read of the file (just written, so in the page cache):
// one after another they took about 0.85 s for 256 MiB, side by side as long as the slowest,
// MD5, alone (bench/updater). Nothing when the file cannot be read, or its size changed
// between the reads.
std::optional<FileFacts> read_file_facts(const std::filesystem::path& path);

}  // namespace updater
