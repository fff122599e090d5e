// The module the executable loads while its splash is on screen (see hub/CMakeLists.txt).
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "hub/main_window.hpp"
#include "platform/module.hpp"
#include "tk/interp.hpp"

PLATFORM_MODULE_EXPORT int vorandel_run_main_window(const char* argv0, const char* base_dir, char* failure,
                                                    std::size_t failure_size) {
  std::string reason;
  int status = 1;
  try {
    tk::init_tcl(argv0);
    status = hub::run_main_window(std::filesystem::path(reinterpret_cast<const char8_t*>(base_dir)), reason);
  } catch (const std::exception& e) {
    reason = std::string("cannot start the main window: ") + e.what();
  }
  if (failure_size > 0) {
    const std::size_t n = std::min(reason.size(), failure_size - 1);
    std::memcpy(failure, reason.data(), n);
    failure[n] = '\0';
  }
  return status;
}
