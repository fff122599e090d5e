/*
 * Computes a file's size and three digests by reading it three times in parallel, two reads on
 * their own threads and the MD5 one on the caller's. Each read runs through each_block, which
 * feeds one hash and counts the bytes. The counts are compared at the end, and any failed read,
 * exception or difference in size gives no facts.
 */
#include "file_facts.hpp"

#include "digest.hpp"

#include <sodium.h>

#include <fstream>
#include <functional>
#include <future>
#include <vector>

namespace updater {
namespace {

// Feeds every block of the file to `update`; the number of bytes read, or nothing.
std::optional<std::uint64_t> each_block(const std::filesystem::path& path,
                                        const std::function<void(const char*, std::size_t)>& update) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<char> block(65536);
  std::uint64_t size = 0;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    // Reaching the end also sets failbit, so only badbit counts as a read error. A file of 65636
    // bytes gives blocks of 65536 and 100; one of exactly 65536 gives a second, empty block.
    if (in.bad()) return std::nullopt;
    const auto n = static_cast<std::size_t>(in.gcount());
    update(block.data(), n);
    size += n;
  }
  return size;
}

struct Hashed {
  std::optional<std::uint64_t> size;
  std::string digest;
};

Hashed platform_digest(const std::filesystem::path& path, Digest::Kind kind) {
  Digest digest(kind);
  Hashed out;
  out.size = each_block(path, [&](const char* data, std::size_t n) { digest.update(data, n); });
  if (out.size) out.digest = hex(digest.finish());
  return out;
}

Hashed blake2b(const std::filesystem::path& path) {
  minisign::ensure_sodium();
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  Hashed out;
  out.size = each_block(path, [&](const char* data, std::size_t n) {
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(data), n);
  });
  // These are raw bytes, not hex, and are filled in even after a failed read, so `size` must be
  // tested before the digest is used.
  out.digest.resize(crypto_generichash_BYTES_MAX);
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(out.digest.data()), out.digest.size());
  return out;
}

}  // namespace

std::optional<FileFacts> read_file_facts(const std::filesystem::path& path) {
  try {
    auto sha256 = std::async(std::launch::async, platform_digest, path, Digest::Kind::sha256);
    auto b2 = std::async(std::launch::async, blake2b, path);
    Hashed md5 = platform_digest(path, Digest::Kind::md5);
    // get() rethrows what a worker threw, and the catch below turns it into an empty result.
    Hashed sha = sha256.get(), b = b2.get();
    if (!md5.size || !sha.size || !b.size || *md5.size != *sha.size || *md5.size != *b.size) return std::nullopt;
    FileFacts facts;
    facts.size = *md5.size;
    facts.md5 = std::move(md5.digest);
    facts.sha256 = std::move(sha.digest);
    std::copy(b.digest.begin(), b.digest.end(), facts.blake2b.begin());
    return facts;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace updater
