// Digests through Windows' Cryptography API: Next Generation (bcrypt).
#include "digest.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace updater {
namespace {

// NTSTATUS is signed: success and informational codes are zero or above, while warnings and errors
// are negative.
bool ok(NTSTATUS status) { return status >= 0; }

}  // namespace

struct Digest::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ULONG size = 0;
  // The hash goes before the provider it was created from. The null checks cover a constructor
  // that throws halfway, because state_ is already built then and is still destroyed.
  ~State() {
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Digest::Digest(Kind kind) : state_(std::make_unique<State>()) {
  const wchar_t* name = kind == Kind::md5 ? BCRYPT_MD5_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
  // BCryptFinishHash needs the exact digest length: 16 bytes for MD5, 32 for SHA-256, which is
  // also the size of the buffer in finish().
  state_->size = kind == Kind::md5 ? 16 : 32;
  if (!ok(BCryptOpenAlgorithmProvider(&state_->algorithm, name, nullptr, 0)) ||
      !ok(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0)))
    throw std::runtime_error("the digest is not available");
}

Digest::~Digest() = default;

void Digest::update(const void* data, std::size_t size) {
  auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
  // A size of 0 makes no call. 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB.
  while (size > 0) {  // BCryptHashData takes at most 4 GB at once
    ULONG n = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (!ok(BCryptHashData(state_->hash, bytes, n, 0))) throw std::runtime_error("digest update failed");
    bytes += n;
    size -= n;
  }
}

std::string Digest::finish() {
  UCHAR digest[32];
  if (!ok(BCryptFinishHash(state_->hash, digest, state_->size, 0))) throw std::runtime_error("digest failed");
  return std::string(reinterpret_cast<const char*>(digest), state_->size);
}

}  // namespace updater
