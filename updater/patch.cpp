/*
 * Picks the patch that fits the installed file and rebuilds the new file from the two. patch_for
 * selects an entry by the base file's SHA-256; once that patch is on disk, apply_patch
 * decompresses it in memory with the old file as zstd's prefix and only then creates the output.
 * An empty optional means "no patch" from patch_for but success from apply_patch, whose text is
 * the reason for a failure.
 */
#include "patch.hpp"

#include "console.hpp"

#include <zstd.h>

#include <fstream>
#include <memory>
#include <system_error>

namespace updater {
namespace {

std::optional<std::string> read_whole(const std::filesystem::path& p, std::uint64_t max_bytes) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(p, ec);
  // The limit is applied before the buffer is allocated. A file that shrinks after this point
  // makes the read below fail, so no half-filled buffer is returned.
  if (ec || size > max_bytes) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  return bytes;
}

bool lower_hex(const std::string& s, std::size_t n) {
  return s.size() == n && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

struct DctxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

}  // namespace

std::optional<PatchOffer> patch_for(const boost::json::value& patches, const std::string& base_sha256) {
  if (!patches.is_array()) return std::nullopt;
  // The first usable entry wins. A malformed one is skipped and does not end the search, so a
  // later entry for the same base can still be taken.
  for (const auto& entry : patches.get_array()) {
    const auto* o = entry.if_object();
    if (!o) continue;
    const auto *base = o->if_contains("base_sha256"), *url = o->if_contains("download_url"),
               *size = o->if_contains("size"), *md5 = o->if_contains("md5");
    if (!base || !base->is_string() || !url || !url->is_string() || !size || !md5 || !md5->is_string()) continue;
    if (std::string(base->get_string()) != base_sha256) continue;
    // Boost.JSON stores a parsed number such as 5000 as int64 and uses uint64 only for values
    // beyond that range, so both kinds are accepted; negative numbers and fractions are not.
    if (!size->is_uint64() && !(size->is_int64() && size->get_int64() >= 0)) continue;
    const std::string digest(md5->get_string());
    if (!lower_hex(digest, 32)) continue;
    return PatchOffer{std::string(url->get_string()), size->to_number<std::uint64_t>(), digest};
  }
  return std::nullopt;
}

std::optional<std::string> apply_patch(const std::filesystem::path& base, const std::filesystem::path& patch,
                                       PartialDownload& out, std::uint64_t max_bytes) {
  auto old_bytes = read_whole(base, max_bytes);
  if (!old_bytes) return "无法读取本程序的文件 " + path_text(base);
  auto patch_bytes = read_whole(patch, max_bytes);
  if (!patch_bytes) return "无法读取补丁";
  // The size is the one declared in the frame header. It sets the allocation of `result`, so it
  // must be known and within `max_bytes` before anything is decompressed.
  const unsigned long long size = ZSTD_getFrameContentSize(patch_bytes->data(), patch_bytes->size());
  if (size == ZSTD_CONTENTSIZE_ERROR) return "补丁不是 zstd 数据";
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size > max_bytes) return "补丁没有给出可接受的结果大小";
  std::unique_ptr<ZSTD_DCtx, DctxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return "zstd 无法开始";
  // The whole result is written at once, so no window buffer is allocated whatever the
  // frame's window: the earlier file is the window's start.
  ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound);
  // zstd keeps a reference to the prefix and does not copy it, so `old_bytes` must stay alive and
  // unchanged until decompression ends. The prefix serves one frame only.
  if (ZSTD_isError(ZSTD_DCtx_refPrefix(dctx.get(), old_bytes->data(), old_bytes->size()))) return "zstd 无法使用本程序的文件";
  std::string result(static_cast<std::size_t>(size), '\0');
  const std::size_t made =
      ZSTD_decompressDCtx(dctx.get(), result.data(), result.size(), patch_bytes->data(), patch_bytes->size());
  if (ZSTD_isError(made)) return std::string("补丁无法应用（") + ZSTD_getErrorName(made) + "）";
  if (made != size) return "补丁的结果短于它给出的大小";
  try {
    // Reached only with the complete result in memory, so a patch that fails to decode never
    // creates the output file.
    platform::OutputFile file = out.create();
    if (!file.write(result) || !file.close()) return "写入文件失败 " + path_text(out.path());
  } catch (const std::system_error& e) {
    return "无法创建文件 " + path_text(out.path()) + "（" + e.code().message() + "）";
  }
  return std::nullopt;
}

}  // namespace updater
