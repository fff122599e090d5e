// The HTTP application over loopback: sessions, routes, static and resource files, gzip,
// cross-origin handling and the WebSocket Origin check.
#include "domira/components.hpp"
#include "domira/config.hpp"
#include "domira/server/dispatcher_js.hpp"
#include "domira/server/http_app.hpp"
#include "domira/server/signer.hpp"
#include "domira/utils.hpp"
#include "scratch_folder.hpp"
#include "server_fixture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <zlib.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace domira::testing {
namespace {

using loopback::http_request;
using loopback::run_on_loop;

// Holds what the route handlers record about the requests they served, so a test can look at the
// handler's side as well as at the reply. Plain shared state is enough because the server runs in
// the test's own process.
struct Seen {
    // Counted by /h/page and /h/async alone. The other handlers leave it as it is, so a test that
    // mixes routes must expect the count of these two.
    int calls = 0;
    std::string session_id;
    // Replaced whole by each handler that records it, so it describes the latest such request. The
    // value's type follows the converter: std::int64_t for an int parameter, std::string for a
    // plain or path one.
    std::map<std::string, PathParam> params;
};
Seen seen;

// Routes shared by the tests of this file, registered once, in this order.
void register_routes() {
    // The initialiser of a function-local static runs once per process, however many tests call
    // this function. Without that, the fixture's SetUp would register the same routes again before
    // each test.
    static bool done = [] {
        route("/h/page")([](Request& request) {
            ++seen.calls;
            seen.session_id = request.session_id;
            seen.params = request.path_params;
            auto page = make<WebPage>();
            make<Div>(*page, *page);
            return page;
        });
        // A coroutine handler that suspends for a millisecond before it returns its page, so the
        // server has to wait for the result instead of taking it straight from the call.
        route("/h/async")([]() -> boost::asio::awaitable<std::shared_ptr<WebPage>> {
            ++seen.calls;
            co_await loopback::sleep_for(std::chrono::milliseconds(1));
            co_return make<WebPage>();
        });
        // Registered ahead of the int route below. A path such as /h/prec/42 fits both patterns,
        // and the first one registered has to win although the second is the more specific.
        route("/h/prec/{x}")([](Request& request) {
            seen.params = request.path_params;
            return make<WebPage>();
        });
        // ADD_FAILURE marks the test as failed but does not leave the function, so a page is still
        // returned and the request can finish normally.
        route("/h/prec/{x:int}")([](Request&) -> std::shared_ptr<WebPage> {
            ADD_FAILURE() << "the int route must not be reached";
            return make<WebPage>();
        });
        // Combines two converters: n has to be a number, and rest may itself contain slashes, so
        // /h/num/7/a/b gives n = 7 and rest = "a/b".
        route("/h/num/{n:int}/{rest:path}")([](Request& request) {
            seen.params = request.path_params;
            return make<WebPage>();
        });
        route("/h/null")([]() { return std::shared_ptr<WebPage>(); });
        route("/h/throws")([]() -> std::shared_ptr<WebPage> { throw ValueError("handler failed"); });
        return true;
    }();
    (void)done;
}

// Fixture for the tests that talk to the server set up by ServerTest, whose port and server
// members they use. It adds this file's routes and a cleared record for each test.
class HttpTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        register_routes();
        // Cleared for each test because the record is global: checks such as calls == 0 or calls
        // == 2 hold only when counting starts at zero.
        seen = {};
    }
};

