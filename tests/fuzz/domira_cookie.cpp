// Session cookies: a Cookie header from the browser, read for the session cookie and
// verified. Only the signer's own signature of a text verifies, and it gives back exactly
// that text; a signature made with another key never verifies.
#include "fuzz_support.hpp"

#include "domira/config.hpp"
#include "domira/server/request.hpp"
#include "domira/server/signer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const domira::Signer signer("the application's secret key");
    static const domira::Signer other("another application's key");

    // Cookie header \0 a session id to sign
    auto parts = fuzz::fields(data, size, 2);
    domira::Request request;
    request.headers.emplace_back("cookie", parts[0]);
    if (auto cookie = request.cookie(domira::config::SESSION_COOKIE_NAME)) {
        if (auto session = signer.unsign(*cookie)) {
            fuzz::require(signer.sign(*session) == *cookie,
                          "[" + *cookie + "] verified as [" + *session + "] but that signs differently");
        }
        fuzz::require(!other.unsign(*cookie) || !signer.unsign(*cookie), "one cookie verifies under two keys");
    }
    if (parts.size() > 1) {
        const std::string& id = parts[1];
        const std::string signed_id = signer.sign(id);
        auto back = signer.unsign(signed_id);
        fuzz::require(back && *back == id, "a signed id does not verify as itself: [" + id + "]");
        fuzz::require(!other.unsign(signed_id), "a signature verifies under another key");
    }
    return 0;
}
