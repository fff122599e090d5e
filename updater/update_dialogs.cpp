/*
 * Builds the two update windows from Tk widgets and keeps their contents inside a fixed size by
 * measuring text before it is shown. The notice runs entirely within its constructor, which waits
 * for the window to go and leaves the answer in `choice`. The download dialog returns at once; its
 * callbacks hold the shared flags rather than the object, and a worker learns through those flags
 * of a cancel or a destroyed window. Widgets are touched on the GUI thread only.
 */
#include "update_dialogs.hpp"

#include "destroy_watch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace updater {
namespace {

constexpr const char* FONT = "微软雅黑";

// Tk reads the result as a list of family, size and style, e.g. "微软雅黑 13 bold", so a family name
// with spaces would not work here.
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
  // This replaces Tk's default handling of the close button, so `on_close` has to destroy the
  // window itself. It is handed the window because the caller's own `win` is not assigned until
  // this function returns.
  win.protocol("WM_DELETE_WINDOW", [on_close = std::move(on_close), win] { on_close(win); });
  const int sw = win.winfo_int("screenwidth");
  const int sh = win.winfo_int("screenheight");
  // Rounds down also when the window is wider than the screen: a 401 px screen and a 420 px window
  // give -9.5 and so -10.
  const int x = static_cast<int>(std::floor((sw - width) / 2.0));
  const int y = static_cast<int>(std::floor((sh - height) / 2.0));
  // On a 1920 x 1080 screen a 420 x 240 window gets "420x240+750+420".
  win.geometry(std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
               std::to_string(y));
  return win;
}

// Version texts come from the service: `prefix + value + suffix` is cut, at the end of
// `value`, to at most `max_px` pixels in `font`, with "…" marking the cut, so that a long version
// cannot push the rest of a fixed-size dialog out of sight.
std::string fitted(const tk::Widget& w, const std::string& font, const std::string& prefix, std::string value,
                   const std::string& suffix, int max_px) {
  auto width = [&](const std::string& text) {
    return std::stoi(w.interp().call({"font", "measure", font, text}));
  };
  if (width(prefix + value + suffix) <= max_px) return prefix + value + suffix;
  auto drop_last_char = [&] {
    // Steps back over the continuation bytes and cuts before the lead byte, so a multi-byte
    // character goes as a whole and the text stays valid UTF-8.
    std::size_t i = value.size();
    while (i > 0 && (static_cast<unsigned char>(value[i - 1]) & 0xC0) == 0x80) --i;  // UTF-8 continuation
    value.resize(i > 0 ? i - 1 : 0);
  };
  while (value.size() > 64) drop_last_char();  // far past any width that fits; saves measuring
  while (!value.empty() && width(prefix + value + "…" + suffix) > max_px) drop_last_char();
  // When not even one character of `value` fits, this is the prefix, the mark and the suffix,
  // whatever their width.
  return prefix + value + "…" + suffix;
}

// How many lines `text` takes in `font` when wrapped at `wrap` pixels, measured on a label.
int wrapped_lines(const tk::Widget& parent, const std::string& text, const std::string& font, int wrap) {
  // Border, highlight and padding are zero so that the requested height is that of the text lines
  // alone. The label is never packed and so never appears.
  tk::Widget probe = parent.child("label", {{"-text", text},
                                            {"-font", font},
                                            {"-wraplength", wrap},
                                            {"-justify", "left"},
                                            {"-bd", 0},
                                            {"-highlightthickness", 0},
                                            {"-padx", 0},
                                            {"-pady", 0}});
  const int height = probe.winfo_int("reqheight");
  probe.destroy();
  const int line = std::stoi(parent.interp().call({"font", "metrics", font, "-linespace"}));
  // Rounds to the nearest whole line: a height of 50 with 16 px lines gives 58 / 16 = 3. Empty
  // text still counts as one line.
  return std::max(1, (height + line / 2) / line);
}

