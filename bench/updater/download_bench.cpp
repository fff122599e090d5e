// Downloads one file with the updater's streamed download and verifies its MD5 on a worker
// thread, as the download worker does, handing every progress report to a Tcl event loop on
// the main thread (the GUI thread's hand-off, without a window). Reports the time taken and
// the growth of peak resident memory.
//
// Usage: updater_download_bench URL DEST EXPECTED_MD5
// Prints: seconds=<wall time of download + verification> rss_growth_kib=<peak RSS - RSS before>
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
  void confirm(const std::string&, const std::filesystem::path&) override {}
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s URL DEST EXPECTED_MD5\n", argv[0]);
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
  bool ok = false;
  const auto start = std::chrono::steady_clock::now();
  std::thread worker([&] {
    updater::PartialDownload file(argv[2]);
    ok = updater::_download_file(boost::json::value(argv[1]), file, ui) &&
         updater::_check_md5(argv[2], boost::json::value(argv[3]));
    queue.post([&] { done = true; });
  });
  while (!done) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = status_kib("VmHWM:");
  if (!ok) {
    std::fprintf(stderr, "download or verification failed\n");
    return 1;
  }
  std::printf("seconds=%.3f rss_growth_kib=%ld progress_reports=%ld last_pct=%.1f\n", seconds, peak - rss_before,
              ui.reports, ui.last_pct);
  return 0;
}
