// What a program receives from the operating system when it starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The command-line arguments as UTF-8, the program's name first. On Windows they are read
// from the UTF-16 command line (argv holds them in the ANSI code page, which loses every
// character outside it); elsewhere they are argv as it is.
std::vector<std::string> program_arguments(int argc, char** argv);

// Makes standard output and standard error reach the console this program was started from.
// A Windows GUI program has none of its own: when its standard output is not redirected it
// attaches to the parent's console, if there is one, and writes UTF-8 to it. Elsewhere, and
// when the output goes to a file or pipe, nothing changes.
void use_parent_console();

// The value of the environment variable `name` (UTF-8), removed from this process's environment
// so that the programs it starts do not inherit it; nothing when it is not set.
std::optional<std::string> take_environment_variable(const std::string& name);

}  // namespace platform
