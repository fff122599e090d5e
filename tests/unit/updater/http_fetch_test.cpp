/*
 * Checks the HTTP layer under the downloader against a local server: its time limits, how a
 * consumer stops a transfer, and which addresses and redirects it accepts. `fetch` shows the final
 * reply's head to a `FetchConsumer`, then hands it the body in pieces, and the returned
 * `FetchResult` tells how the transfer ended. `fetch_small` gives a whole short reply instead, or
 * nothing on failure. The two address functions are tested without a server, on strings alone.
 */
#include "updater/http_fetch.hpp"

#include "test_http_server.hpp"

#include <gtest/gtest.h>

namespace updater {
namespace {

using updater_test::TestHttpServer;
using namespace std::chrono_literals;

// The data wait restarts with each piece: steady trickles pass, a silence as long as the wait
// ends the transfer, before the head or in the middle of the body.
TEST(HttpGet, DataWaitIsPerPiece) {
  TestHttpServer server;
  const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 6\r\n\r\n";
  // Builds a handler that sends six bytes with `gap` after each one. Before byte number
  // `silent_after`, counted from 0, it falls silent for 3 s; -1 matches no index, so that handler
  // never does. With 2, two bytes arrive before the silence.
  auto trickle = [&](std::chrono::milliseconds gap, int silent_after) {
    return [=](const auto&, auto& r) {
      if (!r.send(head)) return;
      for (int i = 0; i < 6; ++i) {
        if (i == silent_after && !r.pause(3s)) return;
        if (!r.send("x") || !r.pause(gap)) return;
      }
    };
  };
  struct Case {
    const char* name;
    std::function<void(const TestHttpServer::Request&, TestHttpServer::Reply&)> handler;
    bool complete;
  };
  // The first case lasts 6 * 0.6 = 3.6 s in total, well over the 1 s wait, yet passes because no
  // single gap reaches it. A wait measured from the start of the transfer would fail it.
  const Case cases[] = {
      {"a byte every 0.6 s for 3.6 s", trickle(600ms, -1), true},
      {"silent before the head", [](const auto&, auto& r) { if (r.pause(3s)) r.send("HTTP/1.1 200 OK\r\n\r\n"); }, false},
      {"silent in the body", trickle(100ms, 2), false},
  };
  for (const auto& c : cases) {
    server.route("/t", c.handler);
    auto start = std::chrono::steady_clock::now();
    auto reply = fetch_small(HttpGetRequest{server.url("/t"), 1s, 1s}, 100);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reply.has_value(), c.complete) << c.name;
    if (reply) {
      EXPECT_EQ(reply->body, "xxxxxx");
    }
    if (!c.complete) {
      // The handler resumes after 3 s, so finishing sooner shows that the client's own wait ended
      // the transfer, not something the server did.
      EXPECT_LT(took, 2800ms) << c.name;
    }
  }
}

// Collects a reply and counts the heads it was shown.
struct StringSink : FetchConsumer {
  bool on_start(const FetchStart&) override {
    ++starts;
    return true;
  }
  bool on_piece(std::string_view piece, std::uint64_t) override {
    body.append(piece);
    return true;
  }
  int starts = 0;
  std::string body;
};

// A consumer's refusal stops the transfer and is told apart from a failure.
TEST(HttpGet, ConsumerStopIsNotAFailure) {
  TestHttpServer server;
  server.route("/t", [](const auto&, auto& r) { r.respond(200, std::string(100000, 'x')); });
  // Accepts the head, notes the declared total, and refuses the first piece it is given.
  struct Refuser : FetchConsumer {
    bool on_start(const FetchStart& s) override {
      total = s.total;
      return true;
    }
    bool on_piece(std::string_view, std::uint64_t received) override {
      last = received;
      return false;
    }
    std::uint64_t total = 0, last = 0;
  } refuser;
  // The size limit of 1 MiB is above the 100000 bytes served, so the stop can only come from the
  // consumer.
  FetchResult result = fetch(HttpGetRequest{server.url("/t"), 5s, 5s}, 1 << 20, refuser);
  EXPECT_EQ(result.outcome, FetchResult::Outcome::stopped);
  EXPECT_EQ(refuser.total, 100000u);
  EXPECT_GT(refuser.last, 0u);
  // The refused piece must be just a part of the body; a count of 100000 would mean that
  // everything had been read before the consumer was asked.
  EXPECT_LT(refuser.last, 100000u);
}

// Which addresses are fetched and where a redirect may lead: the same rule for every transport.
TEST(HttpAddresses, OnlyAbsoluteHttpAddressesAndNoStepDownFromHttps) {
  struct Case {
    const char* url;
    bool fetchable;
  };
  const Case addresses[] = {
      {"http://127.0.0.1:8000/f.exe", true},
      {"HTTPS://Example.com/f.exe?x=1", true},
      {"127.0.0.1:8000/f.exe", false},  // curl would have guessed http
      {"example.com/f.exe", false},
      {"localhost:8000/f.exe", false},  // reads as the scheme "localhost"
      {"//example.com/f.exe", false},
      {"ftp://example.com/f.exe", false},
      {"file:///etc/passwd", false},
      {"http:///f.exe", false},
      {"", false},
  };
  for (const auto& c : addresses) {
    std::string error;
    EXPECT_EQ(fetchable_address(c.url, error), c.fetchable) << c.url;
    // The error text must be filled exactly when the address is refused, so that a caller has a
    // reason to show.
    EXPECT_EQ(error.empty(), c.fetchable) << c.url;
  }

  struct Hop {
    const char* from;
    const char* location;
    const char* to;  // nullptr: refused
  };
  // Relative targets are resolved against the address they came from: "z?q=1" replaces the last
  // segment of "/x/y" and gives "/x/z?q=1", and "//b.example/f" takes over the https scheme.
  // Moving up from http to https is allowed; moving down is refused, also when the scheme is in
  // capitals.
  const Hop hops[] = {
      {"http://a.example/x/y", "/z", "http://a.example/z"},
      {"http://a.example/x/y", "z?q=1", "http://a.example/x/z?q=1"},
      {"http://a.example/x", "https://b.example/f", "https://b.example/f"},
      {"https://a.example/x", "https://b.example/f", "https://b.example/f"},
      {"https://a.example/x", "//b.example/f", "https://b.example/f"},
      {"https://a.example/x", "/f", "https://a.example/f"},
      {"https://a.example/x", "http://a.example/f", nullptr},
      {"https://a.example/x", "HTTP://a.example/f", nullptr},
      {"http://a.example/x", "ftp://a.example/f", nullptr},
      {"http://a.example/x", "file:///etc/passwd", nullptr},
      {"http://a.example/x", "http://[bad", nullptr},
  };
  for (const auto& h : hops) {
    std::string error;
    auto to = redirect_target(h.from, h.location, error);
    EXPECT_EQ(to.has_value(), h.to != nullptr) << h.from << " -> " << h.location << ": " << error;
    if (to && h.to) {
      EXPECT_EQ(*to, h.to);
    }
  }
}

// Redirects are followed by fetch() itself, relative ones too, up to the bound; a refused
// address reaches no server.
TEST(HttpGet, RedirectsAreFollowedAndBounded) {
  TestHttpServer server;
  // The chain uses both forms of target: a relative "b", resolved to /b, and then a full URL to
  // /c.
  server.route("/a", [](const auto&, auto& r) { r.respond(302, "moved", {"Location: b"}); });
  server.route("/b", [&](const auto&, auto& r) { r.respond(307, "", {"Location: " + server.url("/c")}); });
  server.route("/c", [](const auto&, auto& r) { r.respond(200, "final"); });
  server.route("/loop", [](const auto&, auto& r) { r.respond(301, "", {"Location: /loop"}); });
  server.route("/no-location", [](const auto&, auto& r) { r.respond(302, "body of a 302"); });

  auto reply = fetch_small(HttpGetRequest{server.url("/a"), 5s, 5s}, 100);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "final");

