// The two windows of the self-update: the modal notice of a newer release and the download
// progress dialog. Both are child top-level windows of the main window with fixed colours,
// fixed size and a position centred on the screen. GUI thread only, except where noted.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "tk/widget.hpp"

namespace updater {

class UpdateNoticeDialog {
 public:
  // Builds the dialog, grabs input locally and returns only once its window is destroyed.
  UpdateNoticeDialog(const tk::Widget& parent, const std::string& current, const std::string& latest,
                     const std::string& notes);

  // "update" or "skip"; no value when the window was destroyed some other way.
  std::optional<std::string> choice;
  tk::Widget win;

 private:
  void _update();
  void _skip();
};

class DownloadDialog {
 public:
  // What the download worker may read from any thread.
  struct Shared {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> window_exists{true};  // cleared when the window is destroyed
  };

  // Builds and shows the dialog and returns at once; it takes no grab.
  DownloadDialog(const tk::Widget& parent, const std::string& version);
  // Holds no Tk resource of its own, so it may be released on any thread.
  ~DownloadDialog() = default;
  DownloadDialog(const DownloadDialog&) = delete;
  DownloadDialog& operator=(const DownloadDialog&) = delete;

  // Shows `pct` on the bar and in the information line; sizes only when `total_mb` > 0.
  // Throws tk::Error when the window no longer exists.
  void set_progress(double pct, double downloaded_mb = 0, double total_mb = 0);
  // Destroys the window; nothing happens when it is already gone.
  void close();

  bool cancelled() const { return shared_->cancelled.load(); }
  bool window_exists() const { return shared_->window_exists.load(); }
  std::shared_ptr<Shared> shared() const { return shared_; }

  tk::Widget win;

 private:
  // "取消" and the close button: sets `cancelled`, then destroys the window.
  static void _on_cancel(Shared& shared, const tk::Widget& win);

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  tk::Widget bar_;
  std::string info_var_;  // Tcl variable of the information line, unset with the window
};

// The information line for a progress value: "12.3 MB / 45.6 MB  (27.0%)" or "100.0%".
std::string progress_text(double pct, double downloaded_mb, double total_mb);

}  // namespace updater
