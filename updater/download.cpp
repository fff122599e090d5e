#include "download.hpp"

#include "console.hpp"
#include "http_fetch.hpp"
#include "digest.hpp"
#include "file_facts.hpp"
#include "version.hpp"

#include <vorandel_settings.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>
#include <fstream>
#include <memory>

namespace updater {
namespace {

constexpr std::size_t PIECE = 65536;
constexpr double MEGABYTE = 1024.0 * 1024.0;

// One download into `dest`: the file and the dialog, fed by the bounded fetch.
class Transfer : public FetchConsumer {
 public:
  Transfer(PartialDownload& dest, DownloadUi& ui) : dest_(dest), ui_(ui) {}

  // Steps 2 to 5: status, size and the file, once the final response's body begins.
  bool on_start(const FetchStart& start) override {
    if (start.status >= 400) return fail("HTTP " + std::to_string(start.status));
    total_ = start.total;
    total_mb_ = static_cast<double>(total_) / MEGABYTE;
    try {
      file_ = dest_.create();
    } catch (const std::system_error& e) {
      return fail("无法创建文件 " + path_text(dest_.path()) + "（" + e.code().message() + "）");
    }
    return true;
  }

  // Step 6 for the bytes of one delivery, cut into pieces of at most 65536 bytes. Progress
  // counts `received`, which is in the unit of the declared total.
  bool on_piece(std::string_view data, std::uint64_t received) override {
    while (!data.empty()) {
      std::size_t n = std::min(data.size(), PIECE);
      if (ui_.cancelled()) {
        cancelled_ = true;
        return false;
      }
      if (!file_->write(data.substr(0, n))) return fail("写入文件失败 " + path_text(dest_.path()));
      data.remove_prefix(n);
    }
    if (total_ > 0 &&
        !ui_.set_progress(static_cast<double>(received) / static_cast<double>(total_) * 100.0,
                          static_cast<double>(received) / MEGABYTE, total_mb_))
      return fail("下载窗口已关闭");
    return true;
  }

  // Step 7, after the body has ended.
  bool finish() {
    if (!file_ || !file_->close()) return fail("写入文件失败 " + path_text(dest_.path()));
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
  PartialDownload& dest_;
  DownloadUi& ui_;
  bool cancelled_ = false;
  std::uint64_t total_ = 0;
  double total_mb_ = 0;
  std::optional<platform::OutputFile> file_;
  std::string failure_;
};


}  // namespace

std::uint64_t default_download_limit() {
  return static_cast<std::uint64_t>(settings::MAX_DOWNLOAD_MB) * 1024 * 1024;
}

std::chrono::milliseconds default_download_deadline() {
  return std::chrono::minutes(settings::DOWNLOAD_DEADLINE_MINUTES);
}

std::filesystem::path download_path(const std::filesystem::path& temp_dir,
                                    const boost::json::value& version) {
  return temp_dir / (DOWNLOAD_PREFIX + normalised_version(version) + DOWNLOAD_SUFFIX);
}

bool _download_file(const boost::json::value& url, PartialDownload& dest, DownloadUi& dialog,
                    std::uint64_t max_bytes, std::chrono::milliseconds deadline) {
  using namespace std::chrono_literals;
  if (!url.is_string()) {
    console_line("下载失败：下载地址无效");
    return false;
  }
  try {
    Transfer transfer(dest, dialog);
    FetchResult result =
        fetch(HttpGetRequest{std::string(url.get_string()), 60s, 60s, deadline}, max_bytes, transfer);
    if (transfer.cancelled()) return false;
    if (result.complete() && transfer.finish()) return true;
    console_line("下载失败：" + (transfer.failure().empty() ? result.error : transfer.failure()));
  } catch (const std::exception& e) {
    console_line(std::string("下载失败：") + e.what());
  }
  return false;
}

namespace {

// The file's digest (lower-case hex, empty when it could not be read) against the reply's.
bool md5_matches(const std::string& actual, const boost::json::value& expected_md5) {
  if (!expected_md5.is_string() || expected_md5.get_string().empty()) return false;
  std::string expected(expected_md5.get_string());
  std::transform(expected.begin(), expected.end(), expected.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return !actual.empty() && actual == expected;
}

// Nothing when the downloaded file is the release the reply announced; otherwise the console
// line's text, or an empty text for a digest that does not match (that failure has none).
std::optional<std::string> verify(const DownloadJob& job) {
  auto facts = read_file_facts(job.file->path());
  if (!facts || !md5_matches(facts->md5, job.md5)) return std::string();
  static const std::vector<minisign::PublicKey> none;
  auto reason = check_release(job.signature, job.keys ? *job.keys : none, job.release, *facts);
  if (reason) return "签名校验失败：" + *reason;
  return std::nullopt;
}

}  // namespace

bool _check_md5(const std::filesystem::path& filepath, const boost::json::value& expected_md5) {
  return md5_matches(file_md5_hex(filepath), expected_md5);
}

void _do_download(const DownloadJob& job, DownloadUi& ui) {
  PartialDownload& file = *job.file;
  bool ok = _download_file(job.download_url, file, ui, job.max_bytes, job.deadline);
  ui.close_dialog();
  if (!ok || ui.cancelled()) {
    file.discard();
    return;
  }
  if (auto failure = verify(job)) {
    if (!failure->empty()) console_line(*failure);
    ui.show_verify_failed();
    file.discard();
    return;
  }
  file.keep();
  ui.confirm(job.version, file.path());
}

}  // namespace updater
