/*
 * Recognises the command line that MainApp uses for isolated tools.
 */
#include "hub/entry.hpp"

namespace hub {

std::optional<std::string> isolated_run_file(const std::vector<std::string>& args) {
  if (args.size() >= 3 && args[1] == "--run-isolated") return args[2];
  return std::nullopt;
}

}  // namespace hub
