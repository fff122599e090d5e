// libcurl easy handles set up the way every request of the self-update needs them.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

namespace updater {

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// A GET handle for `url`: direct connection (every proxy setting ignored), redirects followed
// (http and https only), gzip/deflate bodies decoded, `connect_timeout` to connect and
// `data_timeout` as the longest wait for reply data. `error_buffer` (CURL_ERROR_SIZE bytes)
// receives libcurl's description of a failure. Throws std::runtime_error when libcurl cannot
// make a handle.
CurlHandle make_get_handle(const std::string& url, std::chrono::seconds connect_timeout,
                           std::chrono::seconds data_timeout, char* error_buffer);

// A description of a failed transfer: libcurl's detailed message if it wrote one.
std::string describe_curl_error(CURLcode code, const char* error_buffer);

}  // namespace updater
