// The Tcl/Tk runtime as DLLs loaded at run time. This file and every other user of Tcl's C API
// are compiled with USE_TCL_STUBS and USE_TK_STUBS: each call goes through the stub tables,
// which Tcl_InitStubs and Tk_InitStubs fill from the loaded DLLs. Only the functions needed to
// create the first interpreter and to load Tk are looked up by name.
#include "tk/runtime.hpp"

#include <windows.h>

#include <tcl.h>
#include <tk.h>

#include <mutex>
#include <string>

#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "tk/error.hpp"
#include "tk/interp.hpp"

namespace tk {
namespace {

std::filesystem::path& runtime_dir() {
  static std::filesystem::path dir = platform::current_executable().parent_path();
  return dir;
}

// The DLL `name`: the one this process has loaded already (a module of this program that
// links this file too finds the executable's), else the one in the runtime directory or its
// bin folder (the layout of the resource directory: bin/ beside lib/, where Tcl and Tk look
// for their script libraries).
HMODULE load_dll(const wchar_t* name) {
  if (HMODULE loaded = GetModuleHandleW(name)) return loaded;
  DWORD error = ERROR_MOD_NOT_FOUND;
  for (const std::filesystem::path& file : {runtime_dir() / name, runtime_dir() / "bin" / name}) {
    if (!std::filesystem::exists(file)) continue;
    // The DLL's own directory is searched for what it imports in turn.
    if (HMODULE dll = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return dll;
    error = GetLastError();
  }
  throw Error("cannot load " + platform::path_utf8(runtime_dir() / name) + " (error " + std::to_string(error) + ")");
}

template <class Fn>
Fn function(HMODULE dll, const char* name) {
  auto address = GetProcAddress(dll, name);
  if (address == nullptr) throw Error(std::string("the Tcl/Tk runtime has no ") + name);
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

}  // namespace

void set_runtime_dir(const std::filesystem::path& dir) { runtime_dir() = dir; }

void init_tcl(const char* argv0) {
  static std::once_flag loaded;  // left unset when loading throws, so a later call retries
  std::call_once(loaded, [&] {
    HMODULE tcl = load_dll(L"tcl86.dll");
    function<void (*)(const char*)>(tcl, "Tcl_FindExecutable")(argv0);
    Tcl_Interp* first = function<Tcl_Interp* (*)()>(tcl, "Tcl_CreateInterp")();
    // Fills tclStubsPtr from the interpreter's stub table; from here on Tcl is callable.
    const char* version = Tcl_InitStubs(first, "8.6", 0);
    if (version == nullptr) throw Error("the Tcl/Tk runtime is not Tcl 8.6");
    Tcl_DeleteInterp(first);
  });
}

int init_tk(Tcl_Interp* interp) {
  static HMODULE tk = nullptr;
  static std::mutex mutex;
  {
    std::lock_guard lock(mutex);
    if (tk == nullptr) {
      try {
        tk = load_dll(L"tk86.dll");
      } catch (const Error& e) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
        return TCL_ERROR;
      }
    }
  }
  int (*tk_init)(Tcl_Interp*) = nullptr;
  try {
    tk_init = function<int (*)(Tcl_Interp*)>(tk, "Tk_Init");
  } catch (const Error& e) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
    return TCL_ERROR;
  }
  if (tk_init(interp) != TCL_OK) return TCL_ERROR;
  // Fills tkStubsPtr (and Tk's platform and internal tables) for this process.
  return Tk_InitStubs(interp, "8.6", 0) != nullptr ? TCL_OK : TCL_ERROR;
}

}  // namespace tk
