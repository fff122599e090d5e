#include "domira/server/signer.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace domira {
namespace {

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

Signer::Signer(std::string key) : key_(std::move(key)) {
    std::unique_ptr<EVP_MAC, void (*)(EVP_MAC*)> hmac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), EVP_MAC_free);
    if (!hmac) throw std::runtime_error("HMAC is not available");
    mac_.reset(EVP_MAC_CTX_new(hmac.get()));
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!mac_ || EVP_MAC_init(mac_.get(), reinterpret_cast<const unsigned char*>(key_.data()), key_.size(),
                              params) != 1)
        throw std::runtime_error("HMAC-SHA256 set-up failed");
}

Signer::~Signer() = default;

void Signer::FreeMac::operator()(evp_mac_ctx_st* mac) const { EVP_MAC_CTX_free(mac); }

std::string Signer::signature(std::string_view value) const {
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    std::size_t length = 0;
    // A null key starts over with the key given at set-up.
    if (EVP_MAC_init(mac_.get(), nullptr, 0, nullptr) != 1 ||
        EVP_MAC_update(mac_.get(), reinterpret_cast<const unsigned char*>(value.data()), value.size()) != 1 ||
        EVP_MAC_final(mac_.get(), mac.data(), &length, mac.size()) != 1)
        throw std::runtime_error("HMAC-SHA256 failed");
    return base64url(mac.data(), length);
}

std::string Signer::sign(std::string_view value) const {
    return std::string(value) + "." + signature(value);
}

std::optional<std::string> Signer::unsign(std::string_view signed_value) const {
    auto dot = signed_value.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view value = signed_value.substr(0, dot);
    std::string_view given = signed_value.substr(dot + 1);
    std::string expected = signature(value);
    if (given.size() != expected.size() ||
        CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0)
        return std::nullopt;
    return std::string(value);
}

std::string new_session_id() {
    // Random bytes are drawn from the generator in blocks and used once each, 16 per id.
    thread_local std::array<unsigned char, 1024> pool{};
    thread_local std::size_t used = pool.size();
    if (used == pool.size()) {
        if (RAND_bytes(pool.data(), static_cast<int>(pool.size())) != 1)
            throw std::runtime_error("no random bytes for a session id");
        used = 0;
    }
    std::array<unsigned char, 16> bytes{};
    std::copy_n(pool.begin() + static_cast<std::ptrdiff_t>(used), bytes.size(), bytes.begin());
    std::fill_n(pool.begin() + static_cast<std::ptrdiff_t>(used), bytes.size(), 0);  // not kept once used
    used += bytes.size();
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
