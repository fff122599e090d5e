#include "hub/splash.hpp"

#include "hub/constants.hpp"
#include "hub/placement.hpp"
#include "hub/themes.hpp"

namespace hub {

namespace {

// The splash takes no input: Tk's built-in commands suffice (see tk::InterpOptions).
tk::InterpOptions splash_interp_options() {
  tk::InterpOptions options;
  options.tk_script_library = false;
  return options;
}

}  // namespace

SplashScreen::SplashScreen() : interp_(std::make_unique<tk::Interp>(splash_interp_options())) {
  root = interp_->root();
  // A new label opens the option database's font before its own; make that one the splash uses.
  interp_->call({"option", "add", "*font", font(UI_FONT, 10)});
  status_var = std::make_unique<tk::TextVar>(*interp_, "正在初始化...");
  anim_var = std::make_unique<tk::TextVar>(*interp_, SPLASH_FRAMES[0]);

  root.overrideredirect(true);
  root.topmost(true);
  root.configure({{"-bg", C.at("bg")}});
  // Borderless: nothing frames it, and it may shrink to a screen smaller than itself.
  root.geometry(place_window(root, {SPLASH_WIDTH, SPLASH_HEIGHT}, {}, false).geometry());

  tk::Widget outer = root.child("frame", {{"-bg", C.at("accent")}, {"-padx", 2}, {"-pady", 2}});
  outer.pack({{"-fill", "both"}, {"-expand", true}});
  tk::Widget inner = outer.child("frame", {{"-bg", C.at("bg")}});
  inner.pack({{"-fill", "both"}, {"-expand", true}});
  inner.child("frame", {{"-bg", C.at("accent")}, {"-height", 4}}).pack({{"-fill", "x"}});
  inner
      .child("label", {{"-text", "🏗"}, {"-font", font(EMOJI_FONT, 36)}, {"-bg", C.at("bg")},
                       {"-fg", C.at("accent")}})
      .pack({{"-pady", "28 4"}});
  inner
      .child("label", {{"-text", APP_TITLE}, {"-font", font(UI_FONT, 18, "bold")},
                       {"-bg", C.at("bg")}, {"-fg", C.at("text_bright")}})
      .pack();
  inner
      .child("label", {{"-text", APP_VERSION_DISPLAY}, {"-font", font(UI_FONT, 10)},
                       {"-bg", C.at("bg")}, {"-fg", C.at("text_dim")}})
      .pack({{"-pady", "2 0"}});
  inner.child("frame", {{"-bg", C.at("border")}, {"-height", 1}})
      .pack({{"-fill", "x"}, {"-padx", 50}, {"-pady", 18}});
  inner
      .child("label", {{"-textvariable", status_var->name()}, {"-font", font(UI_FONT, 10)},
                       {"-bg", C.at("bg")}, {"-fg", C.at("text_dim")}})
      .pack();
  inner
      .child("label", {{"-textvariable", anim_var->name()}, {"-font", font(MONO_FONT, 12)},
                       {"-bg", C.at("bg")}, {"-fg", C.at("accent")}})
      .pack({{"-pady", "10 0"}});

  timer_ = interp_->after(0, [this] { _animate(); });
  // On screen before any other start-up work.
  interp_->update();
}

SplashScreen::~SplashScreen() { close(); }

void SplashScreen::set_status(const std::string& text) {
  try {
    // After close() the text is dropped, and a failing update is ignored, as a status line is not
    // worth ending the start-up for.
    if (_running) status_var->set(text);
  } catch (const std::exception&) {
  }
}

void SplashScreen::_animate() {
  if (!_running) return;
  try {
    // The remainder wraps the counter over the five frames: frame_ 4 shows the last one, 5 the
    // first again and 7 the third.
    anim_var->set(SPLASH_FRAMES[static_cast<size_t>(frame_ % 5)]);
  } catch (const std::exception&) {
    // Returning before the next after() call ends the animation for good.
    return;
  }
  ++frame_;
  timer_ = interp_->after(SPLASH_FRAME_MS, [this] { _animate(); });
}

void SplashScreen::close() {
  // Cleared before the window goes, so that an animation step which still runs returns at once
  // instead of scheduling another. timer_ holds the id of the latest step, the one to cancel.
  _running = false;
  if (interp_) interp_->after_cancel(timer_);
  root.destroy();  // ignores a window that is already gone
}

void SplashScreen::run() {
  // The second condition ends the loop when the window disappears without a request_quit().
  interp_->run_until([this] { return quit_ || !interp_->has_main_window(); });
}

void SplashScreen::request_quit() {
  // Without a main window the flag is set directly, as run()'s condition no longer depends on a
  // timer being served.
  if (interp_->has_main_window())
    interp_->after(0, [this] { quit_ = true; });
  else
    quit_ = true;
}

}  // namespace hub
