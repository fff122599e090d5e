/*
 * Builds libcurl easy handles with the shared request options and turns a failed transfer's code
 * into text. The caller runs the transfer, and must keep error_buffer alive as long as the handle
 * may write to it.
 */
#include "http_client.hpp"

#include <mutex>
#include <stdexcept>

namespace updater {

CurlHandle make_get_handle(const std::string& url, std::chrono::seconds connect_timeout,
                           std::chrono::seconds data_timeout, char* error_buffer) {
  static std::once_flag global_init;
  // libcurl's global set-up runs once, even when several threads make their first handle together.
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  CurlHandle h(curl_easy_init());
  if (!h) throw std::runtime_error("libcurl could not create a request");
  CURL* c = h.get();
  // Cleared so that describe_curl_error can tell whether libcurl wrote a message.
  error_buffer[0] = '\0';
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for time-outs, which does not suit a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // An empty proxy disables proxies named by the environment; "*" bypasses any remaining one.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 30L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  // Zero selects libcurl's default connection time-out, not an unlimited wait.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connect_timeout.count()));
  // No byte at all for `data_timeout` seconds aborts the transfer.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(data_timeout.count()));
  return h;
}

std::string describe_curl_error(CURLcode code, const char* error_buffer) {
  if (error_buffer && error_buffer[0]) return error_buffer;
  return curl_easy_strerror(code);
}

}  // namespace updater
