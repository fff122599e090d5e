/*
 * Wraps a Tcl interpreter, with Tk on request, so that C++ code can issue commands and receive
 * callbacks as closures. A command's words become a Tcl list that is evaluated directly; closures
 * among them are registered under generated names, and a Tcl error comes back as tk::Error.
 * Commands tied to a widget path are deleted when that window is destroyed, the others with the
 * interpreter. Timers and window events are handled by Tcl's event loop, which run_until,
 * main_loop and update drive.
 */
#include "tk/interp.hpp"

#include <tcl.h>
#include <tk.h>

#include <cstdio>

#include "tk/fonts.hpp"
#include "tk/runtime.hpp"
#include "tk/text.hpp"
#include "tk/widget.hpp"

namespace tk {
namespace {

// A closure behind a Tcl command. The command's invocation copies the shared pointer first,
// so a closure that deletes its own command (by destroying its widget) stays alive until
// it returns.
struct CommandHolder {
  std::shared_ptr<Interp::CommandFn> fn;
};

int run_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::shared_ptr<Interp::CommandFn> fn = static_cast<CommandHolder*>(data)->fn;
  std::vector<std::string> args;
  args.reserve(objc > 0 ? objc - 1 : 0);
  // objv[0] is the command's own name, so the closure sees just the arguments after it.
  for (int i = 1; i < objc; ++i) args.push_back(from_obj(objv[i]));
  try {
    std::string result = (*fn)(args);
    Tcl_SetObjResult(interp, to_obj(result));
    return TCL_OK;
  } catch (const std::exception& e) {
    // An exception must not unwind through Tcl's C frames, so its message travels on as a Tcl
    // error.
    Tcl_SetObjResult(interp, to_obj(e.what()));
    return TCL_ERROR;
  }
}

void delete_command(ClientData data) { delete static_cast<CommandHolder*>(data); }

// Each word becomes one list element, so blanks, brackets or dollar signs in a text are not parsed
// as script. A callback is registered as a command and replaced by its name. The list is returned
// without a reference: the caller has to take one or hand it to Tcl.
Tcl_Obj* words_to_list(Interp& self, const std::vector<Arg>& words, std::string_view owner) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const Arg& w : words) {
    Tcl_Obj* item = w.is_callback() ? to_obj(self.command_for(w.callback(), owner)) : to_obj(w.text());
    Tcl_ListObjAppendElement(nullptr, list, item);
  }
  return list;
}

}  // namespace

// Context of the destroy handler on one owner window: own_command allocates it with the first
// command of that window, owner_event frees it.
struct Interp::OwnerWatch {
  Interp* interp;
  void* window;
  std::string owner;
};

// A pending timer. timers_ holds it through a unique_ptr, so the address Tcl keeps as client data
// stays valid until the timer fires or is cancelled.
struct Interp::Timer {
  Interp* owner;
  TimerId id;
  Tcl_TimerToken token;
  Callback fn;
};

Interp::Interp(InterpOptions options) {
  init_tcl(options.argv0.c_str());

  interp_ = Tcl_CreateInterp();
  // Keeps the interpreter's memory valid until the matching Tcl_Release, even after
  // Tcl_DeleteInterp.
  Tcl_Preserve(interp_);
  if (Tcl_Init(interp_) != TCL_OK) {
    // Without its script library Tcl still runs commands; Tk needs it, so report there.
  }
  // These variables are set before Tk starts, because Tk reads options such as -display from argv
  // and derives the application name from argv0.
  Tcl_SetVar(interp_, "argv0", options.argv0.c_str(), TCL_GLOBAL_ONLY);
  std::vector<Arg> argv(options.argv.begin(), options.argv.end());
  Tcl_Obj* argv_list = words_to_list(*this, argv, {});
  Tcl_SetVar2Ex(interp_, "argv", nullptr, argv_list, TCL_GLOBAL_ONLY);
  Tcl_SetVar2Ex(interp_, "argc", nullptr, Tcl_NewIntObj(static_cast<int>(argv.size())), TCL_GLOBAL_ONLY);

  create_command("::_cxx_bgerror", [this](const std::vector<std::string>& args) {
    std::string message = args.empty() ? std::string() : args[0];
    // Looked up at each error, so a handler installed after construction takes effect.
    if (bgerror_)
      bgerror_(message);
    else
      std::fprintf(stderr, "background error: %s\n", message.c_str());
    return std::string();
  });
  call({"interp", "bgerror", "", "::_cxx_bgerror"});

  if (options.with_tk) {
    // Tk_Init reads its script library through the procedure tkInit unless one exists.
    if (!options.tk_script_library) Tcl_Eval(interp_, "proc tkInit {} {}");
    if (init_tk(interp_) != TCL_OK) {
      // The message is copied before its interpreter goes. The destructor does not run for a
      // constructor that throws, so the interpreter is released here.
      std::string message = from_tcl_utf(Tcl_GetStringResult(interp_));
      Tcl_DeleteInterp(interp_);
      Tcl_Release(interp_);
      interp_ = nullptr;
      throw Error(message);
    }
    has_tk_ = true;
    // Has to precede keep_font below, which may open the first font on the display.
    reserve_glyph_memory(Tk_Display(Tk_MainWindow(interp_)));
    // Every new label or button first loads the option's default font, then its own; with
    // the default font held here that costs a lookup instead of a font match each time.
    // (The script library defines TkDefaultFont.)
    if (options.tk_script_library) keep_font("TkDefaultFont");
  }
}

