// Digests through OpenSSL's EVP interface.
#include "digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace updater {

struct Digest::State {
  // The context may be null when allocation fails; the constructor tests for that before using it.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Digest::Digest(Kind kind) : state_(std::make_unique<State>()) {
  const EVP_MD* md = kind == Kind::md5 ? EVP_md5() : EVP_sha256();
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), md, nullptr) != 1)
    throw std::runtime_error("the digest is not available");
}

Digest::~Digest() = default;

void Digest::update(const void* data, std::size_t size) {
  // An empty piece succeeds without a call to OpenSSL, so `data` may be null when `size` is 0.
  if (size > 0 && EVP_DigestUpdate(state_->ctx.get(), data, size) != 1)
    throw std::runtime_error("digest update failed");
}

std::string Digest::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // OpenSSL sets `len` to the digest's real length, 16 or 32 here, and only that many raw bytes of
  // the larger buffer are returned.
  if (EVP_DigestFinal_ex(state_->ctx.get(), digest, &len) != 1) throw std::runtime_error("digest failed");
  return std::string(reinterpret_cast<const char*>(digest), len);
}

}  // namespace updater
