/*
 * Drives the download worker `_do_download` against a local HTTP server and judges it by three
 * outcomes: the console text, what the UI double recorded, and the file left at the destination. A
 * test in the `Download` fixture registers a route, builds a job whose MD5 and signature match the
 * expected bytes, passes it to the worker, and then reads the results. The route has to exist
 * before the worker starts, and the UI double must be reset between cases in a loop because its
 * counters add up. The jobs allow a single attempt, so one failure gives one console line. The
 * closing tests check the console text, MD5 and path helpers directly, without a server.
 */
#include "updater/download.hpp"

#include "updater/console.hpp"

#include "fake_download_ui.hpp"
#include "test_bytes.hpp"
#include "test_digest.hpp"
#include "test_http_server.hpp"
#include "test_release.hpp"
#include "scratch_folder.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <random>

namespace updater {
namespace {

using updater_test::FakeDownloadUi;
using updater_test::TestHttpServer;
using updater_test::TestPublisher;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Compresses in a single `deflate` call, so the output buffer must hold the whole result from the
// start; there is no loop to supply more room.
std::string gzip(const std::string& data) {
  z_stream zs{};
  // A window value of 31 is 15 + 16: the largest window, plus the request for a gzip wrapper
  // instead of zlib's own. Without the 16, the bytes would not match the `Content-Encoding: gzip`
  // header they are served under.
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // `compressBound` allows for the smaller zlib wrapper, 6 bytes against gzip's 18, so the extra
  // 64 bytes cover the difference.
  std::string out(compressBound(data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // Cuts the buffer to the bytes produced; the unused zeros would otherwise be sent as part of the
  // body and counted in its length.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::shared_ptr<PartialDownload> file(const fs::path& p) { return std::make_shared<PartialDownload>(p); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Download : public ::testing::Test {
 protected:
  // Serves `body` at /file in slices of `slice` bytes with a pause between them.
  void serve_file(std::string body, bool with_length = true, std::size_t slice = 100000,
                  std::chrono::milliseconds gap = 0ms, std::vector<std::string> extra = {}) {
    // Captures by copy because the handler runs after `serve_file` has returned and its parameters
    // are gone.
    server.route("/file", [=](const auto&, auto& r) {
      std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
      // Without this header, the closing of the connection is the only mark of the body's end, so
      // the client cannot know the total in advance.
      if (with_length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
      for (const auto& h : extra) head += h + "\r\n";
      if (!r.send(head + "\r\n")) return;
      for (std::size_t i = 0; i < body.size(); i += slice) {
        // `substr` shortens the last slice by itself: 300000 bytes in slices of 65536 make four
        // full ones and a fifth of 37856.
        if (!r.send(std::string_view(body).substr(i, slice))) return;
        if (gap > 0ms && !r.pause(gap)) return;
      }
    });
  }

  // A job for the file at `path`, whose reply gives `md5` and the publisher's signature of
  // `signed_file` as release 1.2.0 of this program.
  DownloadJob job(const boost::json::value& md5, const std::string& path = "/file",
                  const std::string* signed_file = nullptr) {
    // The signature, like `md5`, is for the bytes expected on disk, not those on the wire. A test
    // that serves anything other than `body` must therefore pass `signed_file`; null means `body`.
    // The pointer is used only during this call.
    DownloadJob j{boost::json::value(server.url(path)), md5, "1.2.0", file(dest),
                  boost::json::value(publisher.sign(signed_file ? *signed_file : body)),
                  ReleaseExpectation{"kestrine", settings::RELEASE_PLATFORM, "1.2.0", "1.1.0"}, keys};
    j.retry_pauses = {};  // one attempt: resume_test.cpp tries again
    return j;
  }

  // Runs the worker and returns its console output.
  std::string run(const DownloadJob& j) {
    testing::internal::CaptureStdout();
    _do_download(j, ui);
    return testing::internal::GetCapturedStdout();
  }

  TestHttpServer server;
  FakeDownloadUi ui;
  test_support::ScratchFolder dir{"updater-dl"};
  // Members are initialised in the order of declaration: `dir` must stay above this path, and
  // `publisher` above `keys`, which takes its public key so that signatures made by `job` can be
  // verified.
  fs::path dest = dir / "kestrine_v1.2.0.exe";
  const std::string body = random_bytes(300000);
  TestPublisher publisher;
  std::shared_ptr<const std::vector<minisign::PublicKey>> keys =
      std::make_shared<const std::vector<minisign::PublicKey>>(1, publisher.key.public_key());
};

TEST_F(Download, WithLengthReportsEachPieceThenHundredAndConfirms) {
  serve_file(body);
  EXPECT_EQ(run(job(boost::json::value(md5_hex(body)))), "");
  ASSERT_EQ(ui.confirmed.size(), 1u);
  EXPECT_EQ(ui.confirmed[0].first, "1.2.0");
  EXPECT_EQ(ui.confirmed[0].second, dest);
  EXPECT_EQ(read_file(dest), body);
  EXPECT_EQ(ui.closes, 1);

  ASSERT_GE(ui.progress.size(), 6u);  // 300000 bytes need at least five pieces of 65536
  double previous_mb = 0;
  // Leaves out the last report, which is the closing 100% with both sizes at zero and would break
  // the checks on steps and totals.
  for (std::size_t i = 0; i + 1 < ui.progress.size(); ++i) {
    const auto& p = ui.progress[i];
    // Turns the step between two reports back into bytes: none may advance by more than one piece
    // of 65536.
    EXPECT_LE((p.downloaded_mb - previous_mb) * 1048576.0, 65536.0) << "piece " << i;
    EXPECT_NEAR(p.total_mb, 300000 / 1048576.0, 1e-12);
    EXPECT_NEAR(p.pct, p.downloaded_mb / p.total_mb * 100.0, 1e-9);
    previous_mb = p.downloaded_mb;
  }
  // The report before the closing one belongs to the last piece, so the counted bytes must already
  // have reached the full 300000.
  EXPECT_NEAR(ui.progress[ui.progress.size() - 2].pct, 100.0, 1e-9);
  const auto& last = ui.progress.back();
  EXPECT_EQ(last.pct, 100.0);
  EXPECT_EQ(last.downloaded_mb, 0.0);
  EXPECT_EQ(last.total_mb, 0.0);
}

TEST_F(Download, WithoutLengthOnlyTheFinalHundred) {
  serve_file(body, /*with_length=*/false);
  EXPECT_EQ(run(job(boost::json::value(md5_hex(body)))), "");
  // With no total there is no percentage to work out, so the pieces go unreported and the closing
  // 100% stands alone.
  ASSERT_EQ(ui.progress.size(), 1u);
  EXPECT_EQ(ui.progress[0].pct, 100.0);
  EXPECT_EQ(ui.progress[0].total_mb, 0.0);
  EXPECT_EQ(ui.confirmed.size(), 1u);
  EXPECT_EQ(read_file(dest), body);
}

TEST_F(Download, GzipBodyIsStoredDecoded) {
  std::string text(200000, 'a');
  serve_file(gzip(text), true, 100000, 0ms, {"Content-Encoding: gzip"});
  // The digest and signature are those of the plain text, so the job succeeds only if both are
  // checked against the decoded bytes.
  EXPECT_EQ(run(job(boost::json::value(md5_hex(text)), "/file", &text)), "");
  EXPECT_EQ(ui.confirmed.size(), 1u);
  EXPECT_EQ(read_file(dest), text);
}

TEST_F(Download, RedirectIsFollowedAndDigestInCapitalsAccepted) {
  serve_file(body);
  server.route("/moved", [&](const auto&, auto& r) { r.respond(302, "", {"Location: /file"}); });
  std::string digest = md5_hex(body);
  // The cast to `unsigned char` is needed because `std::toupper` is undefined for negative values,
  // which a plain `char` may hold.
  for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(run(job(boost::json::value(digest), "/moved")), "");
  EXPECT_EQ(ui.confirmed.size(), 1u);
  EXPECT_TRUE(fs::exists(dest));
}

// The old file is 1000000 bytes and the new one 300000, so writing over it without truncating
// would leave 700000 old bytes at the end and fail the comparison.
TEST_F(Download, ReplacesAnEarlierFileOfTheSameName) {
  { std::ofstream(dest) << std::string(1000000, 'x'); }
  serve_file(body);
  run(job(boost::json::value(md5_hex(body))));
  EXPECT_EQ(ui.confirmed.size(), 1u);
  EXPECT_EQ(read_file(dest), body);
}

TEST_F(Download, DigestMismatchesShowTheBoxAfterTheWholeDownloadAndDeleteTheFile) {
  // The first two are the right digest with a newline after it or a space before it: letter case
  // is forgiven elsewhere, but surrounding whitespace is not trimmed. The last two are JSON values
  // that are not strings; they must count as a mismatch, not raise an error.
  const boost::json::value digests[] = {
      boost::json::value(md5_hex(body) + "\n"), boost::json::value(" " + md5_hex(body)),
      boost::json::value(""), boost::json::value(std::string(32, '0')), boost::json::parse("null"),
      boost::json::parse("12345")};
  serve_file(body);
  for (const auto& digest : digests) {
    ui.reset();
    EXPECT_EQ(run(job(digest)), "") << digest;
    EXPECT_EQ(ui.verify_failed_boxes, 1) << digest;
    EXPECT_TRUE(ui.confirmed.empty()) << digest;
    ASSERT_FALSE(ui.progress.empty());
    EXPECT_EQ(ui.progress.back().pct, 100.0) << "the whole file came first: " << digest;
    EXPECT_FALSE(fs::exists(dest)) << digest;
  }
}

TEST_F(Download, FailuresWriteConsoleLineAndLeaveNoFile) {
  struct Case {
    const char* name;
    std::function<void(const TestHttpServer::Request&, TestHttpServer::Reply&)> handler;
    const char* expected_console;  // prefix
  };
  const std::string part = body.substr(0, 100000);
  // "12ab" starts with valid digits, so a parser that stopped at the first bad character would
  // accept it as 12. The cut-off stream sends 100000 of its declared 300000 bytes and then ends,
  // which must not pass for a complete file.
  const Case cases[] = {
      {"status 500", [](auto&, auto& r) { r.respond(500, "boom"); }, "[更新] 下载失败：HTTP 500"},
      {"status 404",
       [](auto&, auto& r) { r.respond(404, "missing"); }, "[更新] 下载失败：HTTP 404"},
      {"bad Content-Length",
       [](auto&, auto& r) { r.send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 12ab\r\n\r\nxx"); },
       "[更新] 下载失败：Content-Length 无效：12ab"},
      {"stream cut off",
       [&](auto&, auto& r) {
         r.send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 300000\r\n\r\n");
         r.send(part);
       },
       "[更新] 下载失败："},
      {"garbage reply", [](auto&, auto& r) { r.send("hello\r\n\r\n"); }, "[更新] 下载失败："},
  };
  for (const auto& c : cases) {
    ui.reset();
    server.route("/bad", c.handler);
    std::string console = run(job(boost::json::value(md5_hex(body)), "/bad"));
    // `rfind` with position 0 can match only at the start, so this tests for a prefix. The rest of
    // the line is left open because some reasons come from the transport.
    EXPECT_EQ(console.rfind(c.expected_console, 0), 0u) << c.name << ": " << console;
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << c.name << ": " << console;
    EXPECT_FALSE(fs::exists(dest)) << c.name;
    EXPECT_EQ(ui.closes, 1) << c.name;
    EXPECT_TRUE(ui.confirmed.empty()) << c.name;
    EXPECT_EQ(ui.verify_failed_boxes, 0) << c.name;
  }
}

TEST_F(Download, UnusableAddressesFail) {
  const boost::json::value urls[] = {boost::json::value(""), boost::json::value("ftp://127.0.0.1/x"),
                                     boost::json::parse("42"), boost::json::value("file:///etc/passwd")};
  for (const auto& url : urls) {
    ui.reset();
    // The remaining members keep their defaults, with no signature or keys given: the address has
    // to be refused before those would matter.
    DownloadJob j{url, boost::json::value("x"), "1.2.0", file(dest)};
    j.retry_pauses = {};
    std::string console = run(j);
    EXPECT_EQ(console.rfind("[更新] 下载失败：", 0), 0u) << url << ": " << console;
    EXPECT_FALSE(fs::exists(dest)) << url;
    EXPECT_TRUE(ui.confirmed.empty());
  }
}

TEST_F(Download, ConnectionRefusedFails) {
  // The server is destroyed at the end of the inner block, which leaves an address whose port has
  // just stopped listening. The URL is copied out first because it needs the live server.
  std::string url;
  {
    TestHttpServer gone;
    url = gone.url("/file");
  }
  DownloadJob j{boost::json::value(url), boost::json::value("x"), "1.2.0", file(dest)};
  j.retry_pauses = {};
  std::string console = run(j);
  EXPECT_EQ(console.rfind("[更新] 下载失败：", 0), 0u) << console;
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Download, CancelMidwayStopsSilentlyAndDeletesTheFile) {
  // The 50 ms pauses keep the transfer running when the first report sets the cancel flag; a body
  // sent at once could be over too early.
  serve_file(body, true, 65536, 50ms);
  ui.cancel_after_reports = 1;
  EXPECT_EQ(run(job(boost::json::value(md5_hex(body)))), "");
  EXPECT_EQ(ui.progress.size(), 1u);  // the flag is tested before the second piece is written
  EXPECT_EQ(ui.closes, 1);
  EXPECT_TRUE(ui.confirmed.empty());
  EXPECT_EQ(ui.verify_failed_boxes, 0);
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Download, DialogDestroyedMidwayIsAFailure) {
  serve_file(body, true, 65536, 50ms);
  ui.destroy_after_reports = 1;
  // Unlike a cancel, which prints nothing, a dialog that vanishes is reported as a failure with
  // this exact line.
  EXPECT_EQ(run(job(boost::json::value(md5_hex(body)))), "[更新] 下载失败：下载窗口已关闭\n");
  EXPECT_EQ(ui.closes, 1);
  EXPECT_TRUE(ui.confirmed.empty());
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Download, DialogGoneBeforeTheFinalReportIsAFailure) {
  // Leaving out the length suppresses the reports for single pieces, so the missing window is
  // first noticed at the closing 100%, after the body has arrived.
  serve_file(body, /*with_length=*/false);
  ui.window_exists = false;
  EXPECT_EQ(run(job(boost::json::value(md5_hex(body)))), "[更新] 下载失败：下载窗口已关闭\n");
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Download, UnwritableDestinationFails) {
  serve_file(body);
  DownloadJob j = job(boost::json::value(md5_hex(body)));
  // The parent folder does not exist, so the file cannot be created there.
  j.file = file(dir / "no-such-dir" / "f.exe");
  std::string console = run(j);
  EXPECT_EQ(console.rfind("[更新] 下载失败：", 0), 0u) << console;
  EXPECT_TRUE(ui.confirmed.empty());
}

// Every delivery of a compressed reply: progress counts the bytes on the wire, the unit of
// Content-Length, so it ends at 100% and the sizes agree with the declared one.
TEST_F(Download, GzipProgressCountsTheSameUnitAsTheDeclaredLength) {
  std::string text;
  // The multiplication scatters the numbers so that the text does not shrink to almost nothing and
  // the packed form still spans several slices. `i` runs to about 275000, where `i * 7919` no
  // longer fits 32 bits, hence `long long`.
  for (long long i = 0; text.size() < 3000000; ++i) text += "line " + std::to_string(i * 7919 % 100003) + "\n";
  const std::string packed = gzip(text);
  // Guards the test itself: with a text over three times the packed size, counting decoded bytes
  // would take the percentage past 300 and fail the checks below.
  ASSERT_LT(packed.size() * 3, text.size());
  serve_file(packed, true, 8192, 0ms, {"Content-Encoding: gzip"});
  EXPECT_EQ(run(job(boost::json::value(md5_hex(text)), "/file", &text)), "");
  ASSERT_EQ(ui.confirmed.size(), 1u);
  EXPECT_EQ(read_file(dest), text);
  ASSERT_GE(ui.progress.size(), 3u);
  const double total_mb = packed.size() / 1048576.0;
  for (std::size_t i = 0; i + 1 < ui.progress.size(); ++i) {
    const auto& p = ui.progress[i];
    EXPECT_LE(p.pct, 100.0) << "report " << i;
    EXPECT_LE(p.downloaded_mb, total_mb + 1e-12) << "report " << i;
    EXPECT_NEAR(p.total_mb, total_mb, 1e-12);
  }
  EXPECT_NEAR(ui.progress[ui.progress.size() - 2].pct, 100.0, 1e-9);
}

// A UI that records the largest size the file reached, sampled before every piece is written.
class DiskWatchingUi : public FakeDownloadUi {
 public:
  explicit DiskWatchingUi(fs::path file) : file_(std::move(file)) {}
  // The worker asks this before it writes a piece, which makes it a convenient place to sample the
  // size. The overload with an error code is used because the file may not exist yet; on error
  // `file_size` returns the largest possible value, so `ec` must be tested before comparing. The
  // method is const, hence the mutable `largest`.
  bool cancelled() const override {
    std::error_code ec;
    auto size = fs::file_size(file_, ec);
    if (!ec && size > largest) largest = size;
    return FakeDownloadUi::cancelled();
  }
  mutable std::uintmax_t largest = 0;

 private:
  fs::path file_;
};

// Replies that would fill memory or disk: each stops at the bound, with a console line, no
// file left, and at most the bound written.
TEST_F(Download, OversizedBodiesStopAtTheBound) {
  // This is 2097152, the number that the expected console lines quote.
  constexpr std::uint64_t LIMIT = 2 * 1024 * 1024;
  const std::string zeros(1 << 20, '\0');
  const std::string bomb = gzip(std::string(64 << 20, '\0'));  // 64 MiB in about 64 KiB
  std::atomic<std::uint64_t> sent{0};
  // `head` is copied into the returned handler because the parameter ends with this call, while
  // `sent` and `zeros` live as long as the test. The loop gives up at 4 GiB, so a worker that
  // never stopped would still let the test end and fail.
  auto endless = [&](std::string head) {
    return [&, head](const auto&, auto& r) {
      if (!r.send(head)) return;
      while (sent < (1ull << 32) && r.send(zeros)) sent += zeros.size();
    };
  };
  struct Case {
    const char* name;
    std::function<void(const TestHttpServer::Request&, TestHttpServer::Reply&)> handler;
    const char* expected_console;
  };
  // The second case can be refused from its header alone, as 104857600 is above the bound. The
  // bomb's declared length of about 64 KiB is far below it, so only a count of the decoded bytes
  // can stop that one.
  const Case cases[] = {
      {"endless body without a length", endless("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"),
       "[更新] 下载失败：内容超过上限 2097152 字节\n"},
      {"declared length above the bound", endless("HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n"),
       "[更新] 下载失败：文件大小 104857600 字节超过上限 2097152 字节\n"},
      {"gzip bomb with its compressed length",
       [&](const auto&, auto& r) {
         r.send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) +
                "\r\n\r\n" + bomb);
       },
       "[更新] 下载失败：内容超过上限 2097152 字节\n"},
      {"gzip bomb without a length",
       [&](const auto&, auto& r) { r.send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + bomb); },
       "[更新] 下载失败：内容超过上限 2097152 字节\n"},
  };
  for (const auto& c : cases) {
    // A new object for each case starts `largest` and the counters at zero.
    DiskWatchingUi watching(dest);
    sent = 0;
    server.route("/big", c.handler);
    DownloadJob j = job(boost::json::value(std::string(32, '0')), "/big");
    j.max_bytes = LIMIT;
    testing::internal::CaptureStdout();
    _do_download(j, watching);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected_console) << c.name;
    EXPECT_LE(watching.largest, LIMIT) << c.name;
    // The server may hand over more than the worker reads, since socket buffers absorb some of it.
    // 64 MiB leaves ample room for that and is still far below the 4 GiB cap of the endless
    // handler.
    EXPECT_LE(sent.load(), 64ull << 20) << c.name << ": the transfer went on after the stop";
    EXPECT_FALSE(fs::exists(dest)) << c.name;
    EXPECT_EQ(watching.verify_failed_boxes, 0) << c.name;
  }
}

// A body longer than its Content-Length is cut at the declared length: the stored file is the
// declared bytes exactly, and their digest verifies.
TEST_F(Download, BodyPastItsDeclaredLengthIsCutThere) {
  // The digest and the signature both cover these first 100000 bytes, so keeping even one of the
  // 200000 surplus bytes would fail verification.
  const std::string declared = body.substr(0, 100000);
  server.route("/long", [&](const auto&, auto& r) {
    r.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + body);
  });
  EXPECT_EQ(run(job(boost::json::value(md5_hex(declared)), "/long", &declared)), "");
  ASSERT_EQ(ui.confirmed.size(), 1u);
  EXPECT_EQ(read_file(dest), declared);
}

// A server that keeps sending a byte now and then holds the download no longer than its deadline.
TEST_F(Download, TricklingServerEndsAtTheDeadline) {
  // At one byte every 300 ms the body would take about 25 hours, and no single gap is long enough
  // to look like a stall. Only the overall deadline of 1 s can end it, after some four bytes.
  serve_file(body, true, 1, 300ms);
  DownloadJob j = job(boost::json::value(md5_hex(body)));
  j.deadline = 1s;
  std::string console = run(j);
  EXPECT_TRUE(console.starts_with("[更新] 下载失败：")) << console;
  EXPECT_NE(console.find("time limit of 1 s"), std::string::npos) << console;
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_TRUE(ui.confirmed.empty());
}

// A server's text reaches the console as one bounded line.
TEST_F(Download, AServersLongTextIsCutInTheConsoleLine) {
  // The escape sequence sits behind 60000 filler characters, so the cut must drop it along with
  // most of the text.
  const std::string value = "1" + std::string(60000, 'x') + "\x1b[2J";
  server.route("/bad", [&](const auto&, auto& r) {
    r.send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + value + "\r\n\r\nxx");
  });
  std::string console = run(job(boost::json::value(md5_hex(body)), "/bad"));
  EXPECT_TRUE(console.starts_with("[更新] 下载失败：Content-Length 无效：1xxx")) << console.substr(0, 100);
  EXPECT_LT(console.size(), 600u);
  EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1);
  EXPECT_FALSE(fs::exists(dest));
}

