#include "update_dialogs.hpp"

#include "destroy_watch.hpp"

#include <cmath>
#include <cstdio>
#include <functional>

namespace updater {
namespace {

constexpr const char* FONT = "微软雅黑";

std::string font(int size, bool bold = false) {
  return std::string(FONT) + " " + std::to_string(size) + (bold ? " bold" : "");
}

// Common set-up of both dialogs, in the order the window manager should see it.
tk::Widget make_window(const tk::Widget& parent, const std::string& title, const char* bg, int width,
                       int height, std::function<void(const tk::Widget&)> on_close) {
  tk::Widget win = tk::Widget::create(parent, "toplevel");
  win.title(title);
  win.configure({{"-bg", bg}});
  win.resizable(false, false);
  win.topmost(true);
  win.protocol("WM_DELETE_WINDOW", [on_close = std::move(on_close), win] { on_close(win); });
  const int sw = win.winfo_int("screenwidth");
  const int sh = win.winfo_int("screenheight");
  const int x = static_cast<int>(std::floor((sw - width) / 2.0));
  const int y = static_cast<int>(std::floor((sh - height) / 2.0));
  win.geometry(std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
               std::to_string(y));
  return win;
}

}  // namespace

UpdateNoticeDialog::UpdateNoticeDialog(const tk::Widget& parent, const std::string& current,
                                       const std::string& latest, const std::string& notes) {
  constexpr const char* BG = "#F0F9FF";
  win = make_window(parent, "发现新版本", BG, 420, 240, [this](const tk::Widget&) { _skip(); });

  win.child("label", {{"-text", "🎉  发现新版本！"}, {"-font", font(13, true)}, {"-bg", BG}, {"-fg", "#0D47A1"}})
      .pack({{"-pady", "22 4"}});

  tk::Widget row = win.child("frame", {{"-bg", BG}});
  row.pack();
  row.child("label", {{"-text", "当前版本：v" + current}, {"-font", font(9)}, {"-bg", BG}, {"-fg", "#888"}})
      .pack({{"-side", "left"}, {"-padx", 10}});
  row.child("label", {{"-text", "→"}, {"-font", font(9)}, {"-bg", BG}, {"-fg", "#888"}}).pack({{"-side", "left"}});
  row.child("label",
            {{"-text", "最新版本：v" + latest}, {"-font", font(9, true)}, {"-bg", BG}, {"-fg", "#1565C0"}})
      .pack({{"-side", "left"}, {"-padx", 10}});

  tk::Widget box = win.child("frame", {{"-bg", "#E3F2FD"}, {"-relief", "groove"}, {"-bd", 1}});
  box.pack({{"-padx", 30}, {"-pady", 10}, {"-fill", "x"}});
  box.child("label", {{"-text", "更新内容：" + notes},
                      {"-font", font(9)},
                      {"-bg", "#E3F2FD"},
                      {"-fg", "#333"},
                      {"-wraplength", 340},
                      {"-justify", "left"}})
      .pack({{"-padx", 10}, {"-pady", 8}});

  tk::Widget buttons = win.child("frame", {{"-bg", BG}});
  buttons.pack({{"-pady", 8}});
  buttons.child("button", {{"-text", "稍后更新"},
                           {"-font", font(9)},
                           {"-bg", "#ECEFF1"},
                           {"-relief", "flat"},
                           {"-padx", 16},
                           {"-pady", 5},
                           {"-command", [this] { _skip(); }}})
      .pack({{"-side", "left"}, {"-padx", 10}});
  buttons.child("button", {{"-text", "立即更新 ⬇"},
                           {"-font", font(10, true)},
                           {"-bg", "#1976D2"},
                           {"-fg", "white"},
                           {"-relief", "flat"},
                           {"-padx", 20},
                           {"-pady", 5},
                           {"-command", [this] { _update(); }}})
      .pack({{"-side", "left"}, {"-padx", 10}});

  win.grab_set_local();
  win.wait_window();
}

void UpdateNoticeDialog::_update() {
  choice = "update";
  win.destroy();
}

void UpdateNoticeDialog::_skip() {
  choice = "skip";
  try {
    win.destroy();
  } catch (const tk::Error&) {
    // already gone
  }
}

DownloadDialog::DownloadDialog(const tk::Widget& parent, const std::string& version) {
  constexpr const char* BG = "#F0F4FF";
  std::shared_ptr<Shared> shared = shared_;
  win = make_window(parent, "正在下载 v" + version, BG, 420, 180,
                    [shared](const tk::Widget& w) { _on_cancel(*shared, w); });

  tk::Interp& interp = win.interp();
  info_var_ = "::_update_info" + std::to_string(interp.next_id());
  interp.set_var(info_var_, "准备中...");
  on_destroy(win, [shared, interp = &interp, var = info_var_] {
    shared->window_exists = false;
    try {
      interp->call({"unset", "-nocomplain", var});
    } catch (const tk::Error&) {
    }
  });

  win.child("label", {{"-text", "⬇  正在下载新版本 v" + version + "..."},
                      {"-font", font(10, true)},
                      {"-bg", BG},
                      {"-fg", "#1A237E"}})
      .pack({{"-pady", "20 8"}});
  bar_ = win.child("ttk::progressbar", {{"-mode", "determinate"}, {"-length", 360}, {"-maximum", 100}, {"-value", 0}});
  bar_.pack({{"-padx", 30}});
  win.child("label", {{"-textvariable", info_var_}, {"-font", font(9)}, {"-bg", BG}, {"-fg", "#555"}})
      .pack({{"-pady", 4}});
  win.child("button", {{"-text", "取消"},
                       {"-font", font(9)},
                       {"-bg", "#ECEFF1"},
                       {"-relief", "flat"},
                       {"-padx", 14},
                       {"-pady", 3},
                       {"-command", [shared, win = win] { _on_cancel(*shared, win); }}})
      .pack({{"-pady", 6}});
}

void DownloadDialog::_on_cancel(Shared& shared, const tk::Widget& win) {
  shared.cancelled = true;
  win.destroy();
}

std::string progress_text(double pct, double downloaded_mb, double total_mb) {
  char buf[128];
  if (total_mb > 0)
    std::snprintf(buf, sizeof buf, "%.1f MB / %.1f MB  (%.1f%%)", downloaded_mb, total_mb, pct);
  else
    std::snprintf(buf, sizeof buf, "%.1f%%", pct);
  return buf;
}

void DownloadDialog::set_progress(double pct, double downloaded_mb, double total_mb) {
  if (!window_exists()) throw tk::Error("the download window no longer exists");
  bar_.configure({{"-value", pct}});
  win.interp().set_var(info_var_, progress_text(pct, downloaded_mb, total_mb));
  win.update_idletasks();
}

void DownloadDialog::close() {
  try {
    win.destroy();
  } catch (const tk::Error&) {
    // already gone
  }
}

}  // namespace updater