// Unpacks a gzip body and checks its framing on the way. The checks are non-fatal, so after a
// failure the caller still gets whatever was unpacked and its own comparison reports the
// difference too.
std::string gunzip(const std::string& data) {
    z_stream stream{};
    // 15 asks for the largest window, and adding 16 makes zlib expect a gzip header and trailer
    // instead of the zlib format.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    // The output has to fit in one go, since inflate is called once with Z_FINISH. A body of 1000
    // bytes gets room for 21024; data that unpacks to more would not reach Z_STREAM_END and would
    // fail the check below.
    std::string out(data.size() * 20 + 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // One gzip member whose checksum and length hold, with nothing after it.
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u);
    // Cuts the buffer down to the bytes really written. Without it the result would keep its
    // trailing zero bytes and equal no expected text.
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

// Follows one session through its life: a first request without a cookie, a second that presents
// the cookie, one with the cookie altered, and then cookies with a good signature whose time of
// issue is unusable.
TEST_F(HttpTest, SessionCookieIsIssuedOnceVerifiedAndTamperingRefused) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        ::testing::internal::CaptureStdout();
        auto first = co_await http_request(port, "GET", "/h/page");
        // Ends the capture begun before the request, so the line printed for the page is in it.
        // The capture takes the whole process's standard output, so it is kept to this single
        // request.
        std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("/h/page\n"), std::string::npos);
        EXPECT_EQ(first.status, 200u);
        auto set_cookie = first.header("set-cookie");
        EXPECT_TRUE(set_cookie.has_value());
        // The gtest ASSERT macros leave with a plain return, which a coroutine may not contain.
        // Here and in the other coroutines a non-fatal check is therefore followed by co_return
        // wherever going on would dereference nothing.
        if (!set_cookie) co_return;
        EXPECT_TRUE(set_cookie->starts_with("session_id="));
        // 86400 seconds is one day, the same age at which the server stops accepting the signed
        // time, as the stale cases below show.
        EXPECT_NE(set_cookie->find("Max-Age=86400"), std::string::npos);
        EXPECT_NE(set_cookie->find("HttpOnly"), std::string::npos);
        std::string cookie = cookie_pair(*set_cookie);
        // The signed value: the session id, ".", and its time of issue in seconds.
        const Signer signer(config::SECRET_KEY());
        // Drops the cookie's name and equals sign, 11 characters, and verifies the rest with a
        // signer built from the same key setting, so the test can read what the server signed.
        auto value = signer.unsign(cookie.substr(std::string("session_id=").size()));
        EXPECT_TRUE(value.has_value());
        if (!value) co_return;
        const auto dot = value->find('.');
        const std::optional<std::string> id = value->substr(0, dot);
        // 32 lowercase hexadecimal digits stand for 16 bytes.
        EXPECT_EQ(id->size(), 32u);
        EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(seen.session_id, *id);
        const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch()).count();
        // The time is compared with a tolerance of five seconds either way, since the clock moves
        // on between the server's reading of it and this one.
        EXPECT_LE(std::abs(std::stoll(value->substr(dot + 1)) - now), 5);

        // Another cookie is put in front, so the server has to find its own by name within the
        // Cookie header and not take the header as a whole.
        loopback::Headers with_cookie{{"Cookie", "a=b; " + cookie}};
        auto again = co_await http_request(port, "GET", "/h/page", with_cookie);
        EXPECT_EQ(again.status, 200u);
        // A valid cookie is not issued again, and the handler sees the same session id as on the
        // first request.
        EXPECT_FALSE(again.header("set-cookie").has_value());
        EXPECT_EQ(seen.session_id, *id);
        EXPECT_EQ(seen.calls, 2);

        std::string tampered = cookie;
        // Flips the lowest bit of the first character after the equals sign. The length and the
        // rest of the cookie stay the same, so nothing but the signature check can tell the
        // difference.
        tampered[std::string("session_id=").size()] ^= 1;
        loopback::Headers with_tampered{{"Cookie", tampered}};
        auto bad = co_await http_request(port, "GET", "/h/page", with_tampered);
        EXPECT_EQ(bad.status, 200u);
        EXPECT_EQ(bad.body, "Bad Session");
        // A cookie that fails verification is answered with an error text under status 200: no new
        // session is handed out, and the count below shows that the handler did not run.
        EXPECT_FALSE(bad.header("set-cookie").has_value());
        EXPECT_EQ(seen.calls, 2);

        // A cookie that verifies but is past its age, or carries no time (an earlier
        // version's), or a time this server never gave, counts as none: a new session.
        const std::vector<std::pair<std::string, std::string>> stale = {
            {"issued a day ago", *id + "." + std::to_string(now - 86400)},
            {"no time of issue", *id},
            {"issued an hour ahead", *id + "." + std::to_string(now + 3600)},
            {"time not a number", *id + ".yesterday"},
        };
        for (const auto& [name, signed_value] : stale) {
            SCOPED_TRACE(name);
            // Signed with the server's own key, so these values pass the signature check and are
            // judged by their time part alone.
            loopback::Headers with_stale{{"Cookie", "session_id=" + signer.sign(signed_value)}};
            auto reply = co_await http_request(port, "GET", "/h/page", with_stale);
            EXPECT_EQ(reply.status, 200u);
            EXPECT_NE(reply.body, "Bad Session");
            EXPECT_TRUE(reply.header("set-cookie").has_value());
            // The handler ran under a fresh id. Had the old session been taken up again,
            // seen.session_id would still equal the id from the first request.
            EXPECT_NE(seen.session_id, *id);
        }
    });
}

