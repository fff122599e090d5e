// The version service's reply and the version comparison. The reply (any bytes, served
// with status 200 by a local server) goes through the update check's query and decision:
// it may offer a release or not, but never fail, and an offer is strictly newer than the
// running version and names a version whose normalised form is safe in a file name. Version
// texts compare as a strict order, and a normalised version reads back as the same numbers.
#include "fuzz_support.hpp"

#include <memory>
#include <mutex>

#include "test_http_server.hpp"
#include "updater/version.hpp"
#include "updater/version_query.hpp"

#include <boost/json/value.hpp>

namespace {

// What a developer writes as the running version: digits and dots.
bool developer_version(const std::string& v) {
    return !v.empty() && v.size() < 32 && v.find_first_not_of("0123456789.") == std::string::npos;
}

bool file_name_safe(const std::string& v) {
    return !v.empty() && v.find_first_not_of("0123456789.-") == std::string::npos && v.find("..") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reply to send, shared with the server's connection threads: a thread may still be
    // answering an earlier request (its client gave up) while the next input is set, or
    // while the program ends.
    struct Reply {
        std::mutex lock;
        std::string body;
    };
    static const auto next_reply = std::make_shared<Reply>();
    static updater_test::TestHttpServer server;
    static bool routed = [] {
        server.route("/version", [next = next_reply](const auto&, auto& reply) {
            std::string body;
            {
                std::lock_guard<std::mutex> hold(next->lock);
                body = next->body;
            }
            reply.respond(200, body);
        });
        return true;
    }();
    (void)routed;

    // reply body \0 running version \0 another version text
    auto parts = fuzz::fields(data, size, 3);
    const std::string current = parts.size() > 1 && developer_version(parts[1]) ? parts[1] : "1.0.0";

    {
        std::lock_guard<std::mutex> hold(next_reply->lock);
        next_reply->body = parts[0];
    }
    try {
        if (auto offer = updater::find_offer("kestrine", current, server.url())) {
            fuzz::require(updater::_is_newer(offer->version, current),
                          "offered [" + offer->version + "] is not newer than " + current);
            const std::string normal = updater::normalised_version(boost::json::value(offer->version));
            fuzz::require(file_name_safe(normal), "offered version normalises to [" + normal + "]");
        }
    } catch (const std::exception& e) {
        fuzz::finding(std::string("the update check failed on a reply: ") + e.what());
    }

    // The comparison on texts from the reply.
    const std::string& a = parts[0];
    const std::string& b = parts.size() > 2 ? parts[2] : current;
    fuzz::require(!updater::_is_newer(a, a), "a version is newer than itself");
    fuzz::require(!(updater::_is_newer(a, b) && updater::_is_newer(b, a)), "two versions are each newer than the other");
    const std::string normal = updater::normalised_version(boost::json::value(a));
    fuzz::require(updater::_parse_version(normal) == updater::_parse_version(a),
                  "[" + normal + "] does not read back as the version it normalises");
    return 0;
}
