// Patched updates: the version reply may list patches ("patches"), each turning an earlier
// release file into the new one (zstd's patch mode: a frame whose window reaches back into the
// earlier file). A patch is never trusted for itself: its result is checked exactly like a
// downloaded file, and any failure of the patch path falls back to the whole file.
#pragma once

#include "partial_download.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace updater {

// One entry of "patches": {"base_sha256": hex, "download_url": ..., "size": N, "md5": hex}.
struct PatchOffer {
  std::string download_url;
  std::uint64_t size = 0;
  std::string md5;
};

// The entry of `patches` (the reply's field) that applies to a file whose SHA-256 is
// `base_sha256`; nothing when there is none (or the field is not a list of such entries).
std::optional<PatchOffer> patch_for(const boost::json::value& patches, const std::string& base_sha256);

// Writes into `out` what the patch file `patch` makes of the file `base`. Both are read whole
// (the patch at most `max_bytes`, the result's declared size at most `max_bytes`). Nothing when
// it worked; otherwise why not. Throws std::bad_alloc when the files do not fit in memory.
std::optional<std::string> apply_patch(const std::filesystem::path& base, const std::filesystem::path& patch,
                                       PartialDownload& out, std::uint64_t max_bytes);

}  // namespace updater