// Checks the delivered markup twice: first by landmarks, which give readable failures, then as a
// whole against the markup rebuilt from the live page object.
TEST_F(HttpTest, ServedPageHoldsTheClientScriptForThisPage) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        auto reply = co_await http_request(port, "GET", "/h/page?x=1");
        EXPECT_EQ(reply.status, 200u);
        EXPECT_NE(reply.header("content-type")->find("text/html"), std::string::npos);
        const std::string& html = reply.body;
        EXPECT_TRUE(html.starts_with("\n    <!DOCTYPE html>"));
        EXPECT_NE(html.find("// dispatcher-code"), std::string::npos);
        EXPECT_NE(html.find("ws://127.0.0.1:" + std::to_string(port) + "/"), std::string::npos);
        // No placeholder may survive in the delivered page, neither the one for the page id nor
        // the one for the script itself.
        EXPECT_EQ(html.find('%' + std::string("page-id%")), std::string::npos);
        EXPECT_EQ(html.find("%dispatcher-js%"), std::string::npos);
        // The page id appears in both places, as text.
        auto at = html.find("window.page_id = \"");
        EXPECT_NE(at, std::string::npos);
        if (at == std::string::npos) co_return;
        // 18 is the length of the marker searched for above, including its opening quote. With at
        // = 100 and the closing quote at 120, the id is the 2 characters from 118 on.
        std::string id = html.substr(at + 18, html.find('"', at + 18) - at - 18);
        EXPECT_FALSE(id.empty());
        EXPECT_NE(html.find("page_id: \"" + id + "\""), std::string::npos);
        // The id in the markup is the page's decimal key in instances(), and the page must still
        // be registered after its reply was sent. The check is repeated below as a guard, since
        // at() throws for an absent key.
        EXPECT_TRUE(instances().contains(std::stoull(id)));
        if (!instances().contains(std::stoull(id))) co_return;

        // Exactly the page's markup with the client script filled in for this page.
        auto page = std::dynamic_pointer_cast<WebPage>(instances().at(std::stoull(id)));
        EXPECT_NE(page, nullptr);
        if (!page) co_return;
        // The script's own placeholders are filled in first and the finished script is then put
        // into the page's markup, giving the text that the whole reply is compared with.
        const std::string script = make_replacements(
            dispatcher_js, {{"%socket-url%", "ws://127.0.0.1:" + std::to_string(port) + "/"},
                            {"%reconnect-seconds%", config::RECONNECT_SECONDS}, {"%page-id%", id}});
        EXPECT_EQ(html, make_replacements(page->get_html(), {{"%dispatcher-js%", script}}));
    });
}

// Covers registration order, converters, a coroutine handler and paths that no route takes.
TEST_F(HttpTest, RoutesMatchInOrderWithTheirConverters) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        auto prec = co_await http_request(port, "GET", "/h/prec/42");
        EXPECT_EQ(prec.status, 200u);
        EXPECT_EQ(std::get<std::string>(seen.params.at("x")), "42");
        // Besides the named parameters, the handler finds the whole path under "path", without its
        // leading slash.
        EXPECT_EQ(std::get<std::string>(seen.params.at("path")), "h/prec/42");

        auto num = co_await http_request(port, "GET", "/h/num/7/a%20b/c");
        EXPECT_EQ(num.status, 200u);
        EXPECT_EQ(std::get<std::int64_t>(seen.params.at("n")), 7);
        // Percent escapes are decoded before the handler sees the value: a%20b/c arrives as "a
        // b/c", with its slash kept by the path converter.
        EXPECT_EQ(std::get<std::string>(seen.params.at("rest")), "a b/c");

        auto async_page = co_await http_request(port, "GET", "/h/async");
        EXPECT_EQ(async_page.status, 200u);
        // One, although three pages were served by now: of the handlers reached in this test,
        // /h/async alone counts its calls.
        EXPECT_EQ(seen.calls, 1);

        // Three ways to miss: x is no integer, the path is unknown, and a trailing slash makes a
        // different path. Each is answered with the text 404 under status 200 and does get a
        // session cookie.
        for (std::string path : {"/h/num/x/y", "/nowhere", "/h/page/"}) {
            auto missing = co_await http_request(port, "GET", path);
            EXPECT_EQ(missing.status, 200u) << path;
            EXPECT_EQ(missing.body, "404") << path;
            EXPECT_TRUE(missing.header("set-cookie").has_value()) << path;
        }
    });
}

// A handler that yields no page or throws turns into a 500 that carries the reason, and no session
// is started for it. Methods a path does not take are checked after that, then that the server
// still works.
TEST_F(HttpTest, FailingHandlersFailTheRequestWithoutACookie) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        const std::vector<std::pair<std::string, std::string>> cases = {
            {"/h/null", "Function did not return a web page"},
            {"/h/throws", "handler failed"},
        };
        for (const auto& [path, message] : cases) {
            auto reply = co_await http_request(port, "GET", path);
            EXPECT_EQ(reply.status, 500u) << path;
            EXPECT_NE(reply.body.find(message), std::string::npos) << reply.body;
            EXPECT_FALSE(reply.header("set-cookie").has_value()) << path;
        }
        // A method a path does not take is refused, naming the ones it takes.
        const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
            {"POST", "/h/page", "GET"},
            {"HEAD", "/h/page", "GET"},
            {"PUT", "/static/favicon2.png", "GET, HEAD"},
            {"DELETE", "/resource/static/favicon2.png", "GET, HEAD"},
        };
        // Taken before the refused requests, so the comparison after the loop holds whatever the
        // count was at this point.
        const int built = seen.calls;
        for (const auto& [method, path, allowed] : refused) {
            auto other_method = co_await http_request(port, method, path);
            EXPECT_EQ(other_method.status, 405u) << method << " " << path;
            // The list depends on the kind of path: pages take GET alone, so even HEAD is refused
            // there, while static and resource files take both.
            EXPECT_EQ(other_method.header("allow"), allowed) << method << " " << path;
        }
        EXPECT_EQ(seen.calls, built);  // no page was built for them
        // The server still serves.
        auto after = co_await http_request(port, "GET", "/h/page");
        EXPECT_EQ(after.status, 200u);
    });
}

