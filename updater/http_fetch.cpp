/*
 * Runs a GET one hop at a time through http_get, with a Limiter between the transport and the
 * caller's consumer. The Limiter checks the head and each piece before passing them on, and stops
 * at a redirect after noting its Location. fetch then resolves and checks the new address and goes
 * round again, all hops sharing one deadline. The last hop's transport outcome and the Limiter's
 * findings are merged into one FetchResult.
 */
#include "http_fetch.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace updater {
namespace {

bool is_identity(std::string_view encoding) {
  // The comparison ignores case and includes the length: "Identity" matches, "identity, gzip" does
  // not.
  return encoding.empty() ||
         std::equal(encoding.begin(), encoding.end(), std::string_view("identity").begin(),
                    std::string_view("identity").end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// A whole number of bytes: an optional "+" and decimal digits only.
std::optional<std::uint64_t> parse_length(const std::string& v) {
  // from_chars takes no plus sign, so one is skipped here. "+12" gives 12; "+", "-1", "12,12" and
  // a number too large for 64 bits give nothing.
  const char* first = v.data() + (v.starts_with('+') ? 1 : 0);
  const char* last = v.data() + v.size();
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(first, last, n);
  if (first == last || ec != std::errc() || end != last) return std::nullopt;
  return n;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Sits between the transport and the consumer and holds the reply to its limits. A redirect
// reply stops the transfer before the consumer sees anything; its Location is kept.
class Limiter : public HttpReceiver {
 public:
  Limiter(std::uint64_t max_body, FetchConsumer& consumer) : max_body_(max_body), consumer_(consumer) {}

  bool on_head(const HttpReplyHead& head) override {
    // This comes before the length checks, so a redirect's own Content-Length is not judged. A
    // redirect status without a Location goes to the consumer like any other reply.
    if (is_redirect(head.status) && !head.location.empty()) {
      location_ = head.location;
      return false;
    }
    encoded_ = !is_identity(head.content_encoding);
    if (head.content_length) {
      auto n = parse_length(*head.content_length);
      if (!n) return fail("Content-Length 无效：" + *head.content_length);
      if (*n > max_body_) return fail("文件大小 " + std::to_string(*n) + " 字节超过上限 " + std::to_string(max_body_) + " 字节");
      declared_ = n;
    }
    // A missing Content-Length and one of 0 both reach the consumer as 0; declared_ keeps them
    // apart for the checks on the body.
    return consumer_.on_start(FetchStart{head.status, declared_.value_or(0), encoded_, head.etag, head.last_modified,
                                         head.content_range});
  }

  bool on_body(std::string_view piece, std::uint64_t wire_bytes) override {
    decoded_ += piece.size();
    if (decoded_ > max_body_) return fail("内容超过上限 " + std::to_string(max_body_) + " 字节");
    // Content-Length counts encoded bytes, so an encoded body is measured by its wire bytes. With
    // 1000 declared and 5000 after decoding, counted_ ends at 1000 while decoded_ reaches 5000 and
    // is held to max_body_.
    counted_ = encoded_ ? wire_bytes : decoded_;
    if (declared_ && counted_ > *declared_) return fail("内容长于 Content-Length " + std::to_string(*declared_));
    return consumer_.on_piece(piece, counted_);
  }

  // After the transport reported a complete body.
  bool check_end() {
    // Only meaningful once the transport reports a complete body. When no piece arrived counted_
    // is still 0, so any declared length above 0 fails here.
    if (declared_ && counted_ < *declared_) {
      short_ = true;
      return fail("内容短于 Content-Length " + std::to_string(*declared_));
    }
    return true;
  }
  bool ended_short() const { return short_; }

  const std::string& failure() const { return failure_; }
  const std::optional<std::string>& location() const { return location_; }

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
  std::optional<std::string> location_;
  bool short_ = false;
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

// The outcome of the last hop.
FetchResult finish(const HttpGetResult& got, Limiter& limiter) {
  FetchResult result;
  // The Limiter's own failure is tested first, so a refused reply is reported with its reason and
  // is not marked transient, whatever outcome the transport gave.
  if (!limiter.failure().empty()) {
    result.error = limiter.failure();
  } else if (got.outcome == HttpGetResult::Outcome::stopped) {
    result.outcome = FetchResult::Outcome::stopped;
  } else if (got.outcome == HttpGetResult::Outcome::failed) {
    result.error = got.error;
    // A spent deadline is not transient, since another try would have no time left.
    result.transient = !got.deadline_passed;
  } else if (!limiter.check_end()) {
    result.error = limiter.failure();
    result.transient = limiter.ended_short();
  } else {
    result.outcome = FetchResult::Outcome::complete;
  }
  return result;
}

}  // namespace

bool fetchable_address(std::string_view url, std::string& error) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) {
    error = "地址无效（需要 http:// 或 https:// 开头的完整地址）";
    return false;
  }
  const boost::urls::scheme scheme = parsed->scheme_id();
  if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) {
    error = "不支持的地址协议 " + std::string(parsed->scheme());
    return false;
  }
  // A scheme alone is not enough: "http:/path" parses but has no authority, and an authority may
  // still have an empty host.
  if (!parsed->has_authority() || parsed->host().empty()) {
    error = "地址中没有主机";
    return false;
  }
  return true;
}

std::optional<std::string> redirect_target(std::string_view from, std::string_view location, std::string& error) {
  auto base = boost::urls::parse_absolute_uri(from);
  auto ref = boost::urls::parse_uri_reference(location);
  if (!base || !ref) {
    error = "重定向地址无效";
    return std::nullopt;
  }
  boost::urls::url target;
  // A relative Location is resolved against the address of the hop that sent it: from path /a/b,
  // "c" leads to /a/c.
  if (!boost::urls::resolve(*base, *ref, target)) {
    error = "重定向地址无效";
    return std::nullopt;
  }
  std::string next(target.buffer());
  if (!fetchable_address(next, error)) return std::nullopt;
  // Each hop is compared with the one before it. Going from http to https is allowed, and from
  // then on the chain must stay on https.
  if (base->scheme_id() == boost::urls::scheme::https && target.scheme_id() != boost::urls::scheme::https) {
    error = "拒绝从 https 重定向到 http";
    return std::nullopt;
  }
  return next;
}

FetchResult fetch(const HttpGetRequest& request, std::uint64_t max_body, FetchConsumer& consumer) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  FetchResult result;
  // Only the address and the deadline change between hops; the request's other fields are sent
  // again as they are.
  HttpGetRequest hop = request;
  if (!fetchable_address(hop.url, result.error)) return result;
  for (int redirects = 0;; ++redirects) {
    // A deadline of zero or less means no limit over the chain. Otherwise each hop gets what is
    // left: with 60 s allowed and 45 s used, the next gets 15 s.
    if (request.deadline.count() > 0) {
      hop.deadline = request.deadline - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      if (hop.deadline.count() <= 0) {
        result.error = "not complete within the time limit of " + std::to_string(request.deadline.count() / 1000) + " s";
        return result;
      }
    }
    // A new Limiter for each hop starts the counts at zero and forgets the previous Location.
    Limiter limiter(max_body, consumer);
    HttpGetResult got = http_get(hop, limiter);
    if (!limiter.location()) return finish(got, limiter);
    // `redirects` counts those already followed, so with a limit of 30 the 31st redirect is
    // refused.
    if (redirects == MAX_REDIRECTS) {
      result.error = "重定向超过 " + std::to_string(MAX_REDIRECTS) + " 次";
      return result;
    }
    auto next = redirect_target(hop.url, *limiter.location(), result.error);
    if (!next) return result;
    hop.url = std::move(*next);
  }
}

std::optional<SmallReply> fetch_small(const HttpGetRequest& request, std::uint64_t max_body) {
  StringConsumer consumer;
  // Any status counts as success here, a 404 included, so callers must test `status` themselves.
  if (!fetch(request, max_body, consumer).complete()) return std::nullopt;
  return std::move(consumer.reply);
}

}  // namespace updater
