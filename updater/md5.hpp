// MD5 digests, from the platform's own cryptography: OpenSSL on Linux, CNG (bcrypt) on Windows.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace updater {

// A digest computed piece by piece.
class Md5 {
 public:
  // Throws std::runtime_error when the platform offers no MD5.
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void update(const void* data, std::size_t size);
  // The 16 bytes of the digest of everything given to update; call once.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The MD5 digest of the file's bytes as 32 lower-case hexadecimal digits; empty when the file
// cannot be read.
std::string file_md5_hex(const std::filesystem::path& path);

}  // namespace updater
