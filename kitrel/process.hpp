#pragma once
// External commands and time stamps.
#include <initializer_list>
#include <string>
#include <vector>

#include "kitrel/files.hpp"

namespace kitrel::kitrel {

// Runs a command and returns its standard output and standard error, merged in the order
// written, decoded and with line ends turned into "\n". The exit status is not examined.
// With shell true the text is a command line for /bin/sh; with shell false it names the
// program alone. A command that cannot be started is std::system_error.
std::string cmd(const std::string& command, bool shell = false, const Encoding& encoding = {});
// The program and its arguments, started directly (shell false) or, with shell true, the
// first element as the command line and the rest as the shell's positional parameters.
std::string cmd(const std::vector<std::string>& argv, bool shell = false, const Encoding& encoding = {});
inline std::string cmd(std::initializer_list<std::string> argv, bool shell = false,
                       const Encoding& encoding = {}) {
    return cmd(std::vector<std::string>(argv), shell, encoding);
}

// The local time: "-" gives "%Y-%m-%d_%H-%M-%S", "_" gives "%y%m%d_%H%M%S"; anything else
// is Error "format has to be one of ['-', '_']".
std::string now(const std::string& format = "-");

}  // namespace kitrel::kitrel
