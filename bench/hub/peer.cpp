// The peer of the start-up benchmark: the least an embedded Tcl/Tk program does to show a
// borderless, centred 500x300 window, then runs its event loop.
#include <tcl.h>
#include <tk.h>

#include <cstdio>

int main(int, char** argv) {
  Tcl_FindExecutable(argv[0]);
  Tcl_Interp* interp = Tcl_CreateInterp();
  if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
    std::fprintf(stderr, "%s\n", Tcl_GetStringResult(interp));
    return 1;
  }
  Tcl_Eval(interp,
           "wm overrideredirect . 1; wm attributes . -topmost 1; . configure -bg #F0F4FA;"
           "wm geometry . 500x300+[expr {([winfo screenwidth .]-500)/2}]+"
           "[expr {([winfo screenheight .]-300)/2}]");
  Tk_MainLoop();
  return 0;
}
