// minisign's formats for Ed25519 public keys and signatures, and their verification
// (libsodium). A signature file holds a signature of the file's BLAKE2b-512 digest and a
// "trusted comment" whose own signature covers that signature and the comment's text:
//
//   untrusted comment: <anything>
//   base64("ED" | key id (8) | signature of BLAKE2b-512(file) (64))
//   trusted comment: <text>
//   base64(signature of (file signature | text) (64))
//
// A public key is base64("Ed" | key id (8) | Ed25519 key (32)), on the second line of a key
// file or alone. Only prehashed signatures ("ED", minisign's default) are accepted: the
// legacy form ("Ed") signs the whole file, which would have to be held in memory.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater::minisign {

using KeyId = std::array<unsigned char, 8>;
using Blake2b512 = std::array<unsigned char, 64>;

struct PublicKey {
  KeyId id{};
  std::array<unsigned char, 32> key{};
};

// Longest signature text accepted (minisign's trusted comments are far shorter).
inline constexpr std::size_t MAX_SIGNATURE_TEXT = 16384;

// A key written alone (its base64 text) or as a key file's text (a comment line first).
std::optional<PublicKey> parse_public_key(std::string_view text);

// One or more keys, one per line: key files' texts one after another, or bare base64 keys.
// Blank lines and "untrusted comment:" lines are skipped; any other line must be a key.
// Nothing, with `error` set, when a line is not a key.
std::optional<std::vector<PublicKey>> parse_public_keys(std::string_view text, std::string& error);

// The key id as minisign prints it: 16 upper-case hexadecimal digits of its little-endian value.
std::string key_id_text(const KeyId& id);

struct Signature {
  KeyId key_id{};
  std::array<unsigned char, 64> file_signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> comment_signature{};
};

// Reads a signature file's text (lines end in "\n" or "\r\n"; a final line end is optional).
// Nothing, with `error` set, when it is not one.
std::optional<Signature> parse_signature(std::string_view text, std::string& error);

// Both signatures of `sig` with `key`: the file's digest and the trusted comment.
enum class Verdict { valid, file_mismatch, comment_mismatch };
Verdict verify(const Signature& sig, const PublicKey& key, const Blake2b512& file_digest);

// The key of `keys` whose id the signature names, if any.
const PublicKey* find_key(const std::vector<PublicKey>& keys, const KeyId& id);

// Standard base64 (with padding); nothing when `text` is not exactly that.
std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

// Initialises libsodium once; throws std::runtime_error when it cannot.
void ensure_sodium();

}  // namespace updater::minisign
