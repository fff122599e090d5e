// A server behind a proxy: the public address's form, and a worker that serves its pages under
// the public name with sockets at its own path.
#include "domira/components.hpp"
#include "domira/errors.hpp"
#include "domira/server/public_address.hpp"
#include "server_fixture.hpp"

namespace domira::testing {
namespace {

using loopback::http_request;
using loopback::run_on_loop;

// Accepted rows show the normal form: scheme and host in lower case, a lone final slash dropped
// and the scheme's default port left out. So https on port 443 and http on port 80 lose their
// port, while 8443 stays. The socket origin is that same text with https turned into wss and http
// into ws.
TEST(PublicAddress, ReadsOriginsAndRefusesAnythingElse) {
    struct Case {
        std::string url;
        std::string origin;  // empty: refused
        std::string socket_origin;
    };
    // Each refused row breaks one rule: another scheme or none, a path, a query, a user part, a
    // port that is 0, above 65535 or empty, an empty host label, a line break, an unclosed
    // bracket, no host at all.
    const std::vector<Case> cases = {
        {"https://bids.example.com", "https://bids.example.com", "wss://bids.example.com"},
        {"HTTPS://Bids.Example.COM/", "https://bids.example.com", "wss://bids.example.com"},
        {"https://bids.example.com:443", "https://bids.example.com", "wss://bids.example.com"},
        {"https://bids.example.com:8443", "https://bids.example.com:8443", "wss://bids.example.com:8443"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080", "ws://127.0.0.1:8080"},
        {"http://[::1]:8080", "http://[::1]:8080", "ws://[::1]:8080"},
        {"http://10.0.0.1:80", "http://10.0.0.1", "ws://10.0.0.1"},
        {"ftp://bids.example.com", "", ""},
        {"bids.example.com", "", ""},
        {"https://bids.example.com/app", "", ""},
        {"https://bids.example.com/?x", "", ""},
        {"https://user@bids.example.com", "", ""},
        {"https://bids.example.com:0", "", ""},
        {"https://bids.example.com:65536", "", ""},
        {"https://bids.example.com:", "", ""},
        {"https://bids..example.com", "", ""},
        {"https://bids.example.com\r\nX: y", "", ""},
        {"https://[::1", "", ""},
        {"https://", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        if (c.origin.empty()) {
            // A refusal is a thrown Error, which leaves no address to compare, so the row ends
            // here.
            EXPECT_THROW(PublicAddress::parse(c.url), Error);
            continue;
        }
        const auto address = PublicAddress::parse(c.url);
        EXPECT_EQ(address.origin(), c.origin);
        EXPECT_EQ(address.socket_origin(), c.socket_origin);
        EXPECT_EQ(address.host_header(), c.origin.substr(c.origin.find("://") + 3));
    }
}

TEST(PublicAddress, WorkerNumbersGiveTheSocketPath) {
    // Without a worker number the sockets open at the root; with one, the path has a slash at both
    // ends.
    EXPECT_EQ(socket_path(std::nullopt), "/");
    EXPECT_EQ(socket_path(3u), "/ws/3/");
    EXPECT_EQ(parse_worker("0"), 0u);
    EXPECT_EQ(parse_worker("12"), 12u);
    // The text must be a number as a whole: "1a" and "1.5" are refused, not read as 1. "10000" is
    // all digits and still refused.
    for (const char* bad : {"", "-1", "1a", "10000", " 1", "1.5"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse_worker(bad), Error);
    }
}

// Worker 3 behind https://bids.example.com.
class BehindProxyTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // Replaces the server with one that has a public address. The URL is given in mixed case
        // on purpose: the tests expect the lower-case form in public_origin, so the two must
        // change together.
        server = std::make_unique<Server>(
            domira::loop(), ServerOptions{.port = 0, .public_url = "https://Bids.Example.com", .worker = 3});
        // Port 0 lets the system choose a free port, so the real one has to be read back before a
        // request can be sent.
        port = server->port();
        // SetUp runs before each test, but the initialiser of a static runs once in the process,
        // so the route is registered a single time. Its handler makes a new page at each call.
        static bool registered = [] {
            route("/p/page")([] {
                auto page = make<WebPage>();
                make<Div>(*page, *page);
                return page;
            });
            return true;
        }();
        (void)registered;
    }
    static constexpr const char* public_origin = "https://bids.example.com";
};

TEST_F(BehindProxyTest, PagesAnswerThePublicNameAndCarryTheWorkersSocketUrl) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        EXPECT_EQ(server->page_origin(), public_origin);
        const std::string p = std::to_string(port);
        struct Case {
            std::string host;
            unsigned status;
            std::string location;  // for a redirect
        };
        // The host is compared without regard to case, and its port counts: the public name with
        // port 8443 is refused with 421 just like a foreign name. The redirect has to keep both
        // the path and the query, hence the ?x=1.
        const std::vector<Case> cases = {
            {"bids.example.com", 200, ""},
            {"BIDS.example.com", 200, ""},
            // The worker's own address and loopback names lead to the public address, where the
            // page's cookie and socket agree.
            {"127.0.0.1:" + p, 307, std::string(public_origin) + "/p/page?x=1"},
            {"localhost:" + p, 307, std::string(public_origin) + "/p/page?x=1"},
            {"bids.example.com:8443", 421, ""},
            {"evil.example", 421, ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.host);
            // The connection goes to the worker's own port in each case; just the Host header
            // differs, as it would behind a proxy that passes it on.
            const loopback::Headers host{{"Host", c.host}};
            auto reply = co_await http_request(port, "GET", "/p/page?x=1", host);
            EXPECT_EQ(reply.status, c.status);
            if (!c.location.empty()) {
                EXPECT_EQ(reply.header("location"), c.location);
            }
            // Redirects and refusals carry no page, so the checks of body and cookie are for
            // status 200 alone.
            if (c.status != 200) continue;
            EXPECT_NE(reply.body.find("new WebSocket(\"wss://bids.example.com/ws/3/\")"), std::string::npos);
            // Served over https only, the cookie goes over https only.
            EXPECT_NE(reply.header("set-cookie").value_or("").find("; Secure"), std::string::npos);
        }
    });
}

