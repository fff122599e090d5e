#pragma once
// Keyed signer of session cookies: the text, a ".", and its HMAC-SHA256 in base64url.
#include <optional>
#include <string>
#include <string_view>

namespace domira {

class Signer {
public:
    explicit Signer(std::string key) : key_(std::move(key)) {}

    std::string sign(std::string_view value) const;
    // The signed text when the signature verifies (compared in constant time), else nothing.
    std::optional<std::string> unsign(std::string_view signed_value) const;

private:
    std::string signature(std::string_view value) const;
    std::string key_;
};

// A new session id: the 32 lowercase hexadecimal digits of a random version 4 UUID.
std::string new_session_id();

}  // namespace domira