// Timer tokens are cancelled before the Timer objects they point to are freed. Kept fonts and
// borders are released while the main window still exists, and destroying "." lets the owner
// handlers run while owned_commands_ and the interpreter are still there.
Interp::~Interp() {
  if (!interp_) return;
  for (auto& [id, timer] : timers_) Tcl_DeleteTimerHandler(timer->token);
  timers_.clear();
  if (has_tk_ && Tk_MainWindow(interp_) != nullptr) {
    for (void* f : kept_fonts_) Tk_FreeFont(static_cast<Tk_Font>(f));
    for (void* b : kept_borders_) Tk_Free3DBorder(static_cast<Tk_3DBorder>(b));
    // Evaluated directly, since call would throw out of the destructor on an error.
    Tcl_Obj* words[] = {to_obj("destroy"), to_obj(".")};
    for (Tcl_Obj* w : words) Tcl_IncrRefCount(w);
    Tcl_EvalObjv(interp_, 2, words, TCL_EVAL_GLOBAL);
    for (Tcl_Obj* w : words) Tcl_DecrRefCount(w);
  }
  owned_commands_.clear();
  Tcl_DeleteInterp(interp_);
  Tcl_Release(interp_);
}

Widget Interp::root() { return Widget(*this, "."); }

std::string Interp::call(std::initializer_list<Arg> words, std::string_view owner) {
  return call(std::vector<Arg>(words), owner);
}

std::string Interp::call(const std::vector<Arg>& words, std::string_view owner) {
  Tcl_Obj* list = words_to_list(*this, words, owner);
  // Keeps the words alive during the evaluation, which may run closures that make calls of their
  // own.
  Tcl_IncrRefCount(list);
  int objc = 0;
  Tcl_Obj** objv = nullptr;
  Tcl_ListObjGetElements(nullptr, list, &objc, &objv);
  int code = Tcl_EvalObjv(interp_, objc, objv, TCL_EVAL_GLOBAL);
  Tcl_DecrRefCount(list);
  std::string result = from_obj(Tcl_GetObjResult(interp_));
  if (code == TCL_ERROR) throw Error(result);
  return result;
}

// Unlike call, this parses the text as a script, with substitution and several commands; the
// caller must quote values placed in it.
std::string Interp::eval(std::string_view script) {
  Tcl_Obj* obj = to_obj(script);
  Tcl_IncrRefCount(obj);
  int code = Tcl_EvalObjEx(interp_, obj, TCL_EVAL_GLOBAL);
  Tcl_DecrRefCount(obj);
  std::string result = from_obj(Tcl_GetObjResult(interp_));
  if (code == TCL_ERROR) throw Error(result);
  return result;
}

// Tcl owns the holder: delete_command frees it when the command is deleted, is replaced under the
// same name, or goes with the interpreter.
void Interp::create_command(const std::string& name, CommandFn fn) {
  auto* holder = new CommandHolder{std::make_shared<CommandFn>(std::move(fn))};
  Tcl_CreateObjCommand(interp_, name.c_str(), run_command, holder, delete_command);
}

// Gives the closure a fresh name, ::_cxx_cb7 when next_id returns 7. Arguments that Tcl appends
// are ignored and the result is empty.
std::string Interp::command_for(Callback fn, std::string_view owner) {
  std::string name = "::_cxx_cb" + std::to_string(next_id());
  create_command(name, [fn = std::move(fn)](const std::vector<std::string>&) {
    fn();
    return std::string();
  });
  own_command(name, owner);
  return name;
}