TEST_F(BehindProxyTest, SocketsOpenAtTheWorkersPathFromThePublicOrigin) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        const loopback::Headers public_host{{"Host", "bids.example.com"}};
        auto page = co_await http_request(port, "GET", "/p/page", public_host);
        const std::string cookie = cookie_pair(page.header("set-cookie").value_or(""));
        // What a browser on the public page sends with its socket request. The cases below change
        // one part of it at a time.
        const loopback::Headers browser{{"Host", "bids.example.com"}, {"Origin", public_origin}, {"Cookie", cookie}};
        struct Case {
            std::string target;
            loopback::Headers headers;
            unsigned status;
        };
        // A query does not matter to the path, but the path must be this worker's: the root and
        // worker 4's path give 404. On the right path, the worker's own origin gives 403, and its
        // own host gives 421 even with the public origin. Sockets are not redirected as pages are.
        const std::vector<Case> cases = {
            {"/ws/3/", browser, 101},
            {"/ws/3/?reconnect=1", browser, 101},
            {"/", browser, 404},
            {"/ws/4/", browser, 404},
            {"/ws/3/", {{"Host", "bids.example.com"}, {"Origin", server->origin()}, {"Cookie", cookie}}, 403},
            {"/ws/3/", {{"Host", "127.0.0.1:" + std::to_string(port)}, {"Origin", public_origin}, {"Cookie", cookie}}, 421},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.target);
            auto [socket, status] = co_await loopback::WsClient::connect(port, c.headers, c.target);
            EXPECT_EQ(status, c.status);
            if (socket) co_await socket->close();
        }
    });
}

}  // namespace
}  // namespace domira::testing
