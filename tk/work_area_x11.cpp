/*
 * Reads two properties of the screen's root window: the current desktop's index, then the list of
 * areas, where that index picks four values. The shared helper returns an empty vector on failure.
 * A missing index then counts as desktop 0, while a missing or short list gives no result.
 */
#include "tk/work_area.hpp"

#include <tk.h>

#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tk {
namespace {

// The CARDINAL values of `property` on `window`, at most `most` of them.
std::vector<long> cardinals(Display* display, ::Window window, const char* property, long most) {
  std::vector<long> values;
  // With True, a name that nobody has interned yields 0 instead of a new atom.
  const Atom atom = XInternAtom(display, property, True);
  if (atom == 0) return values;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, atom, 0, most, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && type == XA_CARDINAL && format == 32) {
    // Where long has 64 bits, stepping by 32-bit integers would misread the array.
    const long* longs = reinterpret_cast<const long*>(data);  // format 32 comes as long
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

}  // namespace

std::optional<platform::ScreenRect> work_area(const Widget& window) {
  Tcl_Interp* interp = window.interp().raw();
  Tk_Window tkwin = Tk_NameToWindow(interp, window.path().c_str(), Tk_MainWindow(interp));
  if (tkwin == nullptr) return std::nullopt;
  Display* display = Tk_Display(tkwin);
  const ::Window root = RootWindow(display, Tk_ScreenNumber(tkwin));
  const std::vector<long> desktop = cardinals(display, root, "_NET_CURRENT_DESKTOP", 1);
  const long current = desktop.empty() ? 0 : desktop.front();
  // Bounds the next request: desktop 64 asks for 260 values.
  if (current < 0 || current > 64) return std::nullopt;
  const std::vector<long> areas = cardinals(display, root, "_NET_WORKAREA", 4 * (current + 1));
  if (areas.size() < static_cast<std::size_t>(4 * (current + 1))) return std::nullopt;
  // Desktop 2 needs 12 values and starts at index 8: x, y, width, height.
  const long* a = areas.data() + 4 * current;
  if (a[2] <= 0 || a[3] <= 0) return std::nullopt;
  return platform::ScreenRect{static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]),
                              static_cast<int>(a[3])};
}

}  // namespace tk
