/*
 * Runs a GET through the transport while holding the reply to size limits. fetch puts a Limiter
 * between http_get and the consumer: it checks the head, then counts each piece before passing it
 * on. Both the Limiter and the consumer stop a transfer by returning false, so fetch looks at the
 * Limiter's failure text to tell them apart. fetch_small collects the body in memory on top of
 * this.
 */
#include "http_fetch.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace updater {
namespace {

bool is_identity(std::string_view encoding) {
  // The four-iterator std::equal also compares lengths, so "identity2" does not match. Only the
  // header's letters are lowered, as the literal is lower case already.
  return encoding.empty() ||
         std::equal(encoding.begin(), encoding.end(), std::string_view("identity").begin(),
                    std::string_view("identity").end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// A whole number of bytes: an optional "+" and decimal digits only.
std::optional<std::uint64_t> parse_length(const std::string& v) {
  // std::from_chars accepts no plus sign, so it is stepped over here.
  const char* first = v.data() + (v.starts_with('+') ? 1 : 0);
  const char* last = v.data() + v.size();
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(first, last, n);
  // Refuses "" and "+" (no digits), "12a" (text left over) and numbers beyond 64 bits.
  if (first == last || ec != std::errc() || end != last) return std::nullopt;
  return n;
}

// Sits between the transport and the consumer and holds the reply to its limits.
class Limiter : public HttpReceiver {
 public:
  Limiter(std::uint64_t max_body, FetchConsumer& consumer) : max_body_(max_body), consumer_(consumer) {}

  bool on_head(const HttpReplyHead& head) override {
    encoded_ = !is_identity(head.content_encoding);
    if (head.content_length) {
      auto n = parse_length(*head.content_length);
      if (!n) return fail("Content-Length 无效：" + *head.content_length);
      // An oversized reply is refused before the consumer has seen anything of it.
      if (*n > max_body_) return fail("文件大小 " + std::to_string(*n) + " 字节超过上限 " + std::to_string(max_body_) + " 字节");
      declared_ = n;
    }
    return consumer_.on_start(FetchStart{head.status, declared_.value_or(0)});
  }

  bool on_body(std::string_view piece, std::uint64_t wire_bytes) override {
    // Counted before the piece is passed on, so the consumer never receives bytes beyond the
    // limit.
    decoded_ += piece.size();
    if (decoded_ > max_body_) return fail("内容超过上限 " + std::to_string(max_body_) + " 字节");
    // Content-Length counts encoded bytes. A gzip reply declaring 1000 bytes may decode to 5000:
    // the 1000 are compared with the declared length, the 5000 with max_body_.
    counted_ = encoded_ ? wire_bytes : decoded_;
    if (declared_ && counted_ > *declared_) return fail("内容长于 Content-Length " + std::to_string(*declared_));
    return consumer_.on_piece(piece, counted_);
  }

  // After the transport reported a complete body.
  bool check_end() {
    // Only a short body is left to detect here, as on_body stops a long one. Without a declared
    // length there is nothing to compare.
    if (declared_ && counted_ < *declared_)
      return fail("内容短于 Content-Length " + std::to_string(*declared_));
    return true;
  }

  const std::string& failure() const { return failure_; }

 private:
  bool fail(std::string description) {
    failure_ = std::move(description);
    return false;
  }

  std::uint64_t max_body_;
  FetchConsumer& consumer_;
  bool encoded_ = false;
  std::optional<std::uint64_t> declared_;
  std::uint64_t decoded_ = 0;
  std::uint64_t counted_ = 0;
  std::string failure_;
};

class StringConsumer : public FetchConsumer {
 public:
  bool on_start(const FetchStart& start) override {
    reply.status = start.status;
    return true;
  }
  bool on_piece(std::string_view piece, std::uint64_t) override {
    reply.body.append(piece);
    return true;
  }
  SmallReply reply;
};

}  // namespace

FetchResult fetch(const HttpGetRequest& request, std::uint64_t max_body, FetchConsumer& consumer) {
  Limiter limiter(max_body, consumer);
  HttpGetResult got = http_get(request, limiter);
  FetchResult result;
  // Comes first because the transport reports a Limiter failure as stopped, just like a stop by
  // the consumer.
  if (!limiter.failure().empty()) {
    result.error = limiter.failure();
  } else if (got.outcome == HttpGetResult::Outcome::stopped) {
    result.outcome = FetchResult::Outcome::stopped;
  } else if (got.outcome == HttpGetResult::Outcome::failed) {
    result.error = got.error;
  } else if (!limiter.check_end()) {
    result.error = limiter.failure();
  } else {
    result.outcome = FetchResult::Outcome::complete;
  }
  return result;
}

std::optional<SmallReply> fetch_small(const HttpGetRequest& request, std::uint64_t max_body) {
  StringConsumer consumer;
  // The HTTP status is not judged: a complete 404 reply is returned with its body.
  if (!fetch(request, max_body, consumer).complete()) return std::nullopt;
  return std::move(consumer.reply);
}

}  // namespace updater
