// Windows command lines as text. Kept apart from the Windows calls so that the quoting rules
// are tested on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One argument quoted so that CommandLineToArgvW and the C runtime read it back unchanged:
// enclosed in double quotes when it is empty or holds a blank, tab or quote; backslashes
// doubled only where a quote follows them.
std::string quote_windows_argument(std::string_view arg);

// The arguments joined into one command line, each quoted as above.
std::string windows_command_line(const std::vector<std::string>& argv);

// The environment variable through which a script's path reaches cmd.exe (see
// script_command_line); a path passed that way is never parsed as command text.
inline constexpr const char* SCRIPT_PATH_VARIABLE = "VORANDEL_SCRIPT_PATH";

// The command line that runs the batch file named by SCRIPT_PATH_VARIABLE:
//   cmd.exe /d /v:off /s /c ""%VORANDEL_SCRIPT_PATH%""
// /d skips AutoRun commands, /v:off keeps "!" literal, /s /c strips the outer pair of quotes
// and runs the rest, the quoted name of the script. cmd.exe expands %...% once and does not
// read the value again, so "&", "(", ")", "^", "%" and "!" in the path stay plain characters:
// none of them can end the command or start another.
std::string script_command_line();

}  // namespace platform
