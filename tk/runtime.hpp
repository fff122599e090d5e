// How this process reaches the Tcl/Tk runtime. On Linux the program is linked with Tcl and Tk.
// On Windows they are DLLs carried in the program's resource directory, which exists only
// once the program has unpacked it: the program imports nothing from them and binds to them
// at run time through Tcl's and Tk's stub tables.
#pragma once

#include <filesystem>

typedef struct Tcl_Interp Tcl_Interp;

namespace tk {

// The directory that holds tcl86.dll and tk86.dll (Windows; ignored elsewhere). Set before
// the first init_tcl; by default the executable's own directory.
void set_runtime_dir(const std::filesystem::path& dir);

// Loads Tk into `interp` (Tk_Init) and makes Tk's functions callable. TCL_OK or TCL_ERROR with
// the message as the interpreter's result.
int init_tk(Tcl_Interp* interp);

}  // namespace tk