TEST(ConsoleText, ControlCharactersReplacedAndLongTextsCutAtACharacter) {
  struct Case {
    std::string text;
    std::string line;
  };
  // The text is 200 + 100 * 3 = 500 bytes. The expected line keeps 200 + 93 * 3 = 479 of them: the
  // next character would end at 482, past the limit, so it is dropped whole instead of being
  // split. The note at the end gives the uncut size in bytes.
  const std::string chinese(200, 'a');  // then 100 three-byte characters: the cut falls inside one
  std::string long_text = chinese;
  for (int i = 0; i < 100; ++i) long_text += "更";
  // Each control character, the DEL at the end included, becomes one question mark, while
  // multi-byte text passes through unchanged.
  const Case cases[] = {
      {"已是最新版本 v1.1.0", "[更新] 已是最新版本 v1.1.0"},
      {"a\nb\r\x1b[31mc\x7f", "[更新] a?b??[31mc?"},
      {long_text, "[更新] " + chinese + [] {
         std::string s;
         for (int i = 0; i < 93; ++i) s += "更";
         return s;
       }() + "…（共 500 字节）"},
  };
  for (const auto& c : cases) EXPECT_EQ(console_text(c.text), c.line);
}

TEST(CheckMd5, UnreadableFileIsFalse) {
  EXPECT_FALSE(_check_md5("/nonexistent/file", boost::json::value("d41d8cd98f00b204e9800998ecf8427e")));
}

// Surrounding spaces are stripped from a proper version. Text that is not a version becomes "0",
// so none of its path separators reach the file name.
TEST(DownloadPath, NormalisedVersionOnly) {
  EXPECT_EQ(download_path("/tmp", boost::json::value(" 2.0.1 ")), fs::path("/tmp/kestrine_v2.0.1.exe"));
  EXPECT_EQ(download_path("/tmp", boost::json::value("../../x")), fs::path("/tmp/kestrine_v0.exe"));
}

}  // namespace
}  // namespace updater