  StringSink sink;
  FetchResult loop = fetch(HttpGetRequest{server.url("/loop"), 5s, 5s}, 100, sink);
  EXPECT_FALSE(loop.complete());
  EXPECT_EQ(loop.error, "重定向超过 30 次");
  EXPECT_EQ(sink.starts, 0) << "no redirect reply reaches the consumer";

  // A 302 without a Location leads nowhere, so it is handed back as an ordinary reply with its own
  // status and not treated as a failure.
  reply = fetch_small(HttpGetRequest{server.url("/no-location"), 5s, 5s}, 100);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 302);

  const std::size_t before = server.requests().size();
  // The host and port are those of the running server, so a client that guessed the missing scheme
  // would succeed and add to the request count.
  FetchResult bare = fetch(HttpGetRequest{"127.0.0.1:" + std::to_string(server.port()) + "/c", 5s, 5s}, 100, sink);
  EXPECT_FALSE(bare.complete());
  EXPECT_EQ(server.requests().size(), before);
}

// Nothing asks for a compressed reply.
TEST(HttpGet, SendsNoAcceptEncoding) {
  TestHttpServer server;
  server.route("/t", [](const auto&, auto& r) { r.respond(200, "x"); });
  ASSERT_TRUE(fetch_small(HttpGetRequest{server.url("/t"), 5s, 5s}, 100));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.count("accept-encoding"), 0u);
}

// The whole transfer, redirects included, ends at the deadline however steadily data comes.
TEST(HttpGet, DeadlineBoundsTheWholeTransfer) {
  TestHttpServer server;
  // The redirect uses up 400 ms before /slow begins, so this case also spends part of the deadline
  // on a reply that the consumer never sees.
  server.route("/hop", [](const auto&, auto& r) {
    if (r.pause(400ms)) r.respond(302, "", {"Location: /slow"});
  });
  server.route("/slow", [](const auto&, auto& r) {
    if (!r.send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 100\r\n\r\n")) return;
    // All 100 bytes would take 20 s, while the 200 ms gaps stay well inside the 1 s wait.
    for (int i = 0; i < 100; ++i)
      if (!r.send("x") || !r.pause(200ms)) return;
  });
  for (const char* path : {"/slow", "/hop"}) {
    StringSink sink;
    auto start = std::chrono::steady_clock::now();
    FetchResult result = fetch(HttpGetRequest{server.url(path), 1s, 1s, 1500ms}, 1000, sink);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(result.complete()) << path;
    // The deadline is 1500 ms, but the message gives it in whole seconds, rounded down to 1.
    EXPECT_NE(result.error.find("time limit of 1 s"), std::string::npos) << path << ": " << result.error;
    // The lower bound shows that the full 1500 ms were granted, and that the 1 s wait did not end
    // the transfer first.
    EXPECT_GT(took, 1400ms) << path;
    EXPECT_LT(took, 4s) << path << ": the per-wait time alone would never end it";
  }
}

}  // namespace
}  // namespace updater