// As command_for, but the closure receives the appended arguments and its return value becomes the
// command's result.
std::string Interp::command_with_args(CommandFn fn, std::string_view owner) {
  std::string name = "::_cxx_cb" + std::to_string(next_id());
  create_command(name, std::move(fn));
  own_command(name, owner);
  return name;
}

namespace {

// Allocates the Tk resource that `description` names for `main` with `alloc` (one of Tk's
// ...FromObj allocators); nullptr, with the interpreter's error cleared, when Tk refuses it.
template <class Alloc>
void* allocate_from_text(Tcl_Interp* interp, Tk_Window main, const std::string& description, Alloc alloc) {
  Tcl_Obj* obj = to_obj(description);
  // The allocator may cache the resource in obj, so obj is held for the call. Dropping it
  // afterwards leaves the caller's claim on the resource standing until the matching Tk free call.
  Tcl_IncrRefCount(obj);
  void* resource = alloc(interp, main, obj);
  Tcl_DecrRefCount(obj);
  if (resource == nullptr) Tcl_ResetResult(interp);
  return resource;
}

}  // namespace

// Holds the font until the destructor, so widgets naming the same description find it loaded. A
// description that Tk refuses is skipped.
void Interp::keep_font(const std::string& font_description) {
  if (!has_main_window()) return;
  if (void* font = allocate_from_text(interp_, Tk_MainWindow(interp_), font_description, Tk_AllocFontFromObj))
    kept_fonts_.push_back(font);
}

// Held as a 3D border, the form in which Tk widgets keep their background colours.
void Interp::keep_color(const std::string& color) {
  if (!has_main_window()) return;
  if (void* border = allocate_from_text(interp_, Tk_MainWindow(interp_), color, Tk_Alloc3DBorderFromObj))
    kept_borders_.push_back(border);
}

namespace {

// The events of a window's appearance (exposure, configuration, mapping, properties) run at
// once; the user's (pointer, keys, focus, window-manager messages) wait for the event loop.
Tk_RestrictAction appearance_only(ClientData, XEvent* event) {
  switch (event->type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
    case FocusIn:
    case FocusOut:
    case ClientMessage:
      // A deferred event stays queued and is delivered once the restriction is lifted.
      return TK_DEFER_EVENT;
    default:
      return TK_PROCESS_EVENT;
  }
}

}  // namespace

