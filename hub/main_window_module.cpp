// The module the executable loads while its splash is on screen (see hub/CMakeLists.txt).
#include "hub/main_window.hpp"
#include "platform/module.hpp"
#include "tk/interp.hpp"

PLATFORM_MODULE_EXPORT int vorandel_run_main_window(const char* argv0, const char* base_dir) {
  tk::init_tcl(argv0);
  return hub::run_main_window(std::filesystem::path(reinterpret_cast<const char8_t*>(base_dir)));
}
