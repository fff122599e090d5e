/*
 * Copies the arguments into owned strings; the console call does nothing here.
 */
#include "platform/program.hpp"

namespace platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void use_parent_console() {}

}  // namespace platform
