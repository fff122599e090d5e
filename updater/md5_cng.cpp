// MD5 through Windows' Cryptography API: Next Generation (bcrypt).
#include "md5.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace updater {
namespace {

// Success and informational codes are not negative; warnings and errors are.
bool ok(NTSTATUS status) { return status >= 0; }

}  // namespace

struct Md5::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    // The hash object goes before the provider it was created from. Null handles are skipped, so
    // this also cleans up when the constructor throws halfway.
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Md5::Md5() : state_(std::make_unique<State>()) {
  if (!ok(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0)) ||
      !ok(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0)))
    throw std::runtime_error("MD5 is not available");
}

// Defined here because the unique_ptr needs the complete State to delete it.
Md5::~Md5() = default;

void Md5::update(const void* data, std::size_t size) {
  auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
  while (size > 0) {  // BCryptHashData takes at most 4 GB at once
    // At most 1 GiB per call, which fits a ULONG: 2.5 GiB takes three calls.
    ULONG n = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (!ok(BCryptHashData(state_->hash, bytes, n, 0))) throw std::runtime_error("MD5 update failed");
    bytes += n;
    size -= n;
  }
}

std::string Md5::finish() {
  UCHAR digest[16];
  if (!ok(BCryptFinishHash(state_->hash, digest, sizeof digest, 0))) throw std::runtime_error("MD5 failed");
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace updater
