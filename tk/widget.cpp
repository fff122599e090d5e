/*
 * Turns widget operations into Tcl commands, built as word lists and run by the handle's
 * interpreter. Options are flattened into name and value words, and closures are registered under
 * the widget's path so that their commands go when it does. A handle keeps no window state, so it
 * may outlive its window; queries ask Tk each time.
 */
#include "tk/widget.hpp"

#include <sstream>

namespace tk {
namespace {

std::vector<Arg> option_words(std::vector<Arg> words, const Options& options) {
  for (const Option& o : options) {
    words.emplace_back(o.name);
    words.push_back(o.value);
  }
  return words;
}

// Splits a Tcl list of simple words (window path names contain no spaces).
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

// Operations that go through here throw tk::Error on a default-constructed handle instead of
// dereferencing null.
Interp& Widget::interp() const {
  if (!interp_) throw Error("widget handle is empty");
  return *interp_;
}

Widget Widget::create(const Widget& parent, std::string_view cls, const Options& options,
                      std::string_view name) {
  Interp& in = parent.interp();
  std::string leaf = name.empty() ? "w" + std::to_string(in.next_id()) : std::string(name);
  // The root's path is itself the separator, so it is dropped: "." with leaf "w1" gives ".w1",
  // while ".w1" with leaf "w2" gives ".w1.w2".
  std::string path = parent.path() == "." ? std::string() : parent.path();
  path += '.';
  path += leaf;
  // Create first without closures, so that they can be owned by the new widget.
  Options plain, closures;
  for (const Option& o : options) (o.value.is_callback() ? closures : plain).push_back(o);
  in.call(option_words({Arg(cls), Arg(path)}, plain));
  Widget w(in, path);
  if (!closures.empty()) w.configure(closures);
  return w;
}

std::string Widget::call(std::string_view sub, std::initializer_list<Arg> args) const {
  std::vector<Arg> words{Arg(path_), Arg(sub)};
  words.insert(words.end(), args.begin(), args.end());
  return interp().call(words, path_);
}

void Widget::configure(const Options& options) const {
  interp().call(option_words({Arg(path_), Arg("configure")}, options), path_);
}

std::string Widget::cget(std::string_view option) const { return call("cget", {option}); }

void Widget::pack(const Options& options) const {
  interp().call(option_words({Arg("pack"), Arg(path_)}, options));
}

void Widget::pack_forget() const { interp().call({"pack", "forget", path_}); }

std::string Widget::pack_info() const { return interp().call({"pack", "info", path_}); }

void Widget::destroy() const {
  if (!interp_) return;
  try {
    interp_->call({"destroy", path_});
  } catch (const Error&) {
    // The window is already gone together with its application.
  }
}

bool Widget::exists() const {
  if (!interp_ || !interp_->has_tk()) return false;
  try {
    return interp_->call({"winfo", "exists", path_}) == "1";
  } catch (const Error&) {
    // A missing window makes winfo answer "0"; an error, as when the application is already
    // destroyed, also counts as not existing.
    return false;
  }
}

std::vector<Widget> Widget::children() const {
  std::vector<Widget> out;
  // Dereferencing interp_ is sound here because winfo() has already thrown if the handle is empty.
  for (auto& p : split_words(winfo("children"))) out.emplace_back(*interp_, p);
  return out;
}

std::string Widget::winfo(std::string_view what) const {
  return interp().call({"winfo", what, path_});
}

// Meant for queries that answer with one integer: stoi stops at the first non-digit, so
// "200x100+5+5" would give 200, and text without a leading number throws std::invalid_argument,
// not tk::Error.
int Widget::winfo_int(std::string_view what) const { return std::stoi(winfo(what)); }

void Widget::bind(std::string_view sequence, Callback fn) const {
  interp().call({"bind", path_, sequence, Arg(std::move(fn))}, path_);
}

void Widget::bind(std::string_view sequence, const std::vector<std::string>& fields,
                  std::function<void(const std::vector<std::string>&)> fn) const {
  std::string name = interp().command_with_args(
      [fn = std::move(fn)](const std::vector<std::string>& args) {
        fn(args);
        return std::string();
      },
      path_);
  // With fields "%x" and "%y" the script is the command name followed by %x %y; Tk fills in the
  // values at each event, and they reach `fn` as strings in the order of `fields`.
  std::vector<Arg> script{Arg("list"), Arg(name)};
  for (const std::string& f : fields) script.emplace_back(f);
  // The script is a proper list of the command name and the % fields, substituted by bind.
  interp().call({"bind", path_, sequence, interp().call(script)});
}

// Unlike call(), the path follows the subcommand, as Tcl's wm expects.
std::string Widget::wm(std::string_view sub, std::initializer_list<Arg> args) const {
  std::vector<Arg> words{Arg("wm"), Arg(sub), Arg(path_)};
  words.insert(words.end(), args.begin(), args.end());
  return interp().call(words, path_);
}

void Widget::protocol(std::string_view name, Callback fn) const {
  wm("protocol", {name, Arg(std::move(fn))});
}

void Widget::focus_force() const { interp().call({"focus", "-force", path_}); }
// Without -global the grab confines only this application's events, leaving other programs usable.
void Widget::grab_set_local() const { interp().call({"grab", "set", path_}); }
void Widget::grab_release() const { interp().call({"grab", "release", path_}); }
void Widget::wait_window() const {
  // tkwait fails on a window that does not exist, so a widget already gone returns at once. Other
  // callbacks run during the wait.
  if (exists()) interp().call({"tkwait", "window", path_});
}
// Runs only idle work such as layout and redrawing, so no user input is handled here.
void Widget::update_idletasks() const { interp().call({"update", "idletasks"}); }
void Widget::lift() const { interp().call({"raise", path_}); }

}  // namespace tk
