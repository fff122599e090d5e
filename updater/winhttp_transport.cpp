// The HTTP transport on WinHTTP, the system's own HTTP client.
#include "http_transport.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/windows/wide.hpp"

namespace updater {
namespace {

constexpr DWORD PIECE = 65536;

struct Closer {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, Closer>;

// A failure's description: the step and WinHTTP's (or the system's) text for the error code.
std::string describe(const char* step, DWORD code) {
  wchar_t* text = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE source = nullptr;
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST && (source = GetModuleHandleW(L"winhttp.dll")))
    flags |= FORMAT_MESSAGE_FROM_HMODULE;
  else
    flags |= FORMAT_MESSAGE_FROM_SYSTEM;
  DWORD n = FormatMessageW(flags, source, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n > 0 ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && std::iswspace(message.back())) message.pop_back();
  std::string out = std::string(step) + ": ";
  if (code == ERROR_WINHTTP_TIMEOUT) out += "timed out, ";
  out += "WinHTTP error " + std::to_string(code);
  if (!message.empty()) out += " (" + platform::win::narrow(message) + ")";
  return out;
}

int whole_ms(std::chrono::milliseconds d) {
  return static_cast<int>(std::clamp<long long>(d.count(), 1, 0x7fffffff));
}

std::optional<std::string> header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  value.resize(size / sizeof(wchar_t));
  return platform::win::narrow(value);
}

bool is_identity(const std::string& encoding) {
  std::string lower = encoding;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.empty() || lower == "identity";
}

// One transfer; every step returns false after recording a failure.
class Transfer {
 public:
  using Clock = std::chrono::steady_clock;

  Transfer(const HttpGetRequest& request, HttpReceiver& receiver)
      : request_(request), receiver_(receiver), started_(Clock::now()) {}

  HttpGetResult run() {
    if (open() && send() && receive_body()) result_.outcome = HttpGetResult::Outcome::complete;
    return result_;
  }

 private:
  bool fail(const char* step, DWORD code = GetLastError()) {
    result_.error = describe(step, code);
    return false;
  }
  bool stop() {
    result_.outcome = HttpGetResult::Outcome::stopped;
    return false;
  }

  // `bound`, shortened to what is left of the deadline; 0 once the deadline has passed.
  std::chrono::milliseconds within_deadline(std::chrono::milliseconds bound) const {
    if (request_.deadline.count() <= 0) return bound;
    auto left = request_.deadline - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
    return std::max(std::chrono::milliseconds(0), std::min(bound, left));
  }

  // A wait that ended in a time-out: the deadline's failure when that is what ran out.
  bool fail_wait(const char* step) {
    DWORD code = GetLastError();
    if (code == ERROR_WINHTTP_TIMEOUT && within_deadline(request_.data_timeout).count() == 0) {
      result_.deadline_passed = true;
      result_.error = std::string(step) + ": not complete within the time limit of " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(request_.deadline).count()) + " s";
      return false;
    }
    return fail(step, code);
  }

  // Before each wait for reply data: the receive bound is the per-wait time or what is left
  // of the deadline, whichever is shorter.
  bool bound_next_wait(const char* step) {
    const auto wait = within_deadline(request_.data_timeout);
    if (wait.count() == 0) {
      SetLastError(ERROR_WINHTTP_TIMEOUT);
      return fail_wait(step);
    }
    DWORD ms = static_cast<DWORD>(whole_ms(wait));
    WinHttpSetOption(request_handle_.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms);
    WinHttpSetOption(request_handle_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &ms, sizeof ms);
    return true;
  }