// Covers requests that fail in the parser or at a size limit, before any route is chosen. They are
// sent as raw bytes, so the test decides exactly what goes over the wire.
TEST_F(HttpTest, MalformedRequestsAreAnsweredAndTheConnectionClosed) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        const std::vector<std::pair<std::string, std::string>> cases = {
            {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
            {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n",
             "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
            // Only the headers are sent: the server answers before reading any of the body.
            {"POST /h/page HTTP/1.1\r\nHost: x\r\nContent-Length: 2097152\r\n\r\n",
             "HTTP/1.1 413 Payload Too Large\r\n"},
        };
        for (const auto& [bytes, status_line] : cases) {
            std::string answer = co_await loopback::raw_exchange(port, bytes);
            EXPECT_TRUE(answer.starts_with(status_line)) << answer.substr(0, 200);
            EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer.substr(0, 200);
        }
        // Checked before the closing request, whose handler raises the count.
        EXPECT_EQ(seen.calls, 0);
        auto after = co_await http_request(port, "GET", "/h/page");
        EXPECT_EQ(after.status, 200u);
    });
}

// Which of two Host headers a proxy or cache in front of the server read is anyone's guess.
TEST_F(HttpTest, TwoHostHeadersGet400) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        // The Host line that would be right on its own. Each case then adds a second one, in
        // either order or as an exact copy, and even the copy is refused.
        const std::string own = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
        // The remaining headers of a complete WebSocket handshake, so the socket case has nothing
        // wrong with it but its second Host.
        const std::string upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
        const std::vector<std::pair<std::string, std::string>> cases = {
            {"page, own name first", "GET /h/page HTTP/1.1\r\n" + own + "Host: evil.example\r\nConnection: close\r\n\r\n"},
            {"page, own name last", "GET /h/page HTTP/1.1\r\nHost: evil.example\r\n" + own + "Connection: close\r\n\r\n"},
            {"page, the same twice", "GET /h/page HTTP/1.1\r\n" + own + own + "Connection: close\r\n\r\n"},
            {"socket", "GET / HTTP/1.1\r\n" + own + "Host: evil.example\r\n" + upgrade + "\r\n"},
        };
        for (const auto& [name, bytes] : cases) {
            SCOPED_TRACE(name);
            std::string answer = co_await loopback::raw_exchange(port, bytes);
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << answer.substr(0, 200);
        }
        EXPECT_EQ(seen.calls, 0);
    });
}

TEST_F(HttpTest, StaticFilesStayInsideTheStaticDirectory) {
    // The path is relative, so the test depends on its working directory. The fatal check on the
    // next line is possible here because this part runs outside the coroutine.
    std::ifstream icon("static/favicon2.png", std::ios::binary);
    ASSERT_TRUE(icon) << "run from the source root";
    std::string icon_bytes((std::istreambuf_iterator<char>(icon)), {});
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        auto reply = co_await http_request(port, "GET", "/static/favicon2.png");
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.header("content-type"), "image/png");
        EXPECT_EQ(reply.body, icon_bytes);
        EXPECT_FALSE(reply.header("set-cookie").has_value());  // not the page service

        // Tries to leave the directory with plain dots, an encoded slash, encoded dots and an
        // encoded backslash. The double slash leaves an absolute path after the prefix, which
        // would replace the base folder if simply joined to it with std::filesystem. All must look
        // like a missing file.
        for (std::string target : {"/static/../CMakeLists.txt", "/static/..%2fCMakeLists.txt",
                                   "/static/%2e%2e/CMakeLists.txt", "/static/..%5cCMakeLists.txt",
                                   "/static/missing.png", "/static//etc/passwd"}) {
            auto refused = co_await http_request(port, "GET", target);
            EXPECT_EQ(refused.status, 404u) << target;
            // Looks for text from the CMakeLists.txt the paths aim at, so a reply that had the
            // right status but leaked the file would still fail.
            EXPECT_EQ(refused.body.find("cmake_minimum_required"), std::string::npos) << target;
        }
    });
}

