/*
 * Signs short texts with HMAC-SHA256, checks such signatures, and makes random session ids. The
 * constructor turns the key into two prepared SHA-256 states; signature() finishes copies of them
 * on each call, so the stored pair stays as constructed. sign() and unsign() both go through
 * signature(), and unsign() recomputes the expected text instead of decoding the given one.
 * new_session_id() uses no key and draws on a pool that each thread has for itself.
 */
#include "domira/server/signer.hpp"

// SHA256_Init/Update/Final are deprecated in OpenSSL 3 in favour of EVP, but kept; hashing the
// two blocks of a signature directly skips EVP_MAC's provider dispatch (a cookie signature
// took about 300 ns through EVP_MAC here, about 220 ns this way).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace domira {
namespace {

// Writes no "=" padding: the 32 bytes of a MAC become 43 characters, 40 from ten full groups and 3
// from the two bytes left over.
std::string base64url(const unsigned char* data, std::size_t size) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < size; i += 3) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One byte left over gives two characters, the second holding its low 2 bits followed by
    // zeros: 0xff becomes "_w".
    if (i + 1 == size) {
        unsigned v = data[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
    } else if (i + 2 == size) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
    }
    return out;
}

}  // namespace

struct Signer::PadStates {
    SHA256_CTX inner;
    SHA256_CTX outer;
};

Signer::Signer(std::string key) : pads_(std::make_unique<PadStates>()) {
    // A key longer than a block is replaced by its digest; the block is the key padded with zeros.
    std::array<unsigned char, SHA256_CBLOCK> block{};
    if (key.size() > block.size()) {
        SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), block.data());
    } else {
        std::copy(key.begin(), key.end(), block.begin());
    }
    // Feeds exactly one whole block, so the key's share of the hashing is done here and not again
    // for each signature.
    auto start = [&](SHA256_CTX& state, unsigned char pad) {
        std::array<unsigned char, SHA256_CBLOCK> padded{};
        for (std::size_t i = 0; i < padded.size(); ++i) padded[i] = static_cast<unsigned char>(block[i] ^ pad);
        if (SHA256_Init(&state) != 1 || SHA256_Update(&state, padded.data(), padded.size()) != 1)
            throw std::runtime_error("HMAC-SHA256 set-up failed");
        OPENSSL_cleanse(padded.data(), padded.size());
    };
    start(pads_->inner, 0x36);
    start(pads_->outer, 0x5c);
    // OPENSSL_cleanse is used because a plain fill of memory that is about to go out of use may be
    // optimised away.
    OPENSSL_cleanse(block.data(), block.size());
    OPENSSL_cleanse(key.data(), key.size());
}

// The two states suffice to sign without the key, so they are wiped before pads_ frees them.
Signer::~Signer() {
    OPENSSL_cleanse(pads_.get(), sizeof(PadStates));
}

std::string Signer::signature(std::string_view value) const {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> inner_digest{};
    std::array<unsigned char, SHA256_DIGEST_LENGTH> mac{};
    // SHA256_Final alters the state it finishes, hence the copies.
    SHA256_CTX state = pads_->inner;
    SHA256_CTX outer = pads_->outer;
    if (SHA256_Update(&state, value.data(), value.size()) != 1 || SHA256_Final(inner_digest.data(), &state) != 1 ||
        SHA256_Update(&outer, inner_digest.data(), inner_digest.size()) != 1 || SHA256_Final(mac.data(), &outer) != 1)
        throw std::runtime_error("HMAC-SHA256 failed");
    return base64url(mac.data(), mac.size());
}

std::string Signer::sign(std::string_view value) const {
    return std::string(value) + "." + signature(value);
}

std::optional<std::string> Signer::unsign(std::string_view signed_value) const {
    // The last dot is the separator, since base64url has none: "a.b.SIG" splits into "a.b" and
    // "SIG".
    auto dot = signed_value.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view value = signed_value.substr(0, dot);
    std::string_view given = signed_value.substr(dot + 1);
    std::string expected = signature(value);
    // The lengths must match first, because the comparison reads expected.size() bytes from both
    // sides.
    if (given.size() != expected.size() ||
        CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0)
        return std::nullopt;
    return std::string(value);
}

std::string new_session_id() {
    // Random bytes are drawn from the generator in blocks and used once each, 16 per id.
    thread_local std::array<unsigned char, 1024> pool{};
    // Starting at the end makes a thread's first call fill the pool; one fill serves 64 ids.
    thread_local std::size_t used = pool.size();
    if (used == pool.size()) {
        if (RAND_bytes(pool.data(), static_cast<int>(pool.size())) != 1)
            throw std::runtime_error("no random bytes for a session id");
        // Reset only after a successful fill, so a call after a failure tries the generator again.
        used = 0;
    }
    std::array<unsigned char, 16> bytes{};
    std::copy_n(pool.begin() + static_cast<std::ptrdiff_t>(used), bytes.size(), bytes.begin());
    std::fill_n(pool.begin() + static_cast<std::ptrdiff_t>(used), bytes.size(), 0);  // not kept once used
    used += bytes.size();
    // Keeps the low four bits: 0xab becomes 0x4b, so the 13th digit is 4.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    for (unsigned char b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    return id;
}

}  // namespace domira
