// The download worker: streamed download into the temporary directory, verification (the
// reply's MD5, then the signed release statement), and the hand-offs to the GUI thread that
// the steps need.
#pragma once

#include "minisign.hpp"
#include "partial_download.hpp"
#include "release_check.hpp"
#include "resume.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace updater {

// File names in the temporary directory.
inline constexpr const char* DOWNLOAD_PREFIX = "kestrine_v";
inline constexpr const char* DOWNLOAD_SUFFIX = ".exe";

// Largest download accepted, in decoded bytes (the deployment setting MAX_DOWNLOAD_MB).
std::uint64_t default_download_limit();
// Longest time a download may take, besides the wait for each piece (the deployment setting
// DOWNLOAD_DEADLINE_MINUTES).
std::chrono::milliseconds default_download_deadline();

// The download dialog and the GUI thread as the download worker sees them. Every call is made
// on the download worker; implementations hand the window work to the GUI thread.
class DownloadUi {
 public:
  virtual ~DownloadUi() = default;
  // The dialog's `cancelled` flag.
  virtual bool cancelled() const = 0;
  // Hands set_progress to the GUI thread. False when the dialog's window no longer exists.
  virtual bool set_progress(double pct, double downloaded_mb = 0, double total_mb = 0) = 0;
  // Hands close() of the dialog to the GUI thread.
  virtual void close_dialog() = 0;
  // Shows the "更新失败" error box on the GUI thread and returns once the user has closed it.
  virtual void show_verify_failed() = 0;
  // Hands the confirmation step for the verified file to the GUI thread.
  virtual void confirm(const std::string& version, const std::filesystem::path& file) = 0;
};

// What the flow passes from the version reply to the download worker.
struct DownloadJob {
  boost::json::value download_url;  // a string unless the service sent something else
  boost::json::value md5;
  std::string version;              // as received; shown to the user
  std::shared_ptr<PartialDownload> file;  // the temporary file
  boost::json::value signature;     // the reply's "signature": a minisign signature file's text
  ReleaseExpectation release;       // what the signed statement must say
  std::shared_ptr<const std::vector<minisign::PublicKey>> keys;  // the program's public keys
  std::uint64_t max_bytes = default_download_limit();
  std::chrono::milliseconds deadline = default_download_deadline();
  std::vector<std::chrono::milliseconds> retry_pauses = default_retry_pauses();
  // The patched update (patch.hpp): the reply's "patches", the running program's file that a
  // patch applies to, and the temporary file of the patch; without them only the whole file.
  boost::json::value patches;
  std::filesystem::path current_exe;
  std::shared_ptr<PartialDownload> patch_file;
};

// The downloaded file's path: temporary directory + "kestrine_v" + normalised version + ".exe".
std::filesystem::path download_path(const std::filesystem::path& temp_dir,
                                    const boost::json::value& version);

// Streams `url` into the file `dest` creates, in pieces of at most 65536 bytes, testing the cancel flag before
// each piece and reporting progress per piece when the size is known. True on a complete
// download; false on cancel (silent) or failure (console line "[更新] 下载失败：..."). A body
// longer than declared, of more than `max_bytes` decoded bytes, or not complete within
// `deadline`, is a failure.
// A connection that fails, drops or stalls is tried again after each of `retry_pauses`, with
// a console line "[更新] 下载中断（...）..." each time: with a range request for the rest when
// the server gave a validator (ETag or Last-Modified), from the start otherwise; a reply that
// does not continue the bytes kept (200, 416, another validator) starts the file over.
bool _download_file(const boost::json::value& url, PartialDownload& dest, DownloadUi& dialog,
                    std::uint64_t max_bytes = default_download_limit(),
                    std::chrono::milliseconds deadline = default_download_deadline(),
                    const std::vector<std::chrono::milliseconds>& retry_pauses = default_retry_pauses());

// True when the MD5 digest of the file equals `expected_md5` (a string of 32 hex digits,
// either case, compared untrimmed). An empty or non-string digest never matches.
bool _check_md5(const std::filesystem::path& filepath, const boost::json::value& expected_md5);

// Body of the download worker: download, close the dialog, verify, then confirm; every
// failure removes the temporary file, which is kept once handed to the confirmation. A file
// whose MD5 matches but whose release check (check_release) fails is a verification failure
// too: the console line "[更新] 签名校验失败：<reason>", then the same error box.
// When a patch of the reply applies to the running program's file (its SHA-256), the patch is
// downloaded and applied first, and its result verified the same way; any failure of that
// path (download, size or MD5 of the patch, applying it, verifying the result) writes the
// console line "[更新] 补丁更新不可用（<reason>），改为下载完整文件" and falls back, once, to
// the whole file. A cancel ends both.
void _do_download(const DownloadJob& job, DownloadUi& ui);

}  // namespace updater
