/*
 * Lists the viewable direct children of a display's root window, bottom of the stack first as
 * XQueryTree returns them, each with its title, override-redirect flag and geometry, over a
 * connection opened and closed within the call.
 */
#include "launcher_process.hpp"

// Last: Xlib's macros (None, Bool, Status) would break other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace hub_test {
namespace {

std::string window_name(Display* display, Window w) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False), net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  // A missing property also returns Success, so the type check is what rejects it. The length
  // counts 32-bit units: at most 4096 bytes of title are read.
  if (XGetWindowProperty(display, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && type == utf8)
    name.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  if (name.empty()) {
    char* plain = nullptr;
    if (XFetchName(display, w, &plain) && plain) {
      name = plain;
      XFree(plain);
    }
  }
  return name;
}

}  // namespace

std::vector<TopLevel> mapped_top_levels(const std::string& display_name) {
  std::vector<TopLevel> found;
  Display* display = XOpenDisplay(display_name.c_str());
  // An unreachable display gives the same empty list as one without viewable windows.
  if (display == nullptr) return found;
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
      // The position is relative to the root; x = -5, y = 20 at 500x300 gives "500x300+-5+20".
      found.push_back({window_name(display, children[i]), a.override_redirect != 0,
                       std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) + "+" +
                           std::to_string(a.y)});
    }
    XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

}  // namespace hub_test
