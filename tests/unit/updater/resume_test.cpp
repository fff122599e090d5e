// Downloads that survive a dropped connection: the next attempt asks for the rest with Range
// and If-Range and appends it, or starts the file over when the server's answer does not
// continue what was kept. Each case ends with the verified file or a clean failure.
#include "updater/download.hpp"

#include "fake_download_ui.hpp"
#include "test_bytes.hpp"
#include "test_digest.hpp"
#include "test_http_server.hpp"
#include "test_release.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>

#include "file_text.hpp"
#include "scratch_folder.hpp"

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using updater_test::FakeDownloadUi;
using updater_test::TestHttpServer;

// A download service for one file that drops the first connection after DROP_AT bytes.
struct Service {
  // If-Range needs a strong validator. A weak ETag or none at all leaves the client no way to tell
  // that the rest belongs to the bytes it kept.
  enum class Validator { etag, last_modified, weak_etag, none };
  Validator validator = Validator::etag;
  bool honours_range = true;   // false: a range request gets the whole file (200)
  bool changes = false;        // after the drop the file is another one, under another validator
  bool refuses_range = false;  // a range request gets 416
  // Counts requests from the start of a case, so a value above the number of attempts, such as 99,
  // drops them all.
  int drops = 1;               // connections dropped at DROP_AT before one is served whole

  // An offset into the file, not a number of bytes per connection: a request that resumes at
  // 150000 and is dropped as well gets no body at all.
  static constexpr std::size_t DROP_AT = 150000;
};

// A test describes the server with serve, runs one whole download with run, and then looks at the
// UI, the folder, the console text and the requests that the server saw.
class Resume : public ::testing::Test {
 protected:
  // The handler keeps its own copy of the service, because it outlives the argument. The counters
  // restart so that the first request of each case is number 1, which decides both the drop and
  // the change of file.
  void serve(const Service& s) {
    served = 0;
    requests = 0;
    server.route("/file", [this, s](const TestHttpServer::Request& req, TestHttpServer::Reply& r) {
      const int n = ++requests;
      const bool changed = s.changes && n > 1;
      const std::string& file = changed ? other : body;
      std::string validator_header, validator;
      switch (s.validator) {
        case Service::Validator::etag: validator = changed ? "\"v2\"" : "\"v1\""; validator_header = "ETag: " + validator; break;
        case Service::Validator::weak_etag: validator = "W/\"v1\""; validator_header = "ETag: " + validator; break;
        case Service::Validator::last_modified:
          validator = changed ? "Sat, 02 Jan 2027 10:00:00 GMT" : "Fri, 01 Jan 2027 10:00:00 GMT";
          validator_header = "Last-Modified: " + validator;
          break;
        case Service::Validator::none: break;
      }
      // Zero means the whole file with status 200. It stays zero for a request without Range, for
      // a server that ignores Range and for a validator that no longer matches.
      std::size_t from = 0;
      auto range = req.headers.find("range");
      if (range != req.headers.end() && s.refuses_range) {
        r.respond(416, "", {"Content-Range: bytes */" + std::to_string(file.size())});
        return;
      }
      if (range != req.headers.end() && s.honours_range) {
        // A range counts only if If-Range is absent or names the current validator. After a change
        // the client sends "v1" while the file has "v2", so it gets the whole new file. For
        // "bytes=150000-" the number is parsed from "150000-" and ends at the dash.
        auto if_range = req.headers.find("if-range");
        if (if_range == req.headers.end() || if_range->second == validator)
          from = std::stoull(range->second.substr(std::string("bytes=").size()));
      }
      std::string head = from > 0 ? "HTTP/1.1 206 Partial\r\n" : "HTTP/1.1 200 OK\r\n";
      // Promises everything from the offset on, even when the connection will be dropped. That is
      // how the client can tell a cut: 400000 bytes announced, 150000 received.
      head += "Connection: close\r\nContent-Length: " + std::to_string(file.size() - from) + "\r\n";
      if (from > 0)
        head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(file.size() - 1) + "/" +
                std::to_string(file.size()) + "\r\n";
      if (!validator_header.empty()) head += validator_header + "\r\n";
      if (!r.send(head + "\r\n")) return;
      // A dropped connection stops at 150000. That is nine pieces of 16384 bytes and a last one of
      // 2544.
      const std::size_t end = n <= s.drops ? Service::DROP_AT : file.size();
      for (std::size_t i = from; i < end; i += 16384) {
        const std::size_t piece = std::min<std::size_t>(16384, end - i);
        // A failed send means that the client has gone; such a piece is not counted as served.
        if (!r.send(std::string_view(file).substr(i, piece))) return;
        served += piece;
      }
    });
  }

  // The download worker for /file announced as `body` (its MD5 and the publisher's statement).
  std::string run(std::vector<std::chrono::milliseconds> pauses = {10ms, 20ms, 40ms}) {
    // The MD5 and the signed statement describe body even when the server changes to the other
    // file, so a changed file has to fail verification. Each run has a new PartialDownload, so
    // nothing kept in that object carries over from the case before.
    DownloadJob job{boost::json::value(server.url("/file")), boost::json::value(md5_hex(body)), "1.2.0",
                    std::make_shared<PartialDownload>(dir / "kestrine_v1.2.0.exe"),
                    boost::json::value(publisher.sign(body)),
                    ReleaseExpectation{"kestrine", settings::RELEASE_PLATFORM, "1.2.0", "1.1.0"},
                    std::make_shared<const std::vector<minisign::PublicKey>>(1, publisher.key.public_key())};
    job.retry_pauses = std::move(pauses);
    testing::internal::CaptureStdout();
    _do_download(job, ui);
    return testing::internal::GetCapturedStdout();
  }