TEST_F(HttpTest, ResourceServesRegularFilesByPathWithGzipWhenAccepted) {
    test_support::ScratchFolder dir{"domira-resource"};
    std::string text;
    // Gives 4490 bytes of nearly identical lines, which compress well, so the size comparison
    // further down has a wide margin.
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of a resource\n";
    // The temporary stream closes at the end of the statement, which writes the text out before
    // the first request asks for it.
    std::ofstream(dir / "notes.txt") << text;
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        // The folder's path is absolute and brings its own leading slash, so it is appended to
        // /resource directly.
        auto plain = co_await http_request(port, "GET", "/resource" + (dir / "notes.txt").string());
        EXPECT_EQ(plain.status, 200u);
        EXPECT_EQ(plain.body, text);
        // Compression depends on the client's Accept-Encoding: this request named none and gets
        // the plain bytes.
        EXPECT_FALSE(plain.header("content-encoding").has_value());

        const loopback::Headers accept_gzip{{"Accept-Encoding", "gzip, deflate"}};
        auto zipped = co_await http_request(port, "GET", "/resource" + (dir / "notes.txt").string(), accept_gzip);
        EXPECT_EQ(zipped.header("content-encoding"), "gzip");
        EXPECT_LT(zipped.body.size(), text.size());
        EXPECT_EQ(gunzip(zipped.body), text);

        // Pages are compressed from pieces (constant runs compressed once, the page id
        // stored): each unpacks to exactly the page markup with its own id, on every request.
        auto plain_page = co_await http_request(port, "GET", "/h/page");
        // Returns the id between the quotes after the marker, or an empty string when the marker
        // is absent, which the checks on the ids then report.
        auto page_id = [](const std::string& markup) {
            const std::string marker = "window.page_id = \"";
            auto at = markup.find(marker);
            return at == std::string::npos ? std::string()
                                           : markup.substr(at + marker.size(), markup.find('"', at + marker.size()) - at - marker.size());
        };
        const std::string plain_id = page_id(plain_page.body);
        EXPECT_FALSE(plain_id.empty());
        // Two rounds, so that a compressed page is checked both when its constant pieces may have
        // to be prepared and when they have been used before.
        for (int round = 0; round < 2; ++round) {
            auto page = co_await http_request(port, "GET", "/h/page", accept_gzip);
            EXPECT_EQ(page.header("content-encoding"), "gzip");
            const std::string markup = gunzip(page.body);
            const std::string id = page_id(markup);
            EXPECT_FALSE(id.empty());
            EXPECT_NE(id, plain_id);
            std::string expected = plain_page.body;  // the plain page with this page's id, quoted
            // The id is searched with its quotes, so that an id of 7 is not found inside "17".
            // Replacing "7" by "12" leaves 4 characters with the quotes, and the search goes on
            // after them, which is the id's size plus 2.
            for (auto at = expected.find('"' + plain_id + '"'); at != std::string::npos;
                 at = expected.find('"' + plain_id + '"', at + id.size() + 2))
                expected.replace(at + 1, plain_id.size(), id);
            EXPECT_EQ(markup, expected);
        }

        // A folder and a name that does not exist are both answered with 404.
        for (auto target : {"/resource" + dir.path().string(), "/resource" + (dir / "none.txt").string()}) {
            auto refused = co_await http_request(port, "GET", target);
            EXPECT_EQ(refused.status, 404u) << target;
        }
    });
}

