// Downloads one file with the download worker's body (_do_download: streamed download, MD5,
// then the signed release statement) on a worker thread, handing every progress report to a
// Tcl event loop on the main thread (the GUI thread's hand-off, without a window). Reports
// the time taken and the growth of peak resident memory.
//
// Usage: updater_download_bench URL DEST EXPECTED_MD5 SIGNATURE_FILE PUBLIC_KEY_FILE
//   (the file signed as release 9.9.9 of kestrine for this platform)
// Prints: seconds=<wall time of download + verification> rss_growth_kib=<peak RSS - RSS before>
//
// Usage: updater_download_bench --check FILE SIGNATURE_FILE PUBLIC_KEY_FILE PLATFORM
// Prints: check_seconds=<median time of the release check alone (digests and signature), of 9>
//
// Usage: updater_download_bench --apply BASE PATCH OUT
// Prints: apply_seconds=<median time of applying the patch to BASE, of 9>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <tcl.h>

#include "tk/gui_queue.hpp"
#include "tk/interp.hpp"

#include "updater/download.hpp"
#include "updater/file_facts.hpp"
#include "updater/patch.hpp"

#include <vorandel_settings.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The dialog as the benchmark sees it: always open, never cancelled; each report is handed
// to the event loop, which counts it.
class PostingUi : public updater::DownloadUi {
 public:
  explicit PostingUi(tk::GuiPoster poster) : poster_(std::move(poster)) {}
  bool cancelled() const override { return false; }
  bool set_progress(double pct, double, double) override {
    return poster_.post([this, pct] {
      ++reports;
      last_pct = pct;
    });
  }
  void close_dialog() override {}
  void show_verify_failed() override {}
  void confirm(const std::string&, const std::filesystem::path&) override { verified = true; }
  std::atomic<bool> verified{false};
  long reports = 0;  // touched on the main thread only
  double last_pct = 0;

 private:
  tk::GuiPoster poster_;
};

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

std::string text_of(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::shared_ptr<const std::vector<updater::minisign::PublicKey>> keys_of(const char* path) {
  std::string error;
  auto keys = updater::minisign::parse_public_keys(text_of(path), error);
  if (!keys) throw std::runtime_error(error);
  return std::make_shared<const std::vector<updater::minisign::PublicKey>>(*keys);
}

// Runs `step` 9 times and prints "<name>=<median seconds>"; `step` gives a failure's text.
int median_of_9(const char* name, const std::function<std::optional<std::string>()>& step) {
  std::vector<double> times;
  for (int i = 0; i < 9; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto failure = step();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (failure) {
      std::fprintf(stderr, "%s failed: %s\n", name, failure->c_str());
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("%s=%.4f\n", name, times[times.size() / 2]);
  return 0;
}

// The release check of an existing file, as the worker makes it after the download.
int check_only(const char* file, const char* signature, const char* public_key, const char* platform) {
  const auto keys = keys_of(public_key);
  const boost::json::value sig(text_of(signature));
  const updater::ReleaseExpectation expected{"kestrine", platform, "9.9.9", "1.1.0"};
  return median_of_9("check_seconds", [&]() -> std::optional<std::string> {
    auto facts = updater::read_file_facts(file);
    return facts ? updater::check_release(sig, *keys, expected, *facts) : std::string("unreadable");
  });
}

// Applying a patch, as the worker does before it checks the result.
int apply_only(const char* base, const char* patch, const char* out) {
  return median_of_9("apply_seconds", [&] {
    updater::PartialDownload result(out);
    return updater::apply_patch(base, patch, result, 1ull << 32);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--check") return check_only(argv[2], argv[3], argv[4], argv[5]);
  if (argc == 5 && std::string(argv[1]) == "--apply") return apply_only(argv[2], argv[3], argv[4]);
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s URL DEST EXPECTED_MD5 SIGNATURE_FILE PUBLIC_KEY_FILE\n", argv[0]);
    return 2;
  }
  // Peak RSS is reset (clear_refs 5) so that it reflects only what follows.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long rss_before = status_kib("VmRSS:");

  tk::InterpOptions no_tk;
  no_tk.with_tk = false;
  tk::Interp loop(no_tk);
  tk::GuiQueue queue;
  PostingUi ui(queue.poster());
  std::atomic<bool> done{false};
  updater::DownloadJob job{boost::json::value(argv[1]), boost::json::value(argv[3]), "9.9.9",
                           std::make_shared<updater::PartialDownload>(argv[2]), boost::json::value(text_of(argv[4])),
                           updater::ReleaseExpectation{"kestrine", settings::RELEASE_PLATFORM, "9.9.9", "1.1.0"},
                           keys_of(argv[5])};
  const auto start = std::chrono::steady_clock::now();
  std::thread worker([&] {
    updater::_do_download(job, ui);
    queue.post([&] { done = true; });
  });
  while (!done) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = status_kib("VmHWM:");
  if (!ui.verified) {
    std::fprintf(stderr, "download or verification failed\n");
    return 1;
  }
  std::printf("seconds=%.3f rss_growth_kib=%ld progress_reports=%ld last_pct=%.1f\n", seconds, peak - rss_before,
              ui.reports, ui.last_pct);
  return 0;
}
