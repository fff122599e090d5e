// Downloads one file with the updater's streamed download and verifies its MD5, as the
// download worker does, and reports the time taken and the growth of peak resident memory.
//
// Usage: updater_download_bench URL DEST EXPECTED_MD5
// Prints: seconds=<wall time of download + verification> rss_growth_kib=<peak RSS - RSS before>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "updater/download.hpp"

namespace {

// The dialog as the benchmark sees it: always open, never cancelled; counts the hand-offs.
class CountingUi : public updater::DownloadUi {
 public:
  bool cancelled() const override { return false; }
  bool set_progress(double, double, double) override {
    ++reports;
    return true;
  }
  void close_dialog() override {}
  void show_verify_failed() override {}
  void confirm(const std::string&, const std::filesystem::path&) override {}
  long reports = 0;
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

  CountingUi ui;
  const auto start = std::chrono::steady_clock::now();
  bool ok = updater::_download_file(boost::json::value(argv[1]), argv[2], ui) &&
            updater::_check_md5(argv[2], boost::json::value(argv[3]));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = status_kib("VmHWM:");
  if (!ok) {
    std::fprintf(stderr, "download or verification failed\n");
    return 1;
  }
  std::printf("seconds=%.3f rss_growth_kib=%ld progress_reports=%ld\n", seconds, peak - rss_before, ui.reports);
  return 0;
}