// Goes through the preflight, the simple request and the WebSocket upgrade, each with the server's
// own origin and with a foreign one. The cookie obtained on the way is then used for the upgrades.
TEST_F(HttpTest, CrossOriginRequestsAndSocketsNeedAnAllowedOrigin) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        std::string own = server->origin();
        const loopback::Headers asking{{"Origin", own},
                                       {"Access-Control-Request-Method", "PUT"},
                                       {"Access-Control-Request-Headers", "x-custom"}};
        const loopback::Headers foreign_asking{{"Origin", "http://evil.example"},
                                               {"Access-Control-Request-Method", "GET"}};
        const loopback::Headers own_origin{{"Origin", own}};
        const loopback::Headers foreign_origin{{"Origin", "http://evil.example"}};
        auto preflight = co_await http_request(port, "OPTIONS", "/h/page", asking);
        EXPECT_EQ(preflight.status, 200u);
        EXPECT_EQ(preflight.header("access-control-allow-origin"), own);
        EXPECT_EQ(preflight.header("access-control-allow-credentials"), "true");
        // The header the client asked for is named back in the answer to the preflight.
        EXPECT_EQ(preflight.header("access-control-allow-headers"), "x-custom");
        EXPECT_NE(preflight.header("access-control-allow-methods")->find("PUT"), std::string::npos);

        auto foreign_preflight = co_await http_request(port, "OPTIONS", "/h/page", foreign_asking);
        EXPECT_EQ(foreign_preflight.status, 400u);
        EXPECT_FALSE(foreign_preflight.header("access-control-allow-origin").has_value());

        auto simple = co_await http_request(port, "GET", "/h/page", own_origin);
        EXPECT_EQ(simple.header("access-control-allow-origin"), own);
        EXPECT_EQ(simple.header("access-control-allow-credentials"), "true");
        auto foreign = co_await http_request(port, "GET", "/h/page", foreign_origin);
        // The foreign request may be answered, but without this header a browser keeps the reply
        // from the page that asked for it.
        EXPECT_FALSE(foreign.header("access-control-allow-origin").has_value());

        const std::string cookie = cookie_pair(simple.header("set-cookie").value_or(""));
        // The first row is a complete, acceptable upgrade, and the others differ from it in their
        // origin, cookie or host. The origin with port 1 shows that the same address on another
        // port counts as foreign.
        const std::vector<std::pair<loopback::Headers, unsigned>> upgrades = {
            {{{"Origin", own}, {"Cookie", cookie}}, 101u},
            {{{"Origin", "http://evil.example"}, {"Cookie", cookie}}, 403u},
            {{{"Origin", "http://127.0.0.1:1"}, {"Cookie", cookie}}, 403u},
            {{{"Cookie", cookie}}, 403u},
            {{{"Origin", own}}, 403u},                                          // no session
            {{{"Origin", own}, {"Cookie", "session_id=forged.signature"}}, 403u},  // a forged one
            {{{"Origin", own}, {"Cookie", cookie}, {"Host", "evil.example:" + std::to_string(port)}}, 421u},
        };
        for (const auto& [headers, status] : upgrades) {
            auto [socket, got] = co_await loopback::WsClient::connect(port, headers);
            EXPECT_EQ(got, status);
            // A refused upgrade may leave no socket, so it is tested first. An accepted one is
            // closed before the next case connects.
            if (socket) co_await socket->close();
        }
    });
}

// DNS rebinding: a page under a foreign name is refused; under a loopback name it is sent to
// the server's own address, where its cookie and its socket's URL agree.
TEST_F(HttpTest, RequestsUnderAnotherHostAreRedirectedOrRefused) {
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        const std::string p = std::to_string(port);
        const std::string own = "http://127.0.0.1:" + p;
        // One Host header and the answer it must get. An empty location means that no redirect is
        // expected.
        struct Case {
            std::string host;
            unsigned status;
            std::string location;  // for a redirect
        };
        const std::vector<Case> cases = {
            {"127.0.0.1:" + p, 200, ""},
            {"localhost:" + p, 307, own + "/h/page?x=%41"},
            {"LocalHost:" + p, 307, own + "/h/page?x=%41"},
            {"localhost.:" + p, 307, own + "/h/page?x=%41"},
            {"app.localhost:" + p, 307, own + "/h/page?x=%41"},
            {"127.0.0.2:" + p, 307, own + "/h/page?x=%41"},
            {"[::1]:" + p, 307, own + "/h/page?x=%41"},
            {"evil.example:" + p, 421, ""},
            {"127.0.0.1.evil.example:" + p, 421, ""},
            {"127.0.0.1", 307, own + "/h/page?x=%41"},
            {"", 421, ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.host);
            // Reset for each case, since the check below expects exactly one call for a served
            // page and none for a redirect or refusal.
            seen.calls = 0;
            const loopback::Headers host{{"Host", c.host}};
            // The query is written with an escape to show that the redirect repeats it as
            // received: a server that decoded it would send x=A instead of x=%41.
            auto reply = co_await http_request(port, "GET", "/h/page?x=%41", host);
            EXPECT_EQ(reply.status, c.status);
            EXPECT_EQ(seen.calls, c.status == 200 ? 1 : 0);
            if (!c.location.empty()) {
                EXPECT_EQ(reply.header("location"), c.location);
            }
            // Neither a redirect nor a refusal starts a session. The cookie is to be set under the
            // server's own address, where the redirected browser ends up.
            if (c.status != 200) {
                EXPECT_FALSE(reply.header("set-cookie").has_value());
            }
        }
        // A request without any Host header.
        std::string answer = co_await loopback::raw_exchange(port, "GET /h/page HTTP/1.0\r\n\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.0 421 ")) << answer.substr(0, 100);
    });
}

