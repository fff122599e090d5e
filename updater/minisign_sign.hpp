// Signing in minisign's format (minisign.hpp), for the publisher's tools and the tests; the
// program itself only verifies. A secret key file is minisign's:
//
//   untrusted comment: <anything>
//   base64("Ed" | KDF "Sc" or two zero bytes | "B2" | salt (32) | opslimit (8) | memlimit (8) |
//          key id (8) | Ed25519 secret key (64) | BLAKE2b-256 check (32))
//
// With the KDF "Sc" the last 104 bytes are encrypted: XORed with scrypt(password, salt).
#pragma once

#include "minisign.hpp"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace updater::minisign {

struct SecretKey {
  KeyId id{};
  std::array<unsigned char, 64> key{};  // libsodium's form: seed, then the public key
  SecretKey() = default;
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey();  // wipes the key
  PublicKey public_key() const;
};

struct KeyError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads a secret key file's text. `password` is asked only for an encrypted key. Throws
// KeyError for a text that is not a key, a wrong password or a damaged key.
SecretKey read_secret_key(std::string_view text, const std::function<std::string()>& password);

// A new key pair (for tests and for making a throwaway key).
SecretKey generate_key();

// The BLAKE2b-512 digest of `bytes`.
Blake2b512 blake2b512(std::string_view bytes);

// A signature file's text for a file with the digest `file_digest`, its trusted comment
// `trusted_comment` (one line).
std::string sign(const SecretKey& key, const Blake2b512& file_digest, std::string_view trusted_comment);

// A public key file's text: the comment line and the base64 key.
std::string public_key_file(const PublicKey& key);

}  // namespace updater::minisign