// Input methods stay off while the windows are built, laid out and drawn; Restore turns them on
// again last, also when build throws.
void Interp::build_without_input_contexts(const std::function<void()>& build) {
  if (!has_main_window()) {
    build();
    return;
  }
  // Tk makes input contexts only while input methods are in use on the display.
  bool in_use = call({"tk", "useinputmethods"}) == "1";
  struct Restore {
    Interp& self;
    bool in_use;
    ~Restore() {
      // Tcl_Eval reports an error as a code, where call would throw from a destructor.
      if (in_use && self.has_main_window()) Tcl_Eval(self.interp_, "tk useinputmethods 1");
    }
  } restore{*this, in_use};
  if (in_use) call({"tk", "useinputmethods", "0"});
  build();
  // build may have destroyed the main window, through which the display is reached below.
  if (!has_main_window()) return;
  // Tk does layout and redrawing in idle tasks; running them first issues their X requests before
  // the XSync.
  while (Tcl_DoOneEvent(TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {
  }
  // Every request is handled: the exposures and configurations of the new windows are queued.
#if !defined(_WIN32)
  XSync(Tk_Display(Tk_MainWindow(interp_)), False);
#endif
  ClientData previous_arg = nullptr;
  Tk_RestrictProc* previous = Tk_RestrictEvents(appearance_only, nullptr, &previous_arg);
  // Timers and posted closures wait too, as their event kinds are not asked for. The main window
  // is checked each round because a handler may destroy it.
  while (has_main_window() && Tcl_DoOneEvent(TCL_WINDOW_EVENTS | TCL_IDLE_EVENTS | TCL_DONT_WAIT)) {
  }
  Tk_RestrictEvents(previous, previous_arg, &previous_arg);
}

bool Interp::has_main_window() const { return has_tk_ && Tk_MainWindow(interp_) != nullptr; }

void Interp::own_command(const std::string& name, std::string_view owner) {
  if (owner.empty() || owner == "." || !has_tk_) return;  // lives as long as the interpreter
  Tk_Window win = Tk_NameToWindow(interp_, std::string(owner).c_str(), Tk_MainWindow(interp_));
  // Tk's complaint about an unknown path is cleared from the result; the command then stays until
  // the interpreter goes.
  if (win == nullptr) {
    Tcl_ResetResult(interp_);
    return;
  }
  auto [it, fresh] = owned_commands_.try_emplace(std::string(owner));
  it->second.push_back(name);
  // One handler serves all commands of a window: three callbacks for one path make one entry with
  // three names and one watch.
  if (fresh) {
    auto* ctx = new OwnerWatch{this, win, std::string(owner)};
    Tk_CreateEventHandler(win, StructureNotifyMask, owner_event, ctx);
  }
}

void Interp::owner_event(void* data, XEvent* ev) {
  // StructureNotifyMask also reports moves, resizes and mapping.
  if (ev->type != DestroyNotify) return;
  auto* watch = static_cast<OwnerWatch*>(data);
  Tk_DeleteEventHandler(static_cast<Tk_Window>(watch->window), StructureNotifyMask, owner_event, watch);
  watch->interp->forget_owner(watch->owner);
  delete watch;
}

// Erasing the entry matters as well: a later window with the same path then counts as fresh and
// gets its own watch.
void Interp::forget_owner(const std::string& owner) {
  auto it = owned_commands_.find(owner);
  if (it == owned_commands_.end()) return;
  for (const std::string& name : it->second) Tcl_DeleteCommand(interp_, name.c_str());
  owned_commands_.erase(it);
}

void Interp::timer_proc(void* data) {
  auto* timer = static_cast<Timer*>(data);
  Interp* self = timer->owner;
  // If fn cancels its own id, after_cancel finds nothing and cannot free the closure that is
  // running.
  auto node = self->timers_.extract(timer->id);  // the timer owns itself while it runs
  try {
    node.mapped()->fn();
  } catch (const std::exception& e) {
    // Nothing may be thrown through Tcl's event loop, so the error goes where background errors of
    // Tcl scripts go.
    if (self->bgerror_)
      self->bgerror_(e.what());
    else
      std::fprintf(stderr, "background error: %s\n", e.what());
  }
}

Interp::TimerId Interp::after(int milliseconds, Callback fn) {
  TimerId id = next_id();
  auto timer = std::make_unique<Timer>(Timer{this, id, nullptr, std::move(fn)});
  // Creating the handler does not run it, even for 0 ms, so the timer is in timers_ before it can
  // fire.
  timer->token = Tcl_CreateTimerHandler(milliseconds, timer_proc, timer.get());
  timers_.emplace(id, std::move(timer));
  return id;
}

// The id of a timer that has already fired is no longer in the map and is ignored.
void Interp::after_cancel(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  Tcl_DeleteTimerHandler(it->second->token);
  timers_.erase(it);
}

void Interp::set_var(const std::string& name, std::string_view value) {
  Tcl_Obj* v = to_obj(value);
  Tcl_IncrRefCount(v);
  Tcl_SetVar2Ex(interp_, name.c_str(), nullptr, v, TCL_GLOBAL_ONLY);
  Tcl_DecrRefCount(v);
}

// An unset variable and one holding an empty text both give an empty string.
std::string Interp::get_var(const std::string& name) const {
  Tcl_Obj* v = Tcl_GetVar2Ex(interp_, name.c_str(), nullptr, TCL_GLOBAL_ONLY);
  return v ? from_obj(v) : std::string();
}

// An empty handler brings back the output on stderr.
void Interp::set_background_error_handler(BackgroundErrorHandler handler) {
  bgerror_ = std::move(handler);
}

// Tcl sleeps between events and done is tested only after one was handled, so a condition that
// depends on the clock or another thread needs a timer or a posted step to be noticed.
void Interp::run_until(const std::function<bool()>& done) {
  while (!done()) Tcl_DoOneEvent(0);
}

// Counts the main windows of the whole thread, including those of other interpreters.
void Interp::main_loop() {
  while (Tk_GetNumMainWindows() > 0) Tcl_DoOneEvent(0);
}

// Handles whatever is ready, timers and user input included, without waiting, so callbacks can run
// inside the caller.
void Interp::update() {
  while (Tcl_DoOneEvent(TCL_DONT_WAIT)) {
  }
}

}  // namespace tk
