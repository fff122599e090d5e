// Loads the main-window module (and with it libcurl, OpenSSL and Boost) off the GUI thread
// while the splash is shown, so the dynamic loader's work stays out of the time to the splash.
#pragma once

#include <filesystem>
#include <future>
#include <string>

namespace hub {

class MainWindowModule {
 public:
  // Starts loading `file` on a worker thread.
  explicit MainWindowModule(std::filesystem::path file);
  // Waits for the load; whether the module is loaded.
  bool loaded();
  // Waits for the load, then runs the module's main window with its tool programs in
  // `base_dir`; `argv0` is the name the executable started Tcl with. Returns the process
  // status; when the module cannot be loaded or its window cannot be built, 1 with the reason
  // in `failure`.
  int run(const char* argv0, const std::filesystem::path& base_dir, std::string& failure);

 private:
  std::string error_;  // set by the worker before entry_ is ready
  std::shared_future<void*> entry_;
};

}  // namespace hub
