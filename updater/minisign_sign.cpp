/*
 * Reads or makes a secret key, and writes signature and public key files in the form that
 * minisign.cpp parses. read_secret_key decodes the base64 line, undoes the scrypt encryption if
 * there is one, and tests the result before returning it. sign expects a digest computed
 * beforehand, as blake2b512 does for bytes in memory, and signs twice: first the digest, then that
 * signature joined with the comment.
 */
#include "minisign_sign.hpp"

#include <sodium.h>

#include <cstring>

namespace updater::minisign {
namespace {

constexpr std::size_t SECRET_KEY_BYTES = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;
constexpr std::size_t ENCRYPTED_BYTES = 8 + 64 + 32;
// A key file asking scrypt for more than this is refused rather than obeyed.
constexpr unsigned long long MAX_KDF_MEMORY = 4ull << 30;

std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  // Starts at the highest byte, so 00 01 00 00 00 00 00 00 gives 256 whatever the machine's own
  // byte order.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The check over the algorithm, the key id and the secret key.
std::array<unsigned char, 32> key_check(const unsigned char* id, const unsigned char* secret) {
  std::array<unsigned char, 32> out{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, out.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("Ed"), 2);
  crypto_generichash_update(&state, id, 8);
  crypto_generichash_update(&state, secret, 64);
  crypto_generichash_final(&state, out.data(), out.size());
  return out;
}

}  // namespace

// Keys can be copied, and each copy wipes its own bytes when it is destroyed.
SecretKey::~SecretKey() { sodium_memzero(key.data(), key.size()); }

PublicKey SecretKey::public_key() const {
  PublicKey pub;
  pub.id = id;
  crypto_sign_ed25519_sk_to_pk(pub.key.data(), key.data());
  return pub;
}

SecretKey read_secret_key(std::string_view text, const std::function<std::string()>& password) {
  ensure_sodium();
  // Takes the first line that is neither blank nor a comment and ignores what follows. Without
  // one, `line` stays empty and the size test below refuses it.
  std::string_view line;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    std::string_view l = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (l.ends_with('\r')) l.remove_suffix(1);
    if (!l.empty() && !l.starts_with("untrusted comment: ")) {
      line = l;
      break;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  auto decoded = base64_decode(line);
  if (!decoded || decoded->size() != SECRET_KEY_BYTES || decoded->compare(0, 2, "Ed") != 0 ||
      decoded->compare(4, 2, "B2") != 0)
    throw KeyError("not a minisign secret key");
  auto* bytes = reinterpret_cast<unsigned char*>(decoded->data());
  // Byte 54, after 6 tag bytes, 32 of salt and 16 of limits; the remaining 104 end exactly at 158.
  // It points into `decoded`, which is decrypted in place.
  unsigned char* sealed = bytes + 6 + 32 + 16;
  if (decoded->compare(2, 2, "Sc") == 0) {
    const unsigned char* salt = bytes + 6;
    const std::uint64_t opslimit = load_le64(bytes + 38), memlimit = load_le64(bytes + 46);
    // The limits come from the key file itself, so they are tested before the password is asked
    // for and before scrypt allocates anything.
    if (memlimit > MAX_KDF_MEMORY) throw KeyError("the key's scrypt settings ask for too much memory");
    std::string pass = password();
    unsigned char stream[ENCRYPTED_BYTES];
    int rc = crypto_pwhash_scryptsalsa208sha256(stream, sizeof stream, pass.data(), pass.size(), salt,
                                                opslimit, static_cast<std::size_t>(memlimit));
    // Wiped before `rc` is looked at, so the failing path erases the password too.
    sodium_memzero(pass.data(), pass.size());
    if (rc != 0) throw KeyError("scrypt failed (not enough memory?)");
    // XOR with the same stream undoes the encryption. A wrong password raises no error here; it
    // yields noise, which the tests below catch.
    for (std::size_t i = 0; i < ENCRYPTED_BYTES; ++i) sealed[i] ^= stream[i];
    sodium_memzero(stream, sizeof stream);
  } else if (bytes[2] != 0 || bytes[3] != 0) {
    throw KeyError("the secret key is encrypted in an unknown way");
  }
  SecretKey key;
  std::memcpy(key.id.data(), sealed, 8);
  std::memcpy(key.key.data(), sealed + 8, 64);
  // minisign leaves the check of an unencrypted key zero; then the key's public half, made
  // again from its seed, is the check.
  static const unsigned char zeros[32] = {};
  const auto check = key_check(sealed, sealed + 8);
  bool intact = sodium_memcmp(sealed + 72, zeros, sizeof zeros) == 0 ||
                sodium_memcmp(check.data(), sealed + 72, check.size()) == 0;
  unsigned char pub[crypto_sign_PUBLICKEYBYTES], again[crypto_sign_SECRETKEYBYTES];
  // The seed is the first 32 bytes of the key. Comparing all 64 bytes of the rebuilt pair also
  // catches a public half that does not belong to the seed.
  crypto_sign_seed_keypair(pub, again, key.key.data());
  intact = intact && sodium_memcmp(again, key.key.data(), sizeof again) == 0;
  sodium_memzero(again, sizeof again);
  // Comes before the throw, so the decoded text is cleared whether or not the key is accepted;
  // `key` wipes itself.
  sodium_memzero(decoded->data(), decoded->size());
  if (!intact) throw KeyError("wrong password, or a damaged secret key");
  return key;
}

SecretKey generate_key() {
  ensure_sodium();
  SecretKey key;
  unsigned char pub[crypto_sign_PUBLICKEYBYTES];
  // `pub` can be dropped, since the last 32 bytes of the secret key hold the same value. The id is
  // random and not derived from the key.
  crypto_sign_keypair(pub, key.key.data());
  randombytes_buf(key.id.data(), key.id.size());
  return key;
}

Blake2b512 blake2b512(std::string_view bytes) {
  ensure_sodium();
  Blake2b512 out{};
  crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     nullptr, 0);
  return out;
}

std::string sign(const SecretKey& key, const Blake2b512& file_digest, std::string_view trusted_comment) {
  ensure_sodium();
  // A line break inside would give parse_signature more than four lines, and a trailing "\r" would
  // be stripped on reading, so the signed text would no longer match.
  if (trusted_comment.find_first_of("\r\n") != std::string_view::npos)
    throw std::invalid_argument("a trusted comment is one line");
  unsigned char sig[64];
  crypto_sign_detached(sig, nullptr, file_digest.data(), file_digest.size(), key.key.data());
  // Tag, id and signature make 2 + 8 + 64 = 74 bytes, which become 100 base64 characters.
  std::string sig_line = "ED";
  sig_line.append(reinterpret_cast<const char*>(key.id.data()), key.id.size());
  sig_line.append(reinterpret_cast<const char*>(sig), sizeof sig);
  std::string signed_comment(reinterpret_cast<const char*>(sig), sizeof sig);
  signed_comment += trusted_comment;
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                       signed_comment.size(), key.key.data());
  return "untrusted comment: signature from vorandel secret key\n" + base64_encode(sig_line) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         base64_encode(std::string_view(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
}

std::string public_key_file(const PublicKey& key) {
  // The tag is "Ed" here although signatures carry "ED"; decode_public_key accepts no other. The
  // 42 bytes become 56 characters.
  std::string bytes = "Ed";
  bytes.append(reinterpret_cast<const char*>(key.id.data()), key.id.size());
  bytes.append(reinterpret_cast<const char*>(key.key.data()), key.key.size());
  return "untrusted comment: minisign public key " + key_id_text(key.id) + "\n" + base64_encode(bytes) + "\n";
}

}  // namespace updater::minisign
