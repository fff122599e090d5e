#include "download.hpp"

#include "console.hpp"
#include "http_fetch.hpp"
#include "digest.hpp"
#include "patch.hpp"
#include "resume.hpp"
#include "file_facts.hpp"
#include "version.hpp"

#include <vorandel_settings.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>
#include <fstream>
#include <memory>
#include <thread>

namespace updater {
namespace {

constexpr std::size_t PIECE = 65536;
constexpr double MEGABYTE = 1024.0 * 1024.0;

// One attempt of a download into `dest`: the file and the dialog, fed by the bounded fetch.
// After an interrupted attempt it goes on from `resume`: a reply with the rest (206 from the
// right byte, under the same validator) is appended; the whole file (200) starts it over.
class Transfer : public FetchConsumer {
 public:
  Transfer(PartialDownload& dest, DownloadUi& ui, const ResumePoint& resume, std::uint64_t max_bytes)
      : dest_(dest), ui_(ui), offset_(resume.validator.empty() ? 0 : resume.bytes), asked_(resume),
        max_bytes_(max_bytes) {}

  // Steps 2 to 5: status, size and the file, once the final response's body begins.
  bool on_start(const FetchStart& start) override {
    if (start.status == 416 && offset_ > 0) return start_over("HTTP 416");
    if (start.status >= 400) return fail("HTTP " + std::to_string(start.status));
    std::optional<std::uint64_t> total;
    if (start.status == 206) {
      auto range = parse_content_range(start.content_range);
      if (offset_ == 0) return fail("服务器只发来文件的一部分（HTTP 206）");
      if (!range || range->first != offset_ || range_validator(start) != asked_.validator)
        return start_over("续传的回复与已下载的部分不符");
      total = range->total;
    } else {
      offset_ = 0;  // the whole file, whatever was asked for
    }
    validator_ = start.encoded ? std::string() : range_validator(start);
    total_ = total ? *total : start.total > 0 ? offset_ + start.total : 0;
    total_mb_ = static_cast<double>(total_) / MEGABYTE;
    try {
      file_ = offset_ > 0 ? dest_.append() : dest_.create();
    } catch (const std::system_error& e) {
      return fail("无法创建文件 " + path_text(dest_.path()) + "（" + e.code().message() + "）");
    }
    return true;
  }

  // Step 6 for the bytes of one delivery, cut into pieces of at most 65536 bytes. Progress
  // counts `received`, which is in the unit of the declared total, after the bytes kept.
  bool on_piece(std::string_view data, std::uint64_t received) override {
    while (!data.empty()) {
      std::size_t n = std::min(data.size(), PIECE);
      if (ui_.cancelled()) {
        cancelled_ = true;
        return false;
      }
      if (offset_ + written_ + n > max_bytes_)
        return fail("内容超过上限 " + std::to_string(max_bytes_) + " 字节");
      if (!file_->write(data.substr(0, n))) return fail("写入文件失败 " + path_text(dest_.path()));
      written_ += n;
      data.remove_prefix(n);
    }
    const double done = static_cast<double>(offset_ + received);
    if (total_ > 0 && !ui_.set_progress(done / static_cast<double>(total_) * 100.0, done / MEGABYTE, total_mb_))
      return fail("下载窗口已关闭");
    return true;
  }

  // Step 7, after the body has ended.
  bool finish() {
    // file_ is empty if on_start never ran. The result of close() counts as well as that of each
    // write.
    if (!file_ || !file_->close()) return fail("写入文件失败 " + path_text(dest_.path()));
    if (!ui_.set_progress(100)) return fail("下载窗口已关闭");
    return true;
  }

  bool fail(std::string description) {
    // The first description wins; a later one does not replace the cause.
    if (failure_.empty()) failure_ = std::move(description);
    return false;
  }

  bool cancelled() const { return cancelled_; }
  const std::string& failure() const { return failure_; }
  // The reply did not fit what was kept: the next attempt asks for the whole file.
  bool restart() const { return restart_; }
  // What the file holds after this attempt, for the next one.
  ResumePoint kept() const { return restart_ ? ResumePoint{} : ResumePoint{offset_ + written_, validator_}; }

 private:
  bool start_over(std::string why) {
    restart_ = true;
    return fail(std::move(why));
  }

  PartialDownload& dest_;
  DownloadUi& ui_;
  std::uint64_t offset_;  // bytes of the file before this attempt's body
  const ResumePoint asked_;
  const std::uint64_t max_bytes_;
  std::uint64_t written_ = 0;
  std::string validator_;
  bool cancelled_ = false;
  bool restart_ = false;
  std::uint64_t total_ = 0;
  double total_mb_ = 0;
  std::optional<platform::OutputFile> file_;
  std::string failure_;
};

// Waits `pause`, or less when the dialog's cancel comes first; false then.
bool wait_unless_cancelled(DownloadUi& ui, std::chrono::milliseconds pause) {
  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < end) {
    if (ui.cancelled()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(50ms, end - std::chrono::steady_clock::now()));
  }
  return !ui.cancelled();
}

}  // namespace

