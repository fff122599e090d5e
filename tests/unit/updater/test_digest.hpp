// MD5 and SHA-256 of test data as lower-case hex, the forms the version service and the
// release statement publish.
#pragma once

#include <openssl/evp.h>

#include <cstdio>
#include <string>

inline std::string hex_digest(const std::string& data, const EVP_MD* kind) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), d, &len, kind, nullptr);
  std::string out;
  char buf[3];
  for (unsigned i = 0; i < len; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", d[i]);
    out += buf;
  }
  return out;
}

inline std::string md5_hex(const std::string& data) { return hex_digest(data, EVP_md5()); }
inline std::string sha256_hex(const std::string& data) { return hex_digest(data, EVP_sha256()); }