TEST_F(HttpTest, ResourceServesNoPseudoFileAndStaysInItsFolders) {
    test_support::ScratchFolder dir{"domira-folders"};
    std::filesystem::create_directories(dir / "shared");
    std::ofstream(dir / "shared" / "open.txt") << "served";
    std::ofstream(dir / "private.txt") << "not served";
    // The link lies inside the shared folder but leads to a file outside it, so checking the
    // path's text alone would let it through.
    std::filesystem::create_symlink(dir / "private.txt", dir / "shared" / "link.txt");
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        // The whole file system (the default), but never a pseudo file or a non-regular one.
        for (std::string path : {"/proc/self/environ", "/proc/self/cmdline", "/proc/self/root/proc/self/environ",
                                 "/sys/kernel/hostname", "/dev/null", "/dev/zero", "/tmp"}) {
            auto refused = co_await http_request(port, "GET", "/resource" + path);
            EXPECT_EQ(refused.status, 404u) << path;
            EXPECT_EQ(refused.body.find("DOMIRA"), std::string::npos) << path;
        }
        // The fixture's server, with no folder limit, does serve this file. The 404 for the same
        // path further down is therefore due to the limit.
        EXPECT_EQ((co_await http_request(port, "GET", "/resource" + (dir / "private.txt").string())).body,
                  "not served");

        // Port 0 lets the system choose a free port, so this second server can run beside the
        // fixture's on the same loop.
        Server limited(domira::loop(), ServerOptions{.port = 0, .resource_folders = {dir / "shared"}});
        // The Host header has to name this server's own port, or the host check would redirect or
        // refuse the request before the folder check is reached.
        const std::string host = "127.0.0.1:" + std::to_string(limited.port());
        const std::vector<std::pair<std::string, unsigned>> cases = {
            {(dir / "shared" / "open.txt").string(), 200},
            {dir.path().string() + "/shared/../shared/open.txt", 200},
            {(dir / "private.txt").string(), 404},
            {dir.path().string() + "/shared/../private.txt", 404},
            {dir.path().string() + "/shared/%2e%2e/private.txt", 404},
            {(dir / "shared" / "link.txt").string(), 404},  // a link out of the folder
            {(dir / "shared").string(), 404},
            {"/etc/hostname", 404},
        };
        // What counts is where a path leads, not whether it contains dots:
        // shared/../shared/open.txt is served, while shared/../private.txt is refused, with its
        // dots plain or encoded.
        for (const auto& [path, status] : cases) {
            const loopback::Headers host_header{{"Host", host}};
            auto reply = co_await http_request(limited.port(), "GET", "/resource" + path, host_header);
            EXPECT_EQ(reply.status, status) << path;
            if (status == 200) {
                EXPECT_EQ(reply.body, "served") << path;
            }
        }
    });
}

// The static mount is chosen by the decoded path, and the same decoded segments are stripped.
TEST_F(HttpTest, StaticMountStripsTheSegmentsItMatched) {
    // A raw request path, the route it is held against, and the part expected to be left below the
    // route. nullopt means that the path does not lie below it.
    struct Case {
        std::string raw;
        std::string_view route;
        std::optional<std::string_view> below;
    };
    const std::vector<Case> cases = {
        {"/static/favicon2.png", "/static", "favicon2.png"},
        {"/st%61tic/favicon2.png", "/static", "favicon2.png"},
        {"/static/a%2Fb", "/static", "a%2Fb"},
        {"/static%2Ffavicon2.png", "/static", std::nullopt},
        {"/statics/x", "/static", std::nullopt},
        {"/static", "/static", std::nullopt},
        {"/a/b/c/d", "/a/b", "c/d"},
        {"/a/%62/c", "/a/b", "c"},
        {"/a%2Fb/c", "/a/b", std::nullopt},
    };
    // Calls the function directly. Segments are split at real slashes and then compared decoded,
    // so st%61tic matches static, while static%2Ffavicon2.png is a single segment and does not.
    // What is left keeps its escapes: a%2Fb comes back undecoded.
    for (const auto& c : cases) EXPECT_EQ(raw_below_route(c.raw, c.route), c.below) << c.raw;
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        // The same through the server: the escaped spelling of the mount reaches the static file.
        auto icon = co_await http_request(port, "GET", "/st%61tic/favicon2.png");
        EXPECT_EQ(icon.status, 200u);
        EXPECT_EQ(icon.header("content-type"), "image/png");
    });
}

