#include "hub/main_window_loader.hpp"

#include <cstdio>

#include "hub/main_window.hpp"

#if defined(_WIN32)
namespace hub {

// One executable on Windows: the main window is linked in.
MainWindowModule::MainWindowModule(std::filesystem::path) {}
int MainWindowModule::run(const char*) { return run_main_window(); }

}  // namespace hub
#else
#include <dlfcn.h>

namespace hub {

MainWindowModule::MainWindowModule(std::filesystem::path file)
    : entry_(std::async(std::launch::async, [this, file = std::move(file)]() -> void* {
        // The module stays loaded for the life of the process.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
          const char* why = dlerror();
          error_ = why ? why : "cannot load " + file.string();
          return nullptr;
        }
        void* entry = dlsym(handle, MAIN_WINDOW_ENTRY);
        if (entry == nullptr) error_ = std::string("no entry point in ") + file.string();
        return entry;
      })) {}

int MainWindowModule::run(const char* argv0) {
  void* entry = entry_.get();
  if (entry == nullptr) {
    std::fprintf(stderr, "vorandel: cannot start the user interface: %s\n", error_.c_str());
    return 1;
  }
  return reinterpret_cast<int (*)(const char*)>(entry)(argv0);
}

}  // namespace hub
#endif
