#include "download.hpp"

#include "console.hpp"
#include "http_fetch.hpp"
#include "md5.hpp"
#include "version.hpp"

#include <vorandel_settings.hpp>

#include "platform/file.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace updater {
namespace {

constexpr std::size_t PIECE = 65536;
constexpr double MEGABYTE = 1024.0 * 1024.0;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// One download into `dest`: the file and the dialog, fed by the bounded fetch.
class Transfer : public FetchConsumer {
 public:
  Transfer(const std::filesystem::path& dest, DownloadUi& ui) : dest_(dest), ui_(ui) {}

  // Steps 2 to 5: status, size and the file, once the final response's body begins.
  bool on_start(const FetchStart& start) override {
    if (start.status >= 400) return fail("HTTP " + std::to_string(start.status));
    total_ = start.total;
    total_mb_ = static_cast<double>(total_) / MEGABYTE;
    file_.reset(platform::open_file(dest_, "wb"));
    if (!file_) return fail("无法创建文件 " + path_text(dest_));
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
      if (std::fwrite(data.data(), 1, n, file_.get()) != n) return fail("写入文件失败 " + path_text(dest_));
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
    std::FILE* f = file_.release();
    if (!f || std::fclose(f) != 0) return fail("写入文件失败 " + path_text(dest_));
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
  const std::filesystem::path& dest_;
  DownloadUi& ui_;
  bool cancelled_ = false;
  std::uint64_t total_ = 0;
  double total_mb_ = 0;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::string failure_;
};


}  // namespace

std::uint64_t default_download_limit() {
  return static_cast<std::uint64_t>(settings::MAX_DOWNLOAD_MB) * 1024 * 1024;
}

std::filesystem::path download_path(const std::filesystem::path& temp_dir,
                                    const boost::json::value& version) {
  return temp_dir / (DOWNLOAD_PREFIX + normalised_version(version) + DOWNLOAD_SUFFIX);
}

bool _download_file(const boost::json::value& url, const std::filesystem::path& dest,
                    DownloadUi& dialog, std::uint64_t max_bytes) {
  using namespace std::chrono_literals;
  if (!url.is_string()) {
    console_line("下载失败：下载地址无效");
    return false;
  }
  try {
    Transfer transfer(dest, dialog);
    FetchResult result = fetch(HttpGetRequest{std::string(url.get_string()), 60s, 60s}, max_bytes, transfer);
    if (transfer.cancelled()) return false;
    if (result.complete() && transfer.finish()) return true;
    console_line("下载失败：" + (transfer.failure().empty() ? result.error : transfer.failure()));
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
  std::string actual = file_md5_hex(filepath);
  return !actual.empty() && actual == expected;
}

void _do_download(const DownloadJob& job, DownloadUi& ui) {
  bool ok = _download_file(job.download_url, job.dest, ui, job.max_bytes);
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
