// Owner of one Tcl interpreter (with Tk) on the GUI thread: runs commands built as word
// lists, turns C++ closures into Tcl commands, and keeps timers.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tk/arg.hpp"
#include "tk/error.hpp"

typedef struct Tcl_Interp Tcl_Interp;
typedef union _XEvent XEvent;

namespace tk {

class Widget;

// Initialises Tcl for this process (once; later calls do nothing). Interp and GuiQueue call it.
void init_tcl(const char* argv0 = "vorandel");

struct InterpOptions {
  bool with_tk = true;               // load Tk (needs a display)
  std::string argv0 = "vorandel";    // program name Tcl reports
  std::vector<std::string> argv;     // the script's ::argv
  // Tk's script library: the class bindings of interactive widgets, themed widgets, standard
  // dialogs and the standard named fonts (TkDefaultFont, ...). A window of frames and labels
  // that takes no input works with Tk's built-in commands alone and starts faster without it.
  bool tk_script_library = true;
};

// Handler of errors raised by callbacks and timers (Tcl's background errors).
using BackgroundErrorHandler = std::function<void(const std::string& message)>;

class Interp {
 public:
  explicit Interp(InterpOptions options = {});
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  Tcl_Interp* raw() const { return interp_; }
  bool has_tk() const { return has_tk_; }
  Widget root();

  // Runs one command given as words; returns its result, throws tk::Error on failure.
  // Closures among the words become commands owned by `owner` (a widget path): they are
  // deleted with that widget, or with the interpreter when the owner is empty or ".".
  std::string call(const std::vector<Arg>& words, std::string_view owner = {});
  std::string call(std::initializer_list<Arg> words, std::string_view owner = {});
  // Evaluates a trusted Tcl script (our own tool programs, tests).
  std::string eval(std::string_view script);

  // Defines the Tcl command `name` (global) that runs `fn` with its arguments and returns
  // its result text. Replaces an earlier command of that name.
  using CommandFn = std::function<std::string(const std::vector<std::string>& args)>;
  void create_command(const std::string& name, CommandFn fn);
  // A fresh command name running `fn`, owned as in call().
  std::string command_for(Callback fn, std::string_view owner = {});
  // The same for a closure that takes the command's arguments.
  std::string command_with_args(CommandFn fn, std::string_view owner = {});
  // Keeps the Tk font `font_description` loaded for the life of this interpreter, so that windows
  // destroyed and rebuilt with it do not load it again.
  void keep_font(const std::string& font_description);
  // The same for a colour (#RRGGBB or a name) and the 3-D border that -background makes of it:
  // Tk frees a colour when its last user goes, and allocating it again costs an X round trip.
  void keep_color(const std::string& color);

  // Runs `build`, then lays out and draws what it made and handles the window events that
  // come back from the X server (the user's events, such as the pointer entering a new window,
  // wait for the event loop), without making X input contexts for the new windows. Tk
  // otherwise makes one, at an X round trip, for every window that sees its first event,
  // frames and labels included; a window that later takes events (focus, pointer) gets its
  // input context then.
  void build_without_input_contexts(const std::function<void()>& build);

  // True while this interpreter's Tk main window exists.
  bool has_main_window() const;

  // Timers on this interpreter's thread. Cancelling an unknown or fired timer is a no-op.
  using TimerId = std::uint64_t;
  TimerId after(int milliseconds, Callback fn);
  void after_cancel(TimerId id);
  std::size_t pending_timers() const { return timers_.size(); }

  // Global variables.
  void set_var(const std::string& name, std::string_view value);
  std::string get_var(const std::string& name) const;

  void set_background_error_handler(BackgroundErrorHandler handler);

  // A process-unique suffix for widget and variable names.
  std::uint64_t next_id() { return ++counter_; }

  // Processes events until `done()` is true; `done` is checked after each event.
  void run_until(const std::function<bool()>& done);
  // Processes events while any Tk main window of this thread exists.
  void main_loop();
  // Processes every pending event without waiting.
  void update();

 private:
  struct Timer;
  static void timer_proc(void* data);
  void own_command(const std::string& name, std::string_view owner);
  void forget_owner(const std::string& owner);
  struct OwnerWatch;
  static void owner_event(void* data, XEvent* event);

  Tcl_Interp* interp_ = nullptr;
  bool has_tk_ = false;
  std::uint64_t counter_ = 0;
  std::map<TimerId, std::unique_ptr<Timer>> timers_;
  std::unordered_map<std::string, std::vector<std::string>> owned_commands_;
  BackgroundErrorHandler bgerror_;
  std::vector<void*> kept_fonts_;
  std::vector<void*> kept_borders_;
};

}  // namespace tk
