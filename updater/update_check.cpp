#include "update_check.hpp"

#include "console.hpp"
#include "destroy_watch.hpp"
#include "download.hpp"
#include "replacement_script.hpp"
#include "update_dialogs.hpp"
#include "version_query.hpp"

#include <boost/json/serialize.hpp>

#include <vorandel_settings.hpp>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/temp_files.hpp"
#include "tk/gui_queue.hpp"

#include <iostream>
#include <system_error>
#include <thread>

namespace updater {
namespace {

// What every step of one check shares. Owned jointly by the steps and the workers, so it
// holds nothing that must be released on the GUI thread.
struct Flow {
  explicit Flow(tk::GuiPoster p) : poster(std::move(p)) {}

  tk::GuiPoster poster;
  tk::Widget parent;
  std::string app_id;
  std::string current_version;
  std::shared_ptr<const std::vector<minisign::PublicKey>> keys;
  std::filesystem::path temp_dir;  // the folder that the private temporary folder goes in
  std::shared_ptr<tk::MessageBox> boxes;
  // The download under way and its patch, if any; GUI thread only.
  std::shared_ptr<PartialDownload> download;
  std::shared_ptr<PartialDownload> patch;
  // Cleared on the GUI thread when the main window is destroyed; later steps are dropped.
  std::shared_ptr<std::atomic<bool>> parent_alive = std::make_shared<std::atomic<bool>>(true);

  // Hands `step` to the GUI thread; it runs only while the main window exists.
  bool post(std::function<void()> step) const {
    return poster.post([alive = parent_alive, step = std::move(step)] {
      if (*alive) step();
    });
  }
};

void _confirm_and_replace(const std::shared_ptr<Flow>& flow, const std::string& version,
                          const std::filesystem::path& file) {
  const std::string text = "v" + version + " 下载完成！\n新程序已保存至：\n" + path_text(file) +
                           "\n\n点击确定关闭程序并自动更新，更新后会自动重启。";
  if (!flow->boxes->ask_yes_no("更新完成", text)) return;
  try {
    _launch_updater_bat(file, _get_current_exe(), platform::private_temp_dir(flow->temp_dir));
  } catch (const std::exception& e) {
    std::cerr << "update: cannot start the replacement script: " << e.what() << std::endl;
    return;
  }
  flow->parent.destroy();
  platform::exit_now(0);
}

// The download dialog and the GUI thread, as the download worker reaches them.
class TkDownloadUi : public DownloadUi {
 public:
  TkDownloadUi(std::shared_ptr<Flow> flow, std::shared_ptr<DownloadDialog> dialog)
      : flow_(std::move(flow)), dialog_(std::move(dialog)), shared_(dialog_->shared()) {}

  bool cancelled() const override { return shared_->cancelled; }

  bool set_progress(double pct, double downloaded_mb, double total_mb) override {
    if (!shared_->window_exists) return false;
    return flow_->post([dialog = dialog_, pct, downloaded_mb, total_mb] {
      if (dialog->window_exists()) dialog->set_progress(pct, downloaded_mb, total_mb);
    });
  }

  void close_dialog() override {
    flow_->post([dialog = dialog_] { dialog->close(); });
  }

  void show_verify_failed() override {
    auto done = flow_->poster.post_and_wait([flow = flow_] {
      if (*flow->parent_alive) flow->boxes->error("更新失败", "文件校验失败，请重试。");
    });
    try {
      done.get();
    } catch (const std::exception&) {
      // The GUI loop or the box is gone: nothing left to wait for.
    }
  }

  void confirm(const std::string& version, const std::filesystem::path& file) override {
    flow_->post([flow = flow_, version, file] { _confirm_and_replace(flow, version, file); });
  }

