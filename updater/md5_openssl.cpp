// MD5 through OpenSSL's EVP interface.
#include "md5.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace updater {

struct Md5::State {
  // The context may be null after a failed allocation; the constructor tests for that before using
  // it.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Md5::Md5() : state_(std::make_unique<State>()) {
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available");
}

Md5::~Md5() = default;

void Md5::update(const void* data, std::size_t size) {
  // An empty block is skipped and is not an error, so the last, empty read of a file does no harm.
  if (size > 0 && EVP_DigestUpdate(state_->ctx.get(), data, size) != 1)
    throw std::runtime_error("MD5 update failed");
}

std::string Md5::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(state_->ctx.get(), digest, &len) != 1) throw std::runtime_error("MD5 failed");
  // OpenSSL sets len to the digest's real length, 16 for MD5; the buffer has room for its largest
  // digest.
  return std::string(reinterpret_cast<const char*>(digest), len);
}

}  // namespace updater
