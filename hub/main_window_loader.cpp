#include "hub/main_window_loader.hpp"

#include <array>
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

bool MainWindowModule::loaded() { return entry_.get() != nullptr; }

int MainWindowModule::run(const char* argv0, const std::filesystem::path& base_dir, std::string& failure) {
  void* entry = entry_.get();
  if (entry == nullptr) {
    failure = "cannot load the main window: " + error_;
    return 1;
  }
  const std::u8string dir = base_dir.u8string();
  std::array<char, 2048> reason{};
  const int status = reinterpret_cast<int (*)(const char*, const char*, char*, std::size_t)>(entry)(
      argv0, reinterpret_cast<const char*>(dir.c_str()), reason.data(), reason.size());
  if (status != 0) failure = reason.data();
  return status;
}

}  // namespace hub
