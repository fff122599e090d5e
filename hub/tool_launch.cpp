/*
 * Sources Tcl tool programs either into a namespace of a shared interpreter or as the main program
 * of a fresh one. The shared path keeps each loaded namespace by file key, so later launches only
 * look up its class. The isolated path blocks in the event loop and turns tk::Error into status 1.
 */
#include "hub/tool_launch.hpp"

#include <cstdio>

#include "platform/text.hpp"

namespace hub {

std::string ToolModules::_get_tool_app(const std::string& file_key) {
  auto it = modules_.find(file_key);
  if (it == modules_.end()) {
    std::string ns = "::_tool_" + file_key;
    std::string path = platform::path_utf8(base_dir_ / platform::utf8_path(file_key));
    // Building the command with list keeps a path with spaces or brackets one word when namespace
    // eval parses the script.
    std::string script = interp_.call({"list", "source", "-encoding", "utf-8", path});
    try {
      interp_.call({"namespace", "eval", ns, script});
    } catch (const tk::Error&) {
      // Drop what the failed load left, so that the next launch starts clean.
      try {
        interp_.call({"namespace", "delete", ns});
      } catch (const tk::Error&) {
      }
      // Passes on the load error, even when the delete failed too.
      throw;
    }
    it = modules_.emplace(file_key, ns).first;
  }
  std::string app = it->second + "::App";
  if (interp_.call({"info", "object", "isa", "class", app}) != "1")
    throw tk::Error("module '_tool_" + file_key + "' has no attribute 'App'");
  return app;
}

int run_isolated(const std::filesystem::path& base_dir, const std::string& file) {
  const std::string path = platform::path_utf8(base_dir / platform::utf8_path(file));
  try {
    tk::Interp interp({.with_tk = true, .argv0 = path, .argv = {}});
    interp.call({"source", "-encoding", "utf-8", path});
    interp.main_loop();
    return 0;
  } catch (const tk::Error& e) {
    std::fprintf(stderr, "vorandel: cannot run tool program %s: %s\n", path.c_str(), e.what());
    return 1;
  }
}

}  // namespace hub
