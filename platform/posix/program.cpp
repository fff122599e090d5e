#include "platform/program.hpp"

#include <cstdlib>

namespace platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void use_parent_console() {}

std::optional<std::string> take_environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  std::string taken = value;
  unsetenv(name.c_str());
  return taken;
}

}  // namespace platform