 private:
  std::shared_ptr<Flow> flow_;
  std::shared_ptr<DownloadDialog> dialog_;
  std::shared_ptr<DownloadDialog::Shared> shared_;
};

std::string notes_text(const boost::json::value& notes) {
  if (notes.is_string()) return std::string(notes.get_string());
  return boost::json::serialize(notes);
}

// The notice step on the GUI thread, then the download dialog and worker.
void _show_dialog(const std::shared_ptr<Flow>& flow, const Offer& offer) {
  UpdateNoticeDialog notice(flow->parent, flow->current_version, offer.version, notes_text(offer.notes));
  if (notice.choice != "update" || !*flow->parent_alive) return;

  std::filesystem::path dest;
  try {
    dest = download_path(platform::private_temp_dir(flow->temp_dir), boost::json::value(offer.version));
  } catch (const std::system_error& e) {
    console_line(std::string("下载失败：") + e.what());
    return;
  }
  auto dialog = std::make_shared<DownloadDialog>(flow->parent, offer.version);
  flow->download = std::make_shared<PartialDownload>(dest);
  DownloadJob job{offer.download_url, offer.md5, offer.version, flow->download, offer.signature,
                  ReleaseExpectation{flow->app_id, settings::RELEASE_PLATFORM, offer.version, flow->current_version},
                  flow->keys};
  std::filesystem::path patch_path = dest;
  patch_path += ".patch";
  flow->patch = std::make_shared<PartialDownload>(patch_path);
  job.patches = offer.patches;
  job.current_exe = _get_current_exe();
  job.patch_file = flow->patch;
  std::thread([flow, dialog, job = std::move(job)] {
    try {
      TkDownloadUi ui(flow, dialog);
      _do_download(job, ui);
    } catch (const std::exception& e) {
      std::cerr << "update: download worker failed: " << e.what() << std::endl;
    }
  }).detach();
}

}  // namespace

std::filesystem::path _get_current_exe() { return platform::current_executable(); }

void check_and_update(tk::Widget parent_root, std::string app_id, std::string current_version) {
  check_and_update(std::move(parent_root), std::move(app_id), std::move(current_version), {});
}

void check_and_update(tk::Widget parent_root, std::string app_id, std::string current_version,
                      UpdateOptions options) {
  std::vector<minisign::PublicKey> keys;
  if (options.public_keys) {
    std::string error;
    auto parsed = minisign::parse_public_keys(*options.public_keys, error);
    if (parsed) keys = std::move(*parsed);
  } else {
    keys = built_in_public_keys();
  }
  if (keys.empty()) {
    console_line("本程序没有更新公钥（构建设置 UPDATE_PUBLIC_KEYS），不检查更新");
    return;
  }

  // The queue belongs to the GUI thread: an unpacked frame inside the main window owns it, and
  // the frame's destruction (with the main window) closes it so that no step runs after that.
  auto queue = std::make_shared<tk::GuiQueue>();
  auto flow = std::make_shared<Flow>(queue->poster());
  flow->parent = parent_root;
  flow->app_id = app_id;
  flow->current_version = current_version;
  flow->keys = std::make_shared<const std::vector<minisign::PublicKey>>(std::move(keys));
  flow->temp_dir = options.temp_dir.empty() ? platform::temp_dir() : options.temp_dir;
  flow->boxes = options.boxes ? options.boxes : std::make_shared<tk::TkMessageBox>(parent_root);
  tk::Widget watch = parent_root.child("frame");
  // The process may end right after the main window; a download still running leaves no file.
  on_destroy(watch, [flow, queue] {
    *flow->parent_alive = false;
    queue->close();
    if (flow->download) flow->download->discard();
    if (flow->patch) flow->patch->discard();
  });

  std::string base_url = options.server_url.empty() ? server_url() : options.server_url;
  std::thread([flow, app_id = std::move(app_id), base_url = std::move(base_url)] {
    try {
      auto offer = find_offer(app_id, flow->current_version, base_url);
      if (!offer) return;
      flow->post([flow, offer = std::move(*offer)] { _show_dialog(flow, offer); });
    } catch (const std::exception& e) {
      std::cerr << "update: update worker failed: " << e.what() << std::endl;
    }
  }).detach();
}

}  // namespace updater
