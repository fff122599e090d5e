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
// for 256 MiB one after another took 1.04 s, side by side 0.45-0.49 s, about MD5's time alone
// (updater_download_bench --check). Nothing when the file cannot be read, or its size changed
// between the reads.
std::optional<FileFacts> read_file_facts(const std::filesystem::path& path);

}  // namespace updater
