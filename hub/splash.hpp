// The borderless splash window shown while the launcher starts.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "tk/interp.hpp"
#include "tk/text_var.hpp"
#include "tk/widget.hpp"

namespace hub {

// The animation line: the black diamond walks from left to right.
inline const std::array<std::string, 5> SPLASH_FRAMES = {
    "◆  ◇  ◇  ◇  ◇", "◇  ◆  ◇  ◇  ◇", "◇  ◇  ◆  ◇  ◇", "◇  ◇  ◇  ◆  ◇", "◇  ◇  ◇  ◇  ◆"};
inline constexpr int SPLASH_WIDTH = 500;
inline constexpr int SPLASH_HEIGHT = 300;
inline constexpr int SPLASH_FRAME_MS = 200;

class SplashScreen {
 public:
  // Builds and shows the splash (its own Tk application, on the GUI thread) and starts the
  // animation. Throws tk::Error when Tk cannot start (no display).
  SplashScreen();
  ~SplashScreen();
  SplashScreen(const SplashScreen&) = delete;
  SplashScreen& operator=(const SplashScreen&) = delete;

  void set_status(const std::string& text);
  // Stops the animation and destroys the window; harmless when repeated.
  void close();
  // Runs the splash's event loop until request_quit() is carried out.
  void run();
  // Ends run() through a 0 ms timer on the splash window (GUI thread).
  void request_quit();

  tk::Interp& interp() { return *interp_; }

 private:
  void _animate();

  std::unique_ptr<tk::Interp> interp_;

 public:
  tk::Widget root;
  std::unique_ptr<tk::TextVar> status_var;
  std::unique_ptr<tk::TextVar> anim_var;
  bool _running = true;

 private:
  int frame_ = 0;
  tk::Interp::TimerId timer_ = 0;
  bool quit_ = false;
};

}  // namespace hub
