// A cheap, copyable handle of a Tk widget: the interpreter it lives in and its path name.
// Copies name the same widget; the widget itself lives until it is destroyed in Tk.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tk/arg.hpp"
#include "tk/error.hpp"
#include "tk/interp.hpp"

namespace tk {

class Widget {
 public:
  Widget() = default;
  Widget(Interp& interp, std::string path) : interp_(&interp), path_(std::move(path)) {}

  // Creates a child of `parent` of the Tk class command `cls` ("frame", "label",
  // "toplevel", "ttk::progressbar", ...) with a fresh path name, or with `name` if given.
  static Widget create(const Widget& parent, std::string_view cls, const Options& options = {},
                       std::string_view name = {});
  Widget child(std::string_view cls, const Options& options = {}) const {
    return create(*this, cls, options);
  }

  bool valid() const { return interp_ != nullptr; }
  Interp& interp() const;
  const std::string& path() const { return path_; }
  bool operator==(const Widget& other) const {
    return interp_ == other.interp_ && path_ == other.path_;
  }

  // Runs the widget's own command: `path sub args...`.
  std::string call(std::string_view sub, std::initializer_list<Arg> args = {}) const;

  void configure(const Options& options) const;
  std::string cget(std::string_view option) const;

  void pack(const Options& options = {}) const;
  void pack_forget() const;
  std::string pack_info() const;

  // Destroys the widget and its children; a widget that is already gone is ignored.
  void destroy() const;
  bool exists() const;
  std::vector<Widget> children() const;
  std::string winfo(std::string_view what) const;     // winfo <what> path
  int winfo_int(std::string_view what) const;
  std::string widget_class() const { return winfo("class"); }

  // Runs `fn` on the event `sequence` ("<Enter>", "<Button-1>", ...), replacing an earlier
  // binding of that sequence on this widget.
  void bind(std::string_view sequence, Callback fn) const;
  // The same, passing the event fields named by `fields` ("%d", "%x", ...) to `fn`.
  void bind(std::string_view sequence, const std::vector<std::string>& fields,
            std::function<void(const std::vector<std::string>&)> fn) const;

  // Window manager: `wm sub path args...` and the common cases.
  std::string wm(std::string_view sub, std::initializer_list<Arg> args = {}) const;
  void title(std::string_view text) const { wm("title", {text}); }
  std::string title() const { return wm("title"); }
  void geometry(std::string_view geometry_text) const { wm("geometry", {geometry_text}); }
  std::string geometry() const { return wm("geometry"); }
  void minsize(int width, int height) const { wm("minsize", {width, height}); }
  void resizable(bool width, bool height) const { wm("resizable", {width, height}); }
  void overrideredirect(bool on) const { wm("overrideredirect", {on}); }
  void topmost(bool on) const { wm("attributes", {"-topmost", on}); }
  void transient(const Widget& master) const { wm("transient", {master.path()}); }
  void protocol(std::string_view name, Callback fn) const;
  void withdraw() const { wm("withdraw"); }
  void deiconify() const { wm("deiconify"); }

  void focus_force() const;
  void grab_set_local() const;
  void grab_release() const;
  // Processes events until this widget is destroyed (tkwait window).
  void wait_window() const;
  void update_idletasks() const;
  void lift() const;

 private:
  Interp* interp_ = nullptr;
  std::string path_;
};

}  // namespace tk
