/*
 * Runs the version query and the offer built on it against a real local server, so status,
 * redirects, timeouts and size limits are tested over actual sockets. A test first sets the reply
 * for /version, then calls the client, and then checks the value returned and, where it matters,
 * the requests the server recorded. The offer tests reuse the same fixture and also compare what
 * is printed to standard output. Tests that change environment variables remove them again before
 * any assertion that could end the test early.
 */
#include "updater/version_query.hpp"

#include "test_http_server.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <vorandel_settings.hpp>

#include <cstdlib>
#include <functional>

namespace updater {
namespace {

using updater_test::TestHttpServer;
using namespace std::chrono_literals;

class VersionQuery : public ::testing::Test {
 protected:
  TestHttpServer server;
  std::optional<boost::json::value> fetch() { return fetch_version_info("kestrine", server.url()); }
  void serve_version(int status, std::string body, std::vector<std::string> headers = {}) {
    // Captures copies, because the handler runs on a server thread after this call has returned.
    server.route("/version", [=](const auto&, auto& reply) { reply.respond(status, body, headers); });
  }
};

// The text/plain type shows that the body is parsed whatever type it claims, and the extra field
// that unknown names do no harm.
TEST_F(VersionQuery, SendsGetOfVersionWithAppIdAndParsesJson) {
  serve_version(200, R"({"version":"1.2.0","download_url":"http://x/a.exe","md5":"ab","notes":"n","extra":1})",
                {"Content-Type: text/plain"});
  auto reply = fetch();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("version").as_string(), "1.2.0");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/version?app_id=kestrine");
}

// A blank becomes %20 and not "+", the slash is encoded too, and "é" goes out as its two UTF-8
// bytes C3 A9.
TEST_F(VersionQuery, AppIdIsPercentEncodedAsQueryValue) {
  serve_version(200, "{}");
  EXPECT_TRUE(fetch_version_info("a b&c=d/é", server.url()));
  EXPECT_EQ(server.requests().at(0).target, "/version?app_id=a%20b%26c%3Dd%2F%C3%A9");
}

// The error cases carry valid JSON, so only their status can be the reason for no reply. Even 201
// is refused.
TEST_F(VersionQuery, NoReplyUnlessFinalStatusIs200WithJson) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    bool reply;
  };
  const Case cases[] = {
      {"204", 204, "", false},
      {"404", 404, R"({"version":"9"})", false},
      {"500", 500, R"({"version":"9"})", false},
      {"201 with json", 201, R"({"version":"9"})", false},
      {"not json", 200, "<html>hello</html>", false},
      {"empty body", 200, "", false},
      {"json array", 200, "[1,2]", true},  // a value, which the flow then rejects
  };
  for (const auto& c : cases) {
    serve_version(c.status, c.body);
    EXPECT_EQ(fetch().has_value(), c.reply) << c.name;
  }
}

// The first hop gives an absolute address and the second only a path, so both forms must be
// resolved. The second half keeps the hops and changes just the end: a 404 there counts although
// redirects led to it.
TEST_F(VersionQuery, FollowsRedirectsToTheFinalStatus) {
  server.route("/version", [&](const auto&, auto& r) { r.respond(302, "", {"Location: " + server.url("/hop")}); });
  server.route("/hop", [&](const auto&, auto& r) { r.respond(301, "", {"Location: /final"}); });
  server.route("/final", [](const auto&, auto& r) { r.respond(200, R"({"version":"5.0"})"); });
  auto reply = fetch();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("version").as_string(), "5.0");

  server.route("/final", [](const auto&, auto& r) { r.respond(404, R"({"version":"5.0"})"); });
  EXPECT_FALSE(fetch());
}