constexpr int NOTICE_HEIGHT = 240;
// Widest version label of the notice: two of them, their padding and the arrow fit in 420 px.
constexpr int VERSION_PX = 175;
// The text width left in the 420 px notice after 2 x 30 px around the box and 2 x 10 px inside it.
constexpr int NOTES_WRAP = 340;

}  // namespace

UpdateNoticeDialog::UpdateNoticeDialog(const tk::Widget& parent, const std::string& current,
                                       const std::string& latest, const std::string& notes) {
  constexpr const char* BG = "#F0F9FF";
  // Capturing `this` holds because the constructor does not return before the window is destroyed.
  // Closing the window counts as "skip".
  win = make_window(parent, "发现新版本", BG, 420, NOTICE_HEIGHT, [this](const tk::Widget&) { _skip(); });

  tk::Widget title =
      win.child("label", {{"-text", "🎉  发现新版本！"}, {"-font", font(13, true)}, {"-bg", BG}, {"-fg", "#0D47A1"}});
  title.pack({{"-pady", "22 4"}});

  tk::Widget row = win.child("frame", {{"-bg", BG}});
  row.pack();
  tk::Widget current_label = row.child(
      "label", {{"-text", fitted(win, font(9), "当前版本：v", current, "", VERSION_PX)}, {"-font", font(9)}, {"-bg", BG}, {"-fg", "#888"}});
  current_label.pack({{"-side", "left"}, {"-padx", 10}});
  row.child("label", {{"-text", "→"}, {"-font", font(9)}, {"-bg", BG}, {"-fg", "#888"}}).pack({{"-side", "left"}});
  tk::Widget latest_label = row.child(
      "label", {{"-text", fitted(win, font(9, true), "最新版本：v", latest, "", VERSION_PX)}, {"-font", font(9, true)}, {"-bg", BG}, {"-fg", "#1565C0"}});
  latest_label.pack({{"-side", "left"}, {"-padx", 10}});

  // The box and the button row are created here but packed at the end: the buttons must exist to
  // be measured before the height of the notes is known, and the packing order puts the box above
  // them.
  tk::Widget box = win.child("frame", {{"-bg", "#E3F2FD"}, {"-relief", "groove"}, {"-bd", 1}});
  tk::Widget buttons = win.child("frame", {{"-bg", BG}});
  tk::Widget later = buttons.child("button", {{"-text", "稍后更新"},
                                              {"-font", font(9)},
                                              {"-bg", "#ECEFF1"},
                                              {"-relief", "flat"},
                                              {"-padx", 16},
                                              {"-pady", 5},
                                              {"-command", [this] { _skip(); }}});
  later.pack({{"-side", "left"}, {"-padx", 10}});
  tk::Widget now = buttons.child("button", {{"-text", "立即更新 ⬇"},
                                            {"-font", font(10, true)},
                                            {"-bg", "#1976D2"},
                                            {"-fg", "white"},
                                            {"-relief", "flat"},
                                            {"-padx", 20},
                                            {"-pady", 5},
                                            {"-command", [this] { _update(); }}});
  now.pack({{"-side", "left"}, {"-padx", 10}});

  // The notes get the height left in the fixed-size window once the other rows have theirs;
  // longer notes scroll inside it, so the buttons always stay in sight.
  const int room = NOTICE_HEIGHT - (title.winfo_int("reqheight") + 26) -
                   std::max({current_label.winfo_int("reqheight"), latest_label.winfo_int("reqheight")}) -
                   (std::max(later.winfo_int("reqheight"), now.winfo_int("reqheight")) + 16) - 20 - 2 - 16;
  const std::string text = "更新内容：" + notes;
  const int line = std::stoi(win.interp().call({"font", "metrics", font(9), "-linespace"}));
  // The constants taken off `room` repeat paddings set in this constructor and must change with
  // them: 26 is the title's 22 + 4, the first 16 the button row's 8 + 8, 20 the box's 10 + 10, 2
  // its border and the last 16 the notes' 8 + 8. A room of 106 px with 16 px lines fits 6 lines;
  // too little room still gives one.
  const int fit = std::max(1, room / line);
  // Measured a little narrower than the text's own width, so that no line is counted short.
  const int needed = wrapped_lines(win, text, font(9), NOTES_WRAP - 10);
  // A width of one character keeps the text widget from asking for its wide default; the real
  // width comes from the fill and expand options when it is packed.
  tk::Widget notes_view = box.child("text", {{"-font", font(9)},
                                             {"-bg", "#E3F2FD"},
                                             {"-fg", "#333"},
                                             {"-wrap", "word"},
                                             {"-width", 1},
                                             {"-height", std::min(needed, fit)},
                                             {"-relief", "flat"},
                                             {"-bd", 0},
                                             {"-highlightthickness", 0},
                                             {"-padx", 0},
                                             {"-pady", 0},
                                             {"-cursor", "arrow"},
                                             {"-takefocus", 0}});
  // The text goes in before the widget is disabled, because a disabled text widget ignores
  // insertions.
  notes_view.call("insert", {"end", text});
  notes_view.configure({{"-state", "disabled"}});
  if (needed > fit) {
    // The two are linked both ways: the bar scrolls the text through "yview", and the text reports
    // its position back through "set".
    tk::Widget bar = box.child("scrollbar", {{"-orient", "vertical"}, {"-command", notes_view.path() + " yview"}});
    notes_view.configure({{"-yscrollcommand", bar.path() + " set"}});
    // Packed ahead of the text, so the bar gets its width first and the text takes what remains.
    bar.pack({{"-side", "right"}, {"-fill", "y"}});
  }
  notes_view.pack({{"-side", "left"}, {"-fill", "x"}, {"-expand", 1}, {"-padx", 10}, {"-pady", 8}});
  box.pack({{"-padx", 30}, {"-pady", 10}, {"-fill", "x"}});
  buttons.pack({{"-pady", 8}});

  win.grab_set_local();
  // Events are still served during this wait, which is how the buttons reach _update() and
  // _skip().
  win.wait_window();
}