// Resident memory of this process, in bytes.
std::size_t resident_bytes() {
    // On Linux the first two numbers of this file are the total and the resident size, both in
    // pages. With pages of 4096 bytes, 1000 resident pages give 4096000.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A large file leaves in pieces: the server's memory hardly grows, its Content-Length holds,
// and another browser's page is answered while the file is on its way.
TEST_F(HttpTest, ALargeFileIsSentInPiecesWhileOtherPagesAreServed) {
    test_support::ScratchFolder dir{"domira-large"};
    const auto file = dir / "large.bin";
    // 268435456 bytes, four times the growth in memory allowed at the end, so a server that held
    // the whole file at once would clearly exceed the limit.
    constexpr std::uint64_t size = 256ull * 1024 * 1024;
    {
        std::ofstream(file).close();
        std::filesystem::resize_file(file, size);  // sparse: no disk space taken
    }
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        const std::size_t before = resident_bytes();
        bool finished = false;
        loopback::Download got;
        // Runs the download beside this coroutine on the same loop. It writes to got and finished
        // by reference, which is sound because the loop below does not end before finished is set.
        boost::asio::co_spawn(domira::loop(), [&]() -> boost::asio::awaitable<void> {
            got = co_await loopback::download(port, "/resource" + file.string());
            finished = true;
        }, boost::asio::detached);
        std::vector<double> waits_ms;
        // Starts at the first measurement, so the unsigned subtraction at the end cannot wrap,
        // even if memory shrinks or no sample is taken.
        std::size_t peak = before;
        while (!finished) {
            // The pause gives the download time to progress between page requests. Since it may
            // end meanwhile, finished is tested again before a page is asked for.
            co_await loopback::sleep_for(std::chrono::milliseconds(20));
            if (finished) break;
            const auto start = std::chrono::steady_clock::now();
            auto page = co_await http_request(port, "GET", "/h/page");
            EXPECT_EQ(page.status, 200u);
            // A request during which the download ended is left out, so the waits describe pages
            // served wholly while the file was on its way.
            if (!finished)
                waits_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            peak = std::max(peak, resident_bytes());
        }
        EXPECT_EQ(got.status, 200u);
        EXPECT_EQ(got.content_length, size);
        EXPECT_EQ(got.received, size);
        EXPECT_GE(waits_ms.size(), 3u) << "the download ended before other pages were asked for";
        std::sort(waits_ms.begin(), waits_ms.end());
        if (!waits_ms.empty()) {
            // With an even count this takes the upper of the two middle values: of 4 sorted waits,
            // the one at index 2. The median keeps a single slow reply from failing the test.
            const double median = waits_ms[waits_ms.size() / 2];
            std::cout << "pages served during the download: " << waits_ms.size() << ", median " << median
                      << " ms, slowest " << waits_ms.back() << " ms\n";
            EXPECT_LT(median, 250.0);  // loose: the tests run two at a time under the sanitizers
        }
        // Read whole, the 256 MiB file took three times its size; the pages asked for meanwhile
        // and the sanitizers' quarantine of freed memory take a few tens of MiB.
        EXPECT_LT(peak - before, std::size_t{64} * 1024 * 1024) << "resident memory grew with the file";
    });
}

// Servers started one after another on one loop, each stopped while its accept was pending
// and the loop was not running: each answers its own requests (a stopped server's accept once
// took the first connection of the next, which then ended without a reply).
TEST(ServerSequence, AStoppedServerTakesNoConnectionOfTheNextOne) {
    // These tests use no fixture, so they register the routes themselves and can run on their own
    // or in any order.
    register_routes();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Destroyed at the end of each round, after run_on_loop has returned, which gives the stop
        // on an idle loop that this test is about.
        Server server(domira::loop(), ServerOptions{.port = 0});
        run_on_loop([&]() -> boost::asio::awaitable<void> {
            for (int i = 0; i < 2; ++i) {
                auto reply = co_await http_request(server.port(), "GET", "/h/page");
                EXPECT_EQ(reply.status, 200u);
            }
        });
    }
}

// Servers stopped while their accept is under way, among the requests of another server on
// the same loop: each request is answered. (Cancelling the accept at the stop once completed
// some other socket's operation in its place: a client's connect "succeeded" unconnected and
// its request failed with a broken pipe. The requests go round the loop's submission ring,
// whose slots the stops reuse.)
TEST(ServerSequence, StoppingAServerLeavesTheOtherConnectionsOfItsLoopAlone) {
    register_routes();
    Server serving(domira::loop(), ServerOptions{.port = 0});
    run_on_loop([&]() -> boost::asio::awaitable<void> {
        int answered = 0;
        constexpr int rounds = 2000;
        for (int round = 0; round < rounds; ++round) {
            // Held by pointer so that it can be destroyed at a chosen point inside the coroutine,
            // while the loop is running.
            auto stopped = std::make_unique<Server>(domira::loop(), ServerOptions{.port = 0});
            // Even a wait of zero suspends this coroutine and lets the loop run, which the new
            // server needs in order to begin accepting.
            co_await loopback::sleep_for(std::chrono::milliseconds(0));  // its accept is under way
            stopped.reset();
            std::optional<loopback::HttpReply> reply;
            try {
                reply = co_await http_request(serving.port(), "GET", "/h/page");
            } catch (const std::exception& e) {
                // The first failed request ends the test, so a persistent error is reported once
                // with its round and not up to 2000 times.
                ADD_FAILURE() << "round " << round << ": " << e.what();
                co_return;
            }
            if (reply->status == 200u) ++answered;
        }
        // Replies with another status do not end the rounds. They are missing from the count, and
        // this comparison reports them together.
        EXPECT_EQ(answered, rounds);
    });
}

}  // namespace
}  // namespace domira::testing
