// Tool programs: loading in-process tool modules and the isolated-run mode.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "tk/interp.hpp"

namespace hub {

// Tool modules loaded into one interpreter: entry file -> namespace of the module.
// A module is added once it has loaded without failure and is never removed.
class ToolModules {
 public:
  ToolModules(tk::Interp& interp, std::filesystem::path base_dir)
      : interp_(interp), base_dir_(std::move(base_dir)) {}

  // The TclOO class `App` of the module for `file_key`, loading the module first (its
  // top-level code runs in the namespace "_tool_" + file_key). Throws tk::Error when
  // loading fails (nothing is kept, the next call loads again) or when the module has no
  // `App` (the module stays loaded).
  std::string _get_tool_app(const std::string& file_key);

  bool loaded(const std::string& file_key) const { return modules_.count(file_key) > 0; }

 private:
  tk::Interp& interp_;
  std::filesystem::path base_dir_;
  std::map<std::string, std::string> modules_;
};

// Runs the tool program `file` (under `base_dir`) as the main program of a fresh
// interpreter until its windows are gone. Returns the process status: 0, or 1 after
// printing one error line when the program cannot run (missing, failing, no display).
int run_isolated(const std::filesystem::path& base_dir, const std::string& file);

}  // namespace hub
