#pragma once
// Keyed signer of session cookies: the text, a ".", and its HMAC-SHA256 in base64url.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
    // HMAC-SHA256 with the pads of the key hashed once: each signature starts from copies of
    // these two states and hashes only the value and the inner digest. Opaque here (OpenSSL's
    // SHA256_CTX) so that its header stays out of the kit's headers.
    struct PadStates;
    std::unique_ptr<PadStates> pads_;
};

// A new session id: the 32 lowercase hexadecimal digits of a random version 4 UUID.
std::string new_session_id();

}  // namespace domira
