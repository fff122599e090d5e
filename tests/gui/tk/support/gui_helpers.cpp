/*
 * Lets tests run the Tcl event loop of their thread for a limited time and look at live widgets.
 * The two waiting loops poll without blocking and sleep 2 ms when nothing is due, so they notice
 * deadlines and work from other threads. The other helpers ask Tcl about a widget through its own
 * interpreter.
 */
#include <tcl.h>

#include <thread>

#include "gui_test_support.hpp"

namespace gui_test {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // Checked after done(), so a condition that already holds succeeds whatever the time-out.
    if (std::chrono::steady_clock::now() > end) return false;
    if (!Tcl_DoOneEvent(TCL_DONT_WAIT)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void pump(std::chrono::milliseconds duration) {
  auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end)
    if (!Tcl_DoOneEvent(TCL_DONT_WAIT)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::vector<tk::Widget> children(const tk::Widget& w) { return w.children(); }

std::string pack_option(const tk::Widget& w, const std::string& option) {
  // Tk reports the packing options as alternating names and values, which Tcl can read as a dict.
  return w.interp().call({"dict", "get", w.pack_info(), option});
}

std::vector<tk::Widget> descendants(const tk::Widget& w) {
  std::vector<tk::Widget> out{w};
  for (const tk::Widget& c : w.children()) {
    auto sub = descendants(c);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

void generate(const tk::Widget& w, const std::string& sequence) {
  w.interp().update();  // events reach only mapped windows
  w.interp().call({"event", "generate", w.path(), sequence, "-x", 5, "-y", 5});
  // Runs the bindings and any redrawing, so a test can check the effect at once.
  w.interp().update();
}

std::string font_of(const tk::Widget& w) {
  return w.interp().call({"font", "actual", w.cget("-font")});
}

}  // namespace gui_test