void UpdateNoticeDialog::_update() {
  // Set before the window goes, since its destruction ends the wait in the constructor.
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
  // The callbacks below capture this copy and not `this`, so the flags stay valid for them even if
  // the dialog object is released before the window.
  std::shared_ptr<Shared> shared = shared_;
  win = make_window(parent, "正在下载 v" + version, BG, 420, 180,
                    [shared](const tk::Widget& w) { _on_cancel(*shared, w); });

  tk::Interp& interp = win.interp();
  // A fresh id for each dialog keeps two dialogs from sharing one information line; the leading
  // "::" makes the variable global, where -textvariable looks it up.
  info_var_ = "::_update_info" + std::to_string(interp.next_id());
  interp.set_var(info_var_, "准备中...");
  // Runs however the window ends, be it cancel, close() or the parent's destruction. The
  // interpreter is held by plain pointer and must outlive the window.
  on_destroy(win, [shared, interp = &interp, var = info_var_] {
    shared->window_exists = false;
    try {
      interp->call({"unset", "-nocomplain", var});
    } catch (const tk::Error&) {
    }
  });

  win.child("label", {{"-text", fitted(win, font(10, true), "⬇  正在下载新版本 v", version, "...", 380)},
                      {"-font", font(10, true)},
                      {"-bg", BG},
                      {"-fg", "#1A237E"}})
      .pack({{"-pady", "20 8"}});
  // With a maximum of 100, set_progress() can pass the percentage on unscaled.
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
  // Set first, so that a worker which finds the window gone after a cancel also finds `cancelled`
  // already true.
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
  // Checked before touching the bar, which is destroyed along with its window.
  if (!window_exists()) throw tk::Error("the download window no longer exists");
  bar_.configure({{"-value", pct}});
  win.interp().set_var(info_var_, progress_text(pct, downloaded_mb, total_mb));
  // Redraws at once but handles no clicks or keys, so a cancel cannot run in the middle of this
  // call.
  win.update_idletasks();
}

void DownloadDialog::close() {
  // A cancel may have destroyed the window before a close() posted by the worker gets its turn.
  try {
    win.destroy();
  } catch (const tk::Error&) {
    // already gone
  }
}

}  // namespace updater
