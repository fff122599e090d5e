// Support for GUI tests: a private Xvfb display per test program, and helpers that let
// tests drive and inspect live Tk widgets.
//
// Linking gui_test_support provides main(): it starts Xvfb (unless only listing tests),
// sets DISPLAY for the program and stops the server at the end.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tk/interp.hpp"
#include "tk/widget.hpp"

namespace gui_test {

// An Xvfb server of its own, found through -displayfd; it dies with the thread that
// started it (PR_SET_PDEATHSIG), so a crashed test leaves nothing behind.
class XvfbServer {
 public:
  explicit XvfbServer(std::string screen = "1280x1024x24");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  const std::string& display() const { return display_; }  // ":N"

 private:
  int pid_ = -1;
  std::string display_;
};

// Sets DISPLAY for the scope and restores the previous value.
class ScopedDisplay {
 public:
  explicit ScopedDisplay(const std::string& display);
  ~ScopedDisplay();

 private:
  std::string old_;
  bool had_old_ = false;
};

// Processes events of the thread until `done()` or the time-out; returns done().
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Processes events for about `duration`.
void pump(std::chrono::milliseconds duration);

// Children of `w` in stacking (creation) order.
std::vector<tk::Widget> children(const tk::Widget& w);
// The packing option `option` ("-side", "-padx", ...) of a packed widget.
std::string pack_option(const tk::Widget& w, const std::string& option);
// Depth-first list of `w` and everything inside it.
std::vector<tk::Widget> descendants(const tk::Widget& w);
// Sends a synthetic event ("<Enter>", "<Leave>", "<Button-1>") to `w`.
void generate(const tk::Widget& w, const std::string& sequence);
// Font description of a widget as Tk normalises it: family, size, styles.
std::string font_of(const tk::Widget& w);

}  // namespace gui_test
