// Windows command-line text, checked on every platform: what CommandLineToArgvW would read
// back from our quoting, and the constant command that runs a batch file.
#include "platform/command_line.hpp"
#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// CommandLineToArgvW's rules for arguments after the first (2n backslashes + quote -> n
// backslashes and a quote toggle; 2n+1 backslashes + quote -> n backslashes and a quote).
std::vector<std::string> parse_like_windows(const std::string& line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg.push_back('"');
            continue;
          }
          quoted = !quoted;
          continue;
        }
        arg.append(n, '\\');
        --i;
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {  // "" inside quotes
          arg.push_back('"');
          ++i;
          continue;
        }
        quoted = !quoted;
        continue;
      }
      arg.push_back(c);
    }
    args.push_back(arg);
  }
  return args;
}

TEST(WindowsCommandLine, AwkwardArgumentsReadBackUnchanged) {
  const std::vector<std::string> awkward = {
      "plain",
      "",
      R"(C:\Program Files\投标 工具\vorandel.exe)",
      R"(C:\Users\张三\AppData\Local\Temp\)",
      R"(trailing\)",
      R"(two trailing\\)",
      R"(with "quotes" inside)",
      R"(back\"slash quote)",
      R"(\\server\share\a b)",
      "tab\tand\vvertical",
      R"(a&b (c) ^d %OS% !x! |<>)",
      "--run-isolated",
      "bid_extract.tcl",
  };
  for (const std::string& a : awkward) {
    std::string line = platform::windows_command_line({"prog.exe", a, "next"});
    EXPECT_EQ(parse_like_windows(line), (std::vector<std::string>{"prog.exe", a, "next"})) << line;
  }
  // Nothing is quoted that needs no quotes: the common case reads as typed.
  EXPECT_EQ(platform::windows_command_line({"vorandel.exe", "--run-isolated", "a.tcl"}),
            "vorandel.exe --run-isolated a.tcl");
  EXPECT_EQ(platform::quote_windows_argument(R"(C:\a b\)"), R"("C:\a b\\")");
}

TEST(WindowsCommandLine, ScriptCommandNamesThePathOnlyThroughTheEnvironment) {
  // The command is constant: a temporary folder's "&", "(", ")", "^" or "%" cannot reach it.
  EXPECT_EQ(platform::script_command_line(), R"(cmd.exe /d /v:off /s /c ""%VORANDEL_SCRIPT_PATH%"")");
  EXPECT_EQ(platform::script_command_line().find(platform::SCRIPT_PATH_VARIABLE),
            platform::script_command_line().find('%') + 1);
}

TEST(Utf8Paths, RoundTripWithoutTheAnsiCodePage) {
  for (const std::string text : {R"(C:\Program Files\投标 工具\)", "/home/张三/tools/bid_extract.tcl",
                                  "emoji 📄 and é", "a&b (c) ^d %e%"}) {
    std::filesystem::path p = platform::utf8_path(text);
    EXPECT_EQ(platform::path_utf8(p), text);
  }
}

}  // namespace
