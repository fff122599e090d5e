// The Tcl/Tk runtime linked into the program.
#include "tk/runtime.hpp"

#include <tcl.h>
#include <tk.h>

#include <mutex>

#include "tk/interp.hpp"

namespace tk {

void set_runtime_dir(const std::filesystem::path&) {}

void init_tcl(const char* argv0) {
  static std::once_flag found;
  std::call_once(found, [&] { Tcl_FindExecutable(argv0); });
}

int init_tk(Tcl_Interp* interp) { return Tk_Init(interp); }

}  // namespace tk