std::uint64_t default_download_limit() {
  // The cast comes before the multiplication so that it runs in 64 bits: 5000 MB is 5242880000
  // bytes, more than 32 bits hold.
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
                    std::uint64_t max_bytes, std::chrono::milliseconds deadline,
                    const std::vector<std::chrono::milliseconds>& retry_pauses) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  if (!url.is_string()) {
    console_line("下载失败：下载地址无效");
    return false;
  }
  const auto started = Clock::now();
  ResumePoint resume;
  try {
    for (std::size_t attempt = 0;; ++attempt) {
      const auto left = deadline - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      HttpGetRequest request{std::string(url.get_string()), 60s, 60s, std::max(left, 1ms)};
      if (resume.bytes > 0 && !resume.validator.empty()) {
        request.range_from = resume.bytes;
        request.if_range = resume.validator;
      }
      Transfer transfer(dest, dialog, resume, max_bytes);
      FetchResult result = fetch(request, max_bytes, transfer);
      if (transfer.cancelled()) return false;
      if (result.complete() && transfer.finish()) return true;
      const std::string failure = transfer.failure().empty() ? result.error : transfer.failure();
      const bool again = (result.transient || transfer.restart()) && attempt < retry_pauses.size() &&
                         Clock::now() - started + retry_pauses[attempt] < deadline;
      if (!again) {
        console_line("下载失败：" + failure);
        return false;
      }
      resume = transfer.kept();
      if (resume.validator.empty()) resume.bytes = 0;  // nothing shows the file is still the same
      const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(retry_pauses[attempt]).count() / 1000.0;
      char pause_text[32];
      std::snprintf(pause_text, sizeof pause_text, "%.1f", seconds);
      console_line("下载中断（" + failure + "），" + pause_text + " 秒后" +
                   (resume.bytes > 0 ? "从第 " + std::to_string(resume.bytes) + " 字节续传" : std::string("重新下载")));
      if (!wait_unless_cancelled(dialog, retry_pauses[attempt])) return false;
    }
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

namespace {

enum class Patched { verified, cancelled, not_used };

// The patch path of the download worker: the patch for the running program's file, applied
// into the download's file and verified like a download.
Patched try_patch(const DownloadJob& job, DownloadUi& ui) {
  if (!job.patch_file || job.current_exe.empty() || !job.patches.is_array()) return Patched::not_used;
  const std::string base = file_digest_hex(job.current_exe, Digest::Kind::sha256);
  auto offer = base.empty() ? std::nullopt : patch_for(job.patches, base);
  if (!offer) return Patched::not_used;
  PartialDownload& patch = *job.patch_file;
  auto fall_back = [&](const std::string& why) {
    console_line("补丁更新不可用（" + why + "），改为下载完整文件");
    patch.discard();
    return Patched::not_used;
  };
  if (!_download_file(boost::json::value(offer->download_url), patch, ui, std::min(job.max_bytes, offer->size),
                      job.deadline, job.retry_pauses)) {
    if (ui.cancelled()) {
      patch.discard();
      return Patched::cancelled;
    }
    return fall_back("补丁下载失败");
  }
  std::error_code ec;
  if (std::filesystem::file_size(patch.path(), ec) != offer->size || ec ||
      !md5_matches(file_md5_hex(patch.path()), boost::json::value(offer->md5)))
    return fall_back("补丁的大小或 MD5 不符");
  std::optional<std::string> failure;
  try {
    failure = apply_patch(job.current_exe, patch.path(), *job.file, job.max_bytes);
  } catch (const std::exception& e) {  // the files held in memory did not fit
    failure = std::string("补丁无法应用（") + e.what() + "）";
  }
  if (failure) return fall_back(*failure);
  patch.discard();
  if ((failure = verify(job))) return fall_back(failure->empty() ? "结果的 MD5 不符" : *failure);
  return Patched::verified;
}

}  // namespace

void _do_download(const DownloadJob& job, DownloadUi& ui) {
  PartialDownload& file = *job.file;
  switch (try_patch(job, ui)) {
    case Patched::verified:
      ui.close_dialog();
      file.keep();
      ui.confirm(job.version, file.path());
      return;
    case Patched::cancelled:
      ui.close_dialog();
      file.discard();
      return;
    case Patched::not_used:
      break;
  }
  bool ok = _download_file(job.download_url, file, ui, job.max_bytes, job.deadline, job.retry_pauses);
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
