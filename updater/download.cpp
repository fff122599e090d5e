#include "download.hpp"

#include "console.hpp"
#include "http_client.hpp"
#include "version.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace updater {
namespace {

constexpr std::size_t PIECE = 65536;
constexpr double MEGABYTE = 1024.0 * 1024.0;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// State of one transfer, shared by the libcurl callbacks.
class Transfer {
 public:
  Transfer(CURL* h, const std::filesystem::path& dest, DownloadUi& ui)
      : h_(h), dest_(dest), ui_(ui) {}

  // Header lines of every response in a redirect chain; only the last response's count.
  void on_header(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      content_length_.reset();
      return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string name(trim_ascii(line.substr(0, colon)));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (name == "content-length") content_length_ = std::string(trim_ascii(line.substr(colon + 1)));
  }

  // Steps 2 to 5: status, size and the file, once the final response's body begins.
  bool start() {
    started_ = true;
    long status = 0;
    curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) return fail("HTTP " + std::to_string(status));
    if (content_length_) {
      const std::string& v = *content_length_;
      const char* first = v.data() + (v.starts_with('+') ? 1 : 0);
      auto [end, ec] = std::from_chars(first, v.data() + v.size(), total_);
      if (ec != std::errc() || end != v.data() + v.size() || first == v.data() + v.size())
        return fail("Content-Length 无效：" + v);
    }
    total_mb_ = static_cast<double>(total_) / MEGABYTE;
#ifdef _WIN32
    file_.reset(_wfopen(dest_.c_str(), L"wb"));
#else
    file_.reset(std::fopen(dest_.c_str(), "wb"));
#endif
    if (!file_) return fail("无法创建文件 " + path_text(dest_));
    return true;
  }

  // Step 6 for the bytes of one libcurl delivery, cut into pieces of at most 65536 bytes.
  bool on_data(const char* data, std::size_t size) {
    if (!started_ && !start()) return false;
    while (size > 0) {
      std::size_t n = std::min(size, PIECE);
      if (ui_.cancelled()) {
        cancelled_ = true;
        return false;
      }
      if (std::fwrite(data, 1, n, file_.get()) != n) return fail("写入文件失败 " + path_text(dest_));
      downloaded_ += n;
      if (total_ > 0 &&
          !ui_.set_progress(static_cast<double>(downloaded_) / static_cast<double>(total_) * 100.0,
                            static_cast<double>(downloaded_) / MEGABYTE, total_mb_))
        return fail("下载窗口已关闭");
      data += n;
      size -= n;
    }
    return true;
  }

  // Step 7, after the body has ended.
  bool finish() {
    if (!started_ && !start()) return false;
    std::FILE* f = file_.release();
    if (std::fclose(f) != 0) return fail("写入文件失败 " + path_text(dest_));
    if (!ui_.set_progress(100)) return fail("下载窗口已关闭");
    return true;
  }

  bool fail(std::string description) {
    if (failure_.empty()) failure_ = std::move(description);
    return false;
  }

  bool cancelled() const { return cancelled_; }
  const std::string& failure() const { return failure_; }

 private:
  CURL* h_;
  const std::filesystem::path& dest_;
  DownloadUi& ui_;
  std::optional<std::string> content_length_;
  bool started_ = false;
  bool cancelled_ = false;
  std::int64_t total_ = 0;
  double total_mb_ = 0;
  std::uint64_t downloaded_ = 0;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::string failure_;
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

std::string hex_md5(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return {};
  std::vector<char> block(PIECE);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (in.bad()) return {};
    if (in.gcount() > 0 && EVP_DigestUpdate(ctx.get(), block.data(), in.gcount()) != 1) return {};
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

}  // namespace

std::filesystem::path download_path(const std::filesystem::path& temp_dir,
                                    const boost::json::value& version) {
  return temp_dir / (DOWNLOAD_PREFIX + normalised_version(version) + DOWNLOAD_SUFFIX);
}

bool _download_file(const boost::json::value& url, const std::filesystem::path& dest,
                    DownloadUi& dialog) {
  using namespace std::chrono_literals;
  if (!url.is_string()) {
    console_line("下载失败：下载地址无效");
    return false;
  }
  char error[CURL_ERROR_SIZE];
  try {
    CurlHandle h = make_get_handle(std::string(url.get_string()), 60s, 60s, error);
    Transfer transfer(h.get(), dest, dialog);
    curl_easy_setopt(h.get(), CURLOPT_HEADERFUNCTION, header_cb);
    curl_easy_setopt(h.get(), CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, write_cb);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h.get(), CURLOPT_BUFFERSIZE, static_cast<long>(PIECE));
    CURLcode rc = curl_easy_perform(h.get());
    if (transfer.cancelled()) return false;
    if (rc == CURLE_OK && transfer.finish()) return true;
    console_line("下载失败：" +
                 (transfer.failure().empty() ? describe_curl_error(rc, error) : transfer.failure()));
  } catch (const std::exception& e) {
    console_line(std::string("下载失败：") + e.what());
  }
  return false;
}

bool _check_md5(const std::filesystem::path& filepath, const boost::json::value& expected_md5) {
  if (!expected_md5.is_string() || expected_md5.get_string().empty()) return false;
  std::string expected(expected_md5.get_string());
  std::transform(expected.begin(), expected.end(), expected.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  std::string actual = hex_md5(filepath);
  return !actual.empty() && actual == expected;
}

void _do_download(const DownloadJob& job, DownloadUi& ui) {
  bool ok = _download_file(job.download_url, job.dest, ui);
  ui.close_dialog();
  std::error_code ignored;
  if (!ok || ui.cancelled()) {
    std::filesystem::remove(job.dest, ignored);
    return;
  }
  if (!_check_md5(job.dest, job.md5)) {
    ui.show_verify_failed();
    std::filesystem::remove(job.dest, ignored);
    return;
  }
  ui.confirm(job.version, job.dest);
}

}  // namespace updater