  TestHttpServer server;
  FakeDownloadUi ui;
  updater_test::TestPublisher publisher;
  test_support::ScratchFolder dir{"updater-resume"};
  // Equal in length and different in content, so a swapped file cannot be noticed by its size.
  const std::string body = random_bytes(400000, 1), other = random_bytes(400000, 2);
  // Atomic because the route handler and the test may run on different threads.
  std::atomic<std::size_t> served{0};
  std::atomic<int> requests{0};
};

TEST_F(Resume, ADroppedDownloadGoesOnOrStartsOverAndEndsVerifiedOrCleanly) {
  using V = Service::Validator;
  enum class End { verified, verify_failed, download_failed };
  struct Case {
    const char* name;
    Service service;
    bool resumed;        // the second attempt asked for the rest
    std::size_t served;  // body bytes the service sent in all
    End end;
  };
  const std::size_t size = 400000, drop = Service::DROP_AT;
  // A resumed download costs 150000 + 250000 = 400000 body bytes, one that starts over 150000 +
  // 400000 = 550000. The 416 case takes a third request, since this server refuses any that
  // carries a range. The flags in the braces follow the order of Service's fields, and those left
  // out keep their defaults.
  const Case cases[] = {
      {"ETag", {V::etag}, true, size, End::verified},
      {"Last-Modified only", {V::last_modified}, true, size, End::verified},
      {"a server that ignores Range", {V::etag, false}, true, drop + size, End::verified},
      {"a file that changed", {V::etag, true, true}, true, drop + size, End::verify_failed},
      {"416", {V::etag, true, false, true}, true, drop + size, End::verified},
      {"no validator", {V::none}, false, drop + size, End::verified},
      {"only a weak ETag", {V::weak_etag}, false, drop + size, End::verified},
      {"dropped at every attempt", {V::etag, true, false, false, 99}, true, drop, End::download_failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.reset();
    serve(c.service);
    // The server's list of requests grows over all cases, so those of earlier cases are cut off
    // before the indexes below are used.
    const std::size_t earlier = server.requests().size();
    const std::string console = run();
    auto seen = server.requests();
    seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(earlier));
    // The second request shows whether the client resumed, so it must exist before it is read.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[1].headers.count("range"), c.resumed ? 1u : 0u);
    if (c.resumed) {
      // Exactly the first missing byte: 150000 bytes were kept, at offsets 0 to 149999.
      EXPECT_EQ(seen[1].headers.at("range"), "bytes=" + std::to_string(drop) + "-");
      EXPECT_EQ(seen[1].headers.count("if-range"), 1u);
    }
    if (c.end != End::download_failed) {
      EXPECT_EQ(served.load(), c.served);
    }
    EXPECT_NE(console.find("[更新] 下载中断（"), std::string::npos) << console;
    switch (c.end) {
      case End::verified:
        ASSERT_EQ(ui.confirmed.size(), 1u) << console;
        EXPECT_EQ(test_support::read(dir / "kestrine_v1.2.0.exe"), body);
        break;
      case End::verify_failed:
        EXPECT_EQ(ui.verify_failed_boxes, 1) << console;
        EXPECT_FALSE(fs::exists(dir / "kestrine_v1.2.0.exe"));
        break;
      case End::download_failed:
        // Three pauses allow three attempts after the first.
        EXPECT_EQ(seen.size(), 4u) << "the first attempt and three more";
        EXPECT_TRUE(ui.confirmed.empty());
        EXPECT_EQ(ui.verify_failed_boxes, 0);
        EXPECT_NE(console.find("[更新] 下载失败："), std::string::npos) << console;
        EXPECT_FALSE(fs::exists(dir / "kestrine_v1.2.0.exe"));
        break;
    }
  }
}

// Progress goes on from the bytes kept, and a cancel during the pause ends it at once.
TEST_F(Resume, ProgressContinuesAndCancelInThePauseStops) {
  // The default service has a strong ETag and drops once, so this download resumes.
  serve({});
  run();
  ASSERT_EQ(ui.confirmed.size(), 1u);
  double previous = 0;
  for (const auto& p : ui.progress) {
    // Progress that began again at zero after the drop would fall below the previous value.
    EXPECT_GE(p.pct, previous);
    previous = p.pct;
  }
  const std::size_t reports = ui.progress.size();
  // 400000 / 16384 is 24, so fewer than 34 reports are allowed.
  EXPECT_LT(reports, 400000 / 16384 + 10) << "no bytes counted twice";

  ui.reset();
  serve({});
  const std::size_t earlier = server.requests().size();
  // Half a second is enough for the first connection to be dropped, so the flag is set while the
  // worker sits in its pause of 10 s. Finishing within 5 s shows that the pause was cut short.
  std::thread canceller([&] {
    std::this_thread::sleep_for(500ms);
    ui.cancel_flag = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string console = run({10s});
  // Joined before the expectations, because destroying a thread that is still joinable ends the
  // process.
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(ui.confirmed.empty());
  EXPECT_EQ(server.requests().size(), earlier + 1) << "no attempt after the cancel";
  EXPECT_FALSE(fs::exists(dir / "kestrine_v1.2.0.exe"));
}

TEST(ContentRange, OnlyAWholeRangeOfKnownBytes) {
  struct Case {
    const char* text;
    bool valid;
  };
  for (const Case& c : {Case{"bytes 0-9/10", true}, Case{"bytes 150000-399999/400000", true}, Case{"bytes 5-9/*", true},
                        Case{"bytes 5-4/10", false}, Case{"bytes 5-10/10", false}, Case{"bytes */10", false},
                        Case{"items 0-9/10", false}, Case{"bytes -9/10", false}, Case{"", false}}) {
    EXPECT_EQ(parse_content_range(c.text).has_value(), c.valid) << c.text;
  }
}

}  // namespace
}  // namespace updater