  bool open() {
    std::wstring url = platform::win::widen(request_.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return fail("invalid address");
    // fetch() has refused other addresses already; this is the transport's own guard.
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
      return fail("unsupported protocol", ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                          std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    // A direct connection: neither the system's proxy settings nor the environment's are used.
    session_.reset(WinHttpOpen(L"vorandel", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session_) return fail("WinHttpOpen");
    // Name resolution and connection get the connect bound; sending and every wait for reply
    // data (each receive restarts WinHTTP's clock) the data bound.
    const int connect = whole_ms(within_deadline(request_.connect_timeout)),
              data = whole_ms(within_deadline(request_.data_timeout));
    if (!WinHttpSetTimeouts(session_.get(), connect, connect, data, data)) return fail("WinHttpSetTimeouts");
    // TLS 1.2 and 1.3 (0x2000, refused before Windows 11: then TLS 1.2 alone).
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | 0x2000;
    if (!WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
    connection_.reset(WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
    if (!connection_) return fail("WinHttpConnect");
    request_handle_.reset(WinHttpOpenRequest(connection_.get(), L"GET", target.c_str(), nullptr,
                                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!request_handle_) return fail("WinHttpOpenRequest");
    // Redirects are handed to fetch(), which follows them by the same rules on every platform.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(request_handle_.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy))
      return fail("WinHttpSetOption(redirect policy)");
    // WINHTTP_OPTION_DECOMPRESSION is not set: it would send Accept-Encoding.
    return true;
  }

  bool send() {
    std::wstring headers;
    if (request_.range_from > 0) {
      headers = L"Range: bytes=" + std::to_wstring(request_.range_from) + L"-\r\n";
      if (!request_.if_range.empty()) headers += L"If-Range: " + platform::win::widen(request_.if_range) + L"\r\n";
    }
    if (!WinHttpSendRequest(request_handle_.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            headers.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
      return fail_wait("WinHttpSendRequest");
    if (!bound_next_wait("WinHttpReceiveResponse")) return false;
    if (!WinHttpReceiveResponse(request_handle_.get(), nullptr)) return fail_wait("WinHttpReceiveResponse");
    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request_handle_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
      return fail("WinHttpQueryHeaders");
    HttpReplyHead head;
    head.status = static_cast<long>(status);
    head.content_length = header(request_handle_.get(), WINHTTP_QUERY_CONTENT_LENGTH);
    head.location = header(request_handle_.get(), WINHTTP_QUERY_LOCATION).value_or("");
    head.etag = header(request_handle_.get(), WINHTTP_QUERY_ETAG).value_or("");
    head.last_modified = header(request_handle_.get(), WINHTTP_QUERY_LAST_MODIFIED).value_or("");
    head.content_range = header(request_handle_.get(), WINHTTP_QUERY_CONTENT_RANGE).value_or("");
    head.content_encoding = header(request_handle_.get(), WINHTTP_QUERY_CONTENT_ENCODING).value_or("");
    // A redirect's body is never read, so its encoding does not matter.
    const bool redirect = status / 100 == 3 && !head.location.empty();
    if (!redirect && !is_identity(head.content_encoding))
      return fail("unsupported content encoding (none was asked for)", ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
    return receiver_.on_head(head) || stop();
  }

  bool receive_body() {
    std::string piece;
    std::uint64_t received = 0;
    for (;;) {
      DWORD available = 0;
      // Waits (at most the data bound) until some body bytes are there or the body has ended.
      if (!bound_next_wait("WinHttpQueryDataAvailable")) return false;
      if (!WinHttpQueryDataAvailable(request_handle_.get(), &available)) return fail_wait("WinHttpQueryDataAvailable");
      if (available == 0) return true;
      piece.resize(std::min(available, PIECE));
      DWORD n = 0;
      if (!WinHttpReadData(request_handle_.get(), piece.data(), static_cast<DWORD>(piece.size()), &n))
        return fail("WinHttpReadData");
      if (n == 0) return true;
      received += n;
      if (!receiver_.on_body(std::string_view(piece.data(), n), received)) return stop();
    }
  }

  const HttpGetRequest& request_;
  HttpReceiver& receiver_;
  HttpGetResult result_;
  Handle session_, connection_, request_handle_;
  Clock::time_point started_;
};

}  // namespace

HttpGetResult http_get(const HttpGetRequest& request, HttpReceiver& receiver) {
  return Transfer(request, receiver).run();
}

}  // namespace updater
