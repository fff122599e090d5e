// Bounded GETs over the platform's transport: what a reply may cost, which addresses are
// fetched and which redirects are followed is decided here, once for every transport. The
// declared length is checked, the decoded size is capped, and progress counts the same unit as
// the declared length.
#pragma once

#include "http_transport.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// The reply as a consumer sees it.
struct FetchStart {
  long status = 0;
  // The declared size of the body (Content-Length); 0 when not given. With a content encoding
  // it counts the encoded bytes, and so does the `received` count of every piece.
  std::uint64_t total = 0;
  bool encoded = false;  // a content encoding (gzip, deflate) is undone
  // Validators and the range of a partial reply, as the server sent them (empty when absent).
  std::string etag;
  std::string last_modified;
  std::string content_range;
};

class FetchConsumer {
 public:
  virtual ~FetchConsumer() = default;
  // Once, before any piece. False stops the transfer.
  virtual bool on_start(const FetchStart& start) = 0;
  // One piece of the decoded body; `received` counts the body so far in the unit of `total`.
  virtual bool on_piece(std::string_view piece, std::uint64_t received) = 0;
};

struct FetchResult {
  enum class Outcome { complete, stopped, failed };
  Outcome outcome = Outcome::failed;
  std::string error;  // description when `failed`
  // The failure was the connection's (refused, dropped, stalled past the per-wait time, the
  // body ended short): trying again may succeed. Not for the reply's own faults or the deadline.
  bool transient = false;
  bool complete() const { return outcome == Outcome::complete; }
};

// Most redirects followed for one GET.
inline constexpr int MAX_REDIRECTS = 30;

// Whether `url` may be fetched: an absolute http or https address with a host. An address
// without a scheme ("example.com/file") is refused, not guessed. Sets `error` when not.
bool fetchable_address(std::string_view url, std::string& error);

// Where a redirect from `from` with the Location `location` leads: the reference resolved
// against `from`. Nothing, with `error` set, when the result is not fetchable or leads from
// https to http (a plain-text hop would let anyone on the path answer for the secure one).
std::optional<std::string> redirect_target(std::string_view from, std::string_view location, std::string& error);

// GET with limits. Redirects (301, 302, 303, 307, 308 with a Location) are followed, at most
// MAX_REDIRECTS, by the rules of redirect_target; `request.deadline` bounds the whole chain.
// Failures added to the transport's:
// - an address that is not fetchable, a redirect that may not be followed, too many redirects;
// - a Content-Length that is not a whole number;
// - a declared length above `max_body`;
// - more body than declared, or less once the body has ended;
// - more than `max_body` decoded bytes (also without a declared length, and for a compressed
//   reply whose declared length is small).
// `stopped` means the consumer returned false.
FetchResult fetch(const HttpGetRequest& request, std::uint64_t max_body, FetchConsumer& consumer);

// The status and body of a GET whose decoded body is at most `max_body` bytes; nothing on any
// failure or a larger body.
struct SmallReply {
  long status = 0;
  std::string body;
};
std::optional<SmallReply> fetch_small(const HttpGetRequest& request, std::uint64_t max_body);

}  // namespace updater
