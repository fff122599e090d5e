// The HTTP transport of the self-update: one GET, the body delivered in pieces. Each platform
// provides one implementation of http_get (libcurl on POSIX, WinHTTP on Windows); the limits on
// what a reply may cost (reply cap, size bounds, progress counting) and the rules for
// addresses and redirects live above it, in http_fetch.hpp, so that every transport gets them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

struct HttpGetRequest {
  std::string url;  // absolute http or https address
  // Longest time to establish a connection (each connection of a redirect chain).
  std::chrono::milliseconds connect_timeout{0};
  // Longest wait for data once connected: the clock restarts with every piece of data that
  // arrives (header or body bytes, before decoding), so a slow but steady reply never times out.
  std::chrono::milliseconds data_timeout{0};
  // Longest time for the whole transfer; 0: no bound beyond the two above.
  std::chrono::milliseconds deadline{0};
  // Above 0: asks for the body from this byte on ("Range: bytes=N-"), and, when `if_range` is
  // not empty, only if the resource is still the one it names ("If-Range": an ETag or a
  // Last-Modified date); otherwise the server sends the whole body.
  std::uint64_t range_from = 0;
  std::string if_range;
};

// Contract of every transport:
// - the connection is direct (proxy settings of the system and the environment are ignored);
// - only http and https addresses are fetched;
// - redirects are not followed: a redirect reply is delivered as it is, with its Location
//   (fetch() follows them, by one rule for every transport);
// - no content encoding is asked for (no Accept-Encoding header); a gzip or deflate encoding
//   that the server applies anyway is undone where the platform's client can (libcurl), and is
//   a failure where it cannot (WinHTTP asks for encodings whenever it decodes them);
// - nothing is sent but the GET, the headers the transport needs, and Range and If-Range when
//   the request asks for part of the body.

// The final response's head, after every redirect.
struct HttpReplyHead {
  long status = 0;
  // The raw value of its Content-Length header; nothing when the header is absent.
  std::optional<std::string> content_length;
  // The raw value of its Content-Encoding header; empty when absent.
  std::string content_encoding;
  // The raw value of its Location header; empty when absent.
  std::string location;
  // The raw values of its ETag, Last-Modified and Content-Range headers; empty when absent.
  std::string etag;
  std::string last_modified;
  std::string content_range;
};

// Receives one reply. Returning false from either call stops the transfer at once.
class HttpReceiver {
 public:
  virtual ~HttpReceiver() = default;
  // Exactly once for a reply that arrived, before any body piece (also when the body is empty).
  virtual bool on_head(const HttpReplyHead& head) = 0;
  // One piece of the decoded body, in order. `wire_bytes`: body bytes received so far as sent,
  // before decoding, including those that produced this piece.
  virtual bool on_body(std::string_view piece, std::uint64_t wire_bytes) = 0;
};

struct HttpGetResult {
  enum class Outcome {
    complete,  // the body ended normally
    stopped,   // the receiver returned false
    failed,    // no connection, time-out, broken stream, bad encoding, ...
  };
  Outcome outcome = Outcome::failed;
  std::string error;  // a description of the failure when `failed`
  bool deadline_passed = false;  // the failure is the request's deadline
};

// Performs the GET; blocking. Never throws for a network failure (that is a `failed` result).
HttpGetResult http_get(const HttpGetRequest& request, HttpReceiver& receiver);

}  // namespace updater
