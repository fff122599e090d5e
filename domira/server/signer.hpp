#pragma once
// Keyed signer of session cookies: the text, a ".", and its HMAC-SHA256 in base64url.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_mac_ctx_st;

namespace domira {

class Signer {
public:
    explicit Signer(std::string key);
    ~Signer();
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    std::string sign(std::string_view value) const;
    // The signed text when the signature verifies (compared in constant time), else nothing.
    std::optional<std::string> unsign(std::string_view signed_value) const;

private:
    std::string signature(std::string_view value) const;
    struct FreeMac {
        void operator()(evp_mac_ctx_st* mac) const;
    };
    std::string key_;
    // HMAC-SHA256 set up once with the key; each signature starts it over with that key.
    // Used on one thread (the kit's loop).
    std::unique_ptr<evp_mac_ctx_st, FreeMac> mac_;
};

// A new session id: the 32 lowercase hexadecimal digits of a random version 4 UUID.
std::string new_session_id();

}  // namespace domira
