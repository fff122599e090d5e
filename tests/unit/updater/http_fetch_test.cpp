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
    if (reply) EXPECT_EQ(reply->body, "xxxxxx");
    if (!c.complete) EXPECT_LT(took, 2800ms) << c.name;
  }
}

// A consumer's refusal stops the transfer and is told apart from a failure.
TEST(HttpGet, ConsumerStopIsNotAFailure) {
  TestHttpServer server;
  server.route("/t", [](const auto&, auto& r) { r.respond(200, std::string(100000, 'x')); });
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
  FetchResult result = fetch(HttpGetRequest{server.url("/t"), 5s, 5s}, 1 << 20, refuser);
  EXPECT_EQ(result.outcome, FetchResult::Outcome::stopped);
  EXPECT_EQ(refuser.total, 100000u);
  EXPECT_GT(refuser.last, 0u);
  EXPECT_LT(refuser.last, 100000u);
}

}  // namespace
}  // namespace updater
