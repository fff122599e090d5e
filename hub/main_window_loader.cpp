/*
 * Loads a module on a worker thread and later calls its entry function on the caller's thread. The
 * future carries the function pointer, or null once the reason is in error_.
 */
#include "hub/main_window_loader.hpp"

#include <cstdio>
#include <exception>

#include "hub/main_window.hpp"
#include "platform/module.hpp"

namespace hub {

// error_ is declared before entry_, so it exists before the worker can write to it, and the
// destructor of a std::async future waits for the worker before error_ is destroyed.
MainWindowModule::MainWindowModule(std::filesystem::path file)
    : entry_(std::async(std::launch::async, [this, file = std::move(file)]() -> void* {
        try {
          return platform::load_module_function(file, MAIN_WINDOW_ENTRY);
        } catch (const std::exception& e) {
          error_ = e.what();
          return nullptr;
        }
      })) {}

int MainWindowModule::run(const char* argv0, const std::filesystem::path& base_dir) {
  // Waiting here also orders the worker's write to error_ before the read below. get() empties the
  // future, so run() can be called once per object.
  void* entry = entry_.get();
  if (entry == nullptr) {
    std::fprintf(stderr, "vorandel: cannot start the user interface: %s\n", error_.c_str());
    return 1;
  }
  const std::u8string dir = base_dir.u8string();
  return reinterpret_cast<int (*)(const char*, const char*)>(entry)(argv0, reinterpret_cast<const char*>(dir.c_str()));
}

}  // namespace hub
