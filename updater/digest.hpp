// Message digests from the platform's own cryptography: OpenSSL on Linux, CNG (bcrypt) on
// Windows. MD5 checks the version reply's digest; SHA-256 the signed release statement's.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace updater {

// A digest computed piece by piece.
class Digest {
 public:
  enum class Kind { md5, sha256 };

  // Throws std::runtime_error when the platform does not offer `kind`.
  explicit Digest(Kind kind);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void update(const void* data, std::size_t size);
  // The digest's bytes (16 for MD5, 32 for SHA-256) of everything given to update; call once.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Bytes as lower-case hexadecimal digits.
std::string hex(std::string_view bytes);

// The digest of the file's bytes as lower-case hexadecimal digits; empty when the file cannot
// be read.
std::string file_digest_hex(const std::filesystem::path& path, Digest::Kind kind);
inline std::string file_md5_hex(const std::filesystem::path& path) { return file_digest_hex(path, Digest::Kind::md5); }

}  // namespace updater
