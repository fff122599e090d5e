// The HTTP transport on libcurl.
#include "http_transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace updater {
namespace {

using Clock = std::chrono::steady_clock;

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// One transfer: the callbacks' shared state.
class Transfer {
 public:
  Transfer(CURL* h, const HttpGetRequest& request, HttpReceiver& receiver)
      : h_(h), request_(request), receiver_(receiver) {}

  // Header lines of every response of a redirect chain: a status line starts a new head.
  void on_header(std::string_view line) {
    touch();
    if (line.starts_with("HTTP/")) {
      head_ = HttpReplyHead{};
      return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view name = trim_ascii(line.substr(0, colon));
    std::string_view value = trim_ascii(line.substr(colon + 1));
    if (iequals(name, "content-length")) head_.content_length = std::string(value);
    if (iequals(name, "content-encoding")) head_.content_encoding = std::string(value);
    if (iequals(name, "location")) head_.location = std::string(value);
    if (iequals(name, "etag")) head_.etag = std::string(value);
    if (iequals(name, "last-modified")) head_.last_modified = std::string(value);
    if (iequals(name, "content-range")) head_.content_range = std::string(value);
  }

  bool on_data(const char* data, std::size_t size) {
    if (!head_sent_ && !send_head()) return false;
    curl_off_t wire = 0;
    curl_easy_getinfo(h_, CURLINFO_SIZE_DOWNLOAD_T, &wire);
    if (!receiver_.on_body(std::string_view(data, size), static_cast<std::uint64_t>(wire)))
      return stop();
    return true;
  }

  // Called about once a second and whenever data moves: restarts the wait clock when body
  // bytes have arrived, and ends the transfer when a wait has lasted too long.
  bool on_progress(curl_off_t wire_now) {
    if (wire_now != wire_seen_) {
      wire_seen_ = wire_now;
      touch();
    }
    if (!connected_ || Clock::now() - last_data_ <= request_.data_timeout) return true;
    timed_out_ = true;
    return false;
  }

  // A connection is ready and the request is about to go out: the first wait begins.
  void on_connected() {
    connected_ = true;
    touch();
  }

  // After the body ended: a reply with an empty body still gets its head.
  bool finish() {
    long status = 0;
    curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status);
    if (head_sent_ || status == 0) return true;
    return send_head();
  }

  bool stopped() const { return stopped_; }
  bool timed_out() const { return timed_out_; }

 private:
  void touch() { last_data_ = Clock::now(); }

  bool send_head() {
    head_sent_ = true;
    curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &head_.status);
    return receiver_.on_head(head_) || stop();
  }

  bool stop() {
    stopped_ = true;
    return false;
  }

  CURL* h_;
  const HttpGetRequest& request_;
  HttpReceiver& receiver_;
  HttpReplyHead head_;
  bool head_sent_ = false;
  bool stopped_ = false;
  bool connected_ = false;
  bool timed_out_ = false;
  curl_off_t wire_seen_ = 0;
  Clock::time_point last_data_ = Clock::now();
};

size_t header_cb(char* data, size_t size, size_t count, void* user) {
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  static_cast<Transfer*>(user)->on_header(line);
  return size * count;
}

size_t write_cb(char* data, size_t size, size_t count, void* user) {
  return static_cast<Transfer*>(user)->on_data(data, size * count) ? size * count : 0;
}

int progress_cb(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->on_progress(dlnow) ? 0 : 1;
}

int prereq_cb(void* user, char*, char*, int, int) {
  static_cast<Transfer*>(user)->on_connected();
  return CURL_PREREQFUNC_OK;
}

long whole_ms(std::chrono::milliseconds d) { return static_cast<long>(std::max<long long>(d.count(), 1)); }

}  // namespace

HttpGetResult http_get(const HttpGetRequest& request, HttpReceiver& receiver) {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  HttpGetResult result;
  CurlHandle h(curl_easy_init());
  if (!h) {
    result.error = "libcurl could not create a request";
    return result;
  }
  CURL* c = h.get();
  Transfer transfer(c, request, receiver);
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy disables proxies named by the environment; "*" bypasses any remaining one.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // fetch() follows redirects by its own rules
  // Decoding of gzip and deflate stays on for a server that encodes unasked, but the header
  // that would ask for them is removed: nothing invites a compressed reply.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  CurlList headers(curl_slist_append(nullptr, "Accept-Encoding:"));
  // A part of the body: the headers as given (CURLOPT_RANGE would make curl judge the reply).
  if (request.range_from > 0) {
    headers.reset(curl_slist_append(headers.release(), ("Range: bytes=" + std::to_string(request.range_from) + "-").c_str()));
    if (!request.if_range.empty())
      headers.reset(curl_slist_append(headers.release(), ("If-Range: " + request.if_range).c_str()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, whole_ms(request.connect_timeout));
  if (request.deadline.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, whole_ms(request.deadline));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_cb);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  // Pieces of up to 256 KiB instead of curl's 16 KiB: a large download costs a sixteenth of
  // the writes and progress hand-offs (measured in bench/updater).
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress_cb);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, prereq_cb);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &transfer);

  const auto started = Clock::now();
  CURLcode rc = curl_easy_perform(c);
  // (curl's clock starts a little after ours: a time-out within 100 ms of the deadline is it.)
  const bool past_deadline =
      request.deadline.count() > 0 && Clock::now() - started + std::chrono::milliseconds(100) >= request.deadline;
  if (transfer.stopped()) {
    result.outcome = HttpGetResult::Outcome::stopped;
  } else if (transfer.timed_out()) {
    result.error = "no data for " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(request.data_timeout).count()) +
                   " s";
  } else if (rc == CURLE_OPERATION_TIMEDOUT && past_deadline) {
    result.deadline_passed = true;
    result.error = "not complete within the time limit of " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(request.deadline).count()) + " s";
  } else if (rc != CURLE_OK) {
    result.error = error[0] ? error : curl_easy_strerror(rc);
  } else if (!transfer.finish()) {
    result.outcome = HttpGetResult::Outcome::stopped;
  } else {
    result.outcome = HttpGetResult::Outcome::complete;
  }
  return result;
}

}  // namespace updater
