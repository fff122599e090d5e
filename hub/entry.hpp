// The launcher's entry sequence.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hub {

// The tool program's file name when the command line asks for the isolated-run mode: at
// least three elements and the second exactly "--run-isolated".
std::optional<std::string> isolated_run_file(const std::vector<std::string>& args);

// The whole program: isolated run, or splash, main window, update check and event loop.
// `args` are the command-line arguments as UTF-8, the program name first. Returns the
// process status. Defined in startup.cpp, which only the executable builds.
int main(const std::vector<std::string>& args);

}  // namespace hub
