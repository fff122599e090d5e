// A DownloadUi that records what the download worker hands to the GUI thread, and can cancel
// or "destroy the dialog" after a chosen number of progress reports.
#pragma once

#include "updater/download.hpp"

#include <atomic>
#include <mutex>
#include <vector>

namespace updater_test {

class FakeDownloadUi : public updater::DownloadUi {
 public:
  struct Progress {
    double pct, downloaded_mb, total_mb;
  };

  bool cancelled() const override { return cancel_flag.load(); }
  // Once the window is gone nothing is recorded and the result is false. The triggers are compared
  // after the push, so the report that sets one off is itself recorded and returns true: with
  // destroy_after_reports at 1, the second call is the first to fail.
  bool set_progress(double pct, double downloaded_mb, double total_mb) override {
    if (!window_exists) return false;
    progress.push_back({pct, downloaded_mb, total_mb});
    if (cancel_after_reports && progress.size() == cancel_after_reports) cancel_flag = true;
    if (destroy_after_reports && progress.size() == destroy_after_reports) window_exists = false;
    return true;
  }
  void close_dialog() override { ++closes; }
  void show_verify_failed() override { ++verify_failed_boxes; }
  void confirm(const std::string& version, const std::filesystem::path& file) override {
    confirmed.emplace_back(version, file);
  }

  // Lets one fake serve several cases in a loop. It clears the triggers as well, so set them after
  // the reset.
  void reset() {
    cancel_flag = false;
    window_exists = true;
    cancel_after_reports = destroy_after_reports = 0;
    progress.clear();
    closes = verify_failed_boxes = 0;
    confirmed.clear();
  }

  std::atomic<bool> cancel_flag{false};
  bool window_exists = true;
  // Zero switches the trigger off; the same holds for destroy_after_reports.
  std::size_t cancel_after_reports = 0;
  std::size_t destroy_after_reports = 0;
  std::vector<Progress> progress;
  int closes = 0;
  int verify_failed_boxes = 0;
  std::vector<std::pair<std::string, std::filesystem::path>> confirmed;
};

}  // namespace updater_test