TEST_F(VersionQuery, IgnoresProxySettingsOfTheEnvironment) {
  // A proxy that does not exist: a client that used it would fail.
  for (const char* var : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    setenv(var, "http://127.0.0.1:9", 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  serve_version(200, R"({"version":"1"})");
  auto reply = fetch();
  for (const char* var : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(var);
  EXPECT_TRUE(reply);
}

TEST_F(VersionQuery, SlowServerTimesOut) {
  server.route("/version", [](const auto&, auto& r) {
    // The handler would wait 20 s, but the server's destructor ends the pause, so the test takes
    // only as long as the client's own timeout.
    if (r.pause(20s)) r.respond(200, R"({"version":"9"})");
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(fetch());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

// The peak resident size of this process so far, in bytes.
std::uint64_t peak_rss() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB. It is a high-water mark and never falls when memory is freed.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// A reply above 1 MiB is no usable reply, read no further than the cap: memory stays bounded.
TEST_F(VersionQuery, ReplyAboveTheCapIsNoReply) {
  const std::string notes(60 << 20, 'n');
  const std::string big = R"({"version":"9","notes":")" + notes + R"("})";
  // The text around the notes takes 26 bytes, so the whole is 1048576 - 40 + 26 = 1048562 bytes,
  // 14 below the cap.
  const std::string just_under = R"({"version":"9","notes":")" + std::string((1 << 20) - 40, 'n') + R"("})";
  ASSERT_LE(just_under.size(), 1u << 20);
  const std::string chunk(1 << 16, ' ');
  struct Case {
    const char* name;
    std::function<void(const TestHttpServer::Request&, TestHttpServer::Reply&)> handler;
    bool reply;
  };
  const Case cases[] = {
      {"60 MB notes", [&](const auto&, auto& r) { r.respond(200, big); }, false},
      {"endless body",
       [&](const auto&, auto& r) {
         // No Content-Length, so the client cannot refuse by the announced size and has to count
         // what it reads.
         if (!r.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"version\":\"9\",\"x\":\"")) return;
         // Up to 16384 chunks of 64 KiB, 1 GiB in all; the loop ends sooner once the client has
         // closed and send fails.
         for (int i = 0; i < 16384 && r.send(chunk); ++i) {
         }
       },
       false},
      {"just under 1 MiB", [&](const auto&, auto& r) { r.respond(200, just_under); }, true},
  };
  for (const auto& c : cases) {
    server.route("/version", c.handler);
    // Read after the large strings were built, so they do not count as growth caused by the fetch.
    const std::uint64_t before = peak_rss();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch().has_value(), c.reply) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
    EXPECT_LT(peak_rss() - before, 24u << 20) << c.name;
  }
}

// The 5 s wait is for each piece of data: a reply that sends a byte every 1.5 s, for longer
// than the wait, arrives whole.
TEST_F(VersionQuery, ReplyTricklingLongerThanTheWaitSucceeds) {
  const std::string body = R"({"version":"9"})";
  server.route("/version", [&](const auto&, auto& r) {
    if (!r.send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"))
      return;
    // Each gap of 1.5 s is well below the wait, though the six together exceed it. The other 9 of
    // the 15 bytes follow at once.
    for (char c : body.substr(0, 6))  // six bytes over 9 s
      if (!r.send(std::string(1, c)) || !r.pause(1500ms)) return;
    r.send(body.substr(6));
  });
  auto start = std::chrono::steady_clock::now();
  auto reply = fetch();
  // Proves that the reply really took longer than 5 s; otherwise success would say nothing about
  // the wait.
  EXPECT_GT(std::chrono::steady_clock::now() - start, 8s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("version").as_string(), "9");
}

// The entry without an address asks $KESTRINE_SERVER_URL when it is set and not empty, the
// built-in SERVER_URL otherwise.
TEST_F(VersionQuery, EnvironmentOverridesTheBuiltInAddress) {
  serve_version(200, R"({"version":"7"})");
  setenv(SERVER_URL_VARIABLE, server.url().c_str(), 1);
  auto reply = fetch_version_info("kestrine");
  EXPECT_EQ(server_url(), server.url());
  setenv(SERVER_URL_VARIABLE, "", 1);
  EXPECT_EQ(server_url(), settings::SERVER_URL);
  unsetenv(SERVER_URL_VARIABLE);
  EXPECT_EQ(server_url(), settings::SERVER_URL);
  // Checked after the variable is gone, since a failed ASSERT leaves the test at once and would
  // pass the setting on to later tests.
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("version").as_string(), "7");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(VersionQueryNoServer, ConnectionRefusedGivesNoReply) {
  std::string url;
  {
    // Destroyed at the end of the block, which leaves an address where nothing listens any more.
    TestHttpServer gone;
    url = gone.url();
  }
  EXPECT_FALSE(fetch_version_info("kestrine", url));
  EXPECT_FALSE(fetch_version_info("kestrine", "not a url"));
}

class FindOffer : public VersionQuery {
 protected:
  // The local version is fixed at 1.1.0. Only find_offer runs while output is captured, so the
  // console text is its own.
  std::optional<Offer> offer(const std::string& body, std::string* console) {
    serve_version(200, body);
    testing::internal::CaptureStdout();
    auto o = find_offer("kestrine", "1.1.0", server.url());
    *console = testing::internal::GetCapturedStdout();
    return o;
  }
};

// The values come through as sent: the blanks around the version stay and the digest keeps its
// upper case, although the comparison with 1.1.0 ignores the blanks.
TEST_F(FindOffer, NewerVersionGivesTheFourValues) {
  std::string console;
  auto o = offer(R"({"version":" 1.2.0 ","download_url":"http://h/f.exe","md5":"AB","notes":"fixes"})", &console);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->version, " 1.2.0 ");
  EXPECT_EQ(o->download_url.as_string(), "http://h/f.exe");
  EXPECT_EQ(o->md5.as_string(), "AB");
  EXPECT_EQ(o->notes.as_string(), "fixes");
  EXPECT_EQ(console, "");
}

TEST_F(FindOffer, VersionOnlyGivesEmptyTexts) {
  std::string console;
  auto o = offer(R"({"version":"2"})", &console);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->download_url.as_string(), "");
  EXPECT_EQ(o->md5.as_string(), "");
  EXPECT_EQ(o->notes.as_string(), "");
}

// "v2.0" and the number 3 look newer but are no valid version texts; they count as (0), which is
// below (1,1,0). The line names the local version, not the remote one.
TEST_F(FindOffer, NotNewerWritesUpToDateLine) {
  for (const char* body : {R"({"version":"1.1.0"})", R"({"version":"v2.0"})", R"({})",
                           R"({"version":3})", R"({"version":"1.0.9"})"}) {
    std::string console;
    EXPECT_FALSE(offer(body, &console)) << body;
    EXPECT_EQ(console, "[更新] 已是最新版本 v1.1.0\n") << body;
  }
}

// Valid JSON that is not an object is treated like a failed query: no offer, and no claim of being
// up to date.
TEST_F(FindOffer, NoObjectEndsSilently) {
  for (const char* body : {"[1]", "\"1.2\"", "not json"}) {
    std::string console;
    EXPECT_FALSE(offer(body, &console)) << body;
    EXPECT_EQ(console, "") << body;
  }
}

}  // namespace
}  // namespace updater
