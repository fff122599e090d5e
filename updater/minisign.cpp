/*
 * Turns minisign text into keys and signatures, and checks a signature against a file digest. Text
 * is cut into views over the caller's buffer, base64 lines are decoded, and fields are copied from
 * fixed offsets once length and algorithm tag have passed. A caller parses the signature, picks
 * the key with find_key and then calls verify; only a valid verdict vouches for the trusted
 * comment. Parse failures come back as an empty optional, whereas a libsodium that cannot start
 * throws.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace updater::minisign {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
constexpr std::size_t PUBLIC_KEY_BYTES = 2 + 8 + 32;
constexpr std::size_t SIGNATURE_BYTES = 2 + 8 + 64;

// The lines of `text`, each without its "\n" or "\r\n"; a final line end adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text` and must not outlive it. For example "a\r\n\nb\n" gives "a", ""
  // and "b": blank lines inside the text are kept and count towards parse_signature's four.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::optional<PublicKey> decode_public_key(std::string_view base64) {
  auto bytes = base64_decode(base64);
  // The size test comes first, so the copies below stay inside the 42 bytes: tag at 0, id at 2,
  // key at 10.
  if (!bytes || bytes->size() != PUBLIC_KEY_BYTES || bytes->compare(0, 2, "Ed") != 0) return std::nullopt;
  PublicKey key;
  std::memcpy(key.id.data(), bytes->data() + 2, key.id.size());
  std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
  return key;
}

}  // namespace

void ensure_sodium() {
  static std::once_flag once;
  static bool ready = false;
  // A failure is remembered: the lambda does not run again, so later calls throw too. sodium_init
  // returns 1 when the library was already initialised, hence the >= 0.
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

std::optional<std::string> base64_decode(std::string_view text) {
  ensure_sodium();
  // Room for every whole group of four plus three spare bytes: 56 characters give 45, of which a
  // public key uses 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character it cannot use and still reports
  // success, so comparing `end` with the end of the text is what refuses trailing characters.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  ensure_sodium();
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<PublicKey> parse_public_key(std::string_view text) {
  std::string error;
  auto keys = parse_public_keys(text, error);
  if (!keys || keys->size() != 1) return std::nullopt;
  return keys->front();
}

std::optional<std::vector<PublicKey>> parse_public_keys(std::string_view text, std::string& error) {
  // One bad line drops the keys read before it as well. Text without any key line gives an empty
  // list, not a failure.
  std::vector<PublicKey> keys;
  for (std::string_view line : split_lines(text)) {
    line = trim(line);
    if (line.empty() || line.starts_with(UNTRUSTED_PREFIX)) continue;
    auto key = decode_public_key(line);
    if (!key) {
      error = "not a minisign public key: " + std::string(line.substr(0, 80));
      return std::nullopt;
    }
    keys.push_back(*key);
  }
  return keys;
}

std::string key_id_text(const KeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Walks from the last byte to the first: the bytes 01 02 03 04 05 06 07 08 print as
  // 0807060504030201.
  for (std::size_t i = id.size(); i-- > 0;) {
    out += kHex[id[i] >> 4];
    out += kHex[id[i] & 0xf];
  }
  return out;
}

std::optional<Signature> parse_signature(std::string_view text, std::string& error) {
  auto fail = [&](std::string why) -> std::optional<Signature> {
    error = std::move(why);
    return std::nullopt;
  };
  if (text.size() > MAX_SIGNATURE_TEXT) return fail("longer than " + std::to_string(MAX_SIGNATURE_TEXT) + " bytes");
  std::vector<std::string_view> lines = split_lines(text);
  if (lines.size() != 4) return fail("not four lines");
  if (!lines[0].starts_with(UNTRUSTED_PREFIX)) return fail("no untrusted comment line");
  auto sig = base64_decode(lines[1]);
  if (!sig || sig->size() != SIGNATURE_BYTES) return fail("the signature line is not a signature");
  if (sig->compare(0, 2, "Ed") == 0) return fail("a legacy signature of the whole file (sign with minisign's default)");
  if (sig->compare(0, 2, "ED") != 0) return fail("an unknown signature algorithm");
  if (!lines[2].starts_with(TRUSTED_PREFIX)) return fail("no trusted comment line");
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return fail("the trusted comment's signature line is not a signature");

  Signature out;
  std::memcpy(out.key_id.data(), sig->data() + 2, out.key_id.size());
  std::memcpy(out.file_signature.data(), sig->data() + 10, out.file_signature.size());
  // Kept byte for byte, because the comment's signature covers it; trimming even a space here
  // would make verify report comment_mismatch.
  out.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
  std::memcpy(out.comment_signature.data(), global->data(), out.comment_signature.size());
  return out;
}

// Does not look at sig.key_id: choosing the key that belongs to the signature is the caller's
// part.
Verdict verify(const Signature& sig, const PublicKey& key, const Blake2b512& file_digest) {
  ensure_sodium();
  if (crypto_sign_verify_detached(sig.file_signature.data(), file_digest.data(), file_digest.size(),
                                  key.key.data()) != 0)
    return Verdict::file_mismatch;
  // The comment is signed together with the 64 bytes of the file signature, which ties it to this
  // file: a comment moved over from another signature file fails here.
  std::string signed_comment(reinterpret_cast<const char*>(sig.file_signature.data()), sig.file_signature.size());
  signed_comment += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.comment_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0)
    return Verdict::comment_mismatch;
  return Verdict::valid;
}

// The result points into `keys`, so it is valid only while that vector lives unchanged. With
// duplicate ids the first key wins.
const PublicKey* find_key(const std::vector<PublicKey>& keys, const KeyId& id) {
  for (const PublicKey& key : keys)
    if (key.id == id) return &key;
  return nullptr;
}

}  // namespace updater::minisign
