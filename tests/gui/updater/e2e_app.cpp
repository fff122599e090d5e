// A stand-in launcher for the end-to-end update, packaged like the real one: one file that
// carries its main-window module and a tool program, unpacks them into its resource
// directory (hub/resources) and loads the module from there. The test builds it twice, as
// an old and a new build that differ in both.
//
// Settings come from the environment, which the replacement script hands on to the restarted
// build: E2E_SERVER_URL, E2E_TEMP_DIR, E2E_REPORT (see e2e_window.cpp), XDG_CACHE_HOME.
#include <cstdio>
#include <exception>

#include "hub/resources/program_files.hpp"
#include "platform/module.hpp"

int main() {
  try {
    const std::filesystem::path base_dir = hub::resources::program_files().base_dir;
    void* entry = platform::load_module_function(base_dir / "e2e_window.so", "e2e_run_window");
    const std::u8string dir = base_dir.u8string();
    return reinterpret_cast<int (*)(const char*)>(entry)(reinterpret_cast<const char*>(dir.c_str()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "update_e2e: %s\n", e.what());
    return 2;
  }
}
