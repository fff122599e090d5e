// The replacement scripts with arbitrary paths. Each script is read back the way its shell
// would read it: the quoted words must give back exactly the paths written into them, and
// everything around them must be the script's fixed text, so that no path can end its
// quoting, add a command or expand a variable. POSIX paths are any bytes but NUL. The batch
// script holds no path: Windows paths (any characters but control characters and the double
// quote, which they cannot hold) must reach its variables unchanged.
#include "fuzz_support.hpp"

#include "updater/replacement_script.hpp"

#include <array>
#include <optional>

namespace {

// Reads one sh word at `pos`: single-quoted runs, backslash escapes and plain characters,
// up to an unquoted blank, newline or operator. Nothing when the word holds anything that
// sh would expand or that would leave it unterminated.
std::optional<std::string> sh_word(const std::string& script, std::size_t& pos) {
    std::string word;
    while (pos < script.size()) {
        char c = script[pos];
        if (c == '\'') {
            auto close = script.find('\'', pos + 1);
            if (close == std::string::npos) return std::nullopt;
            word.append(script, pos + 1, close - pos - 1);
            pos = close + 1;
        } else if (c == '\\') {
            if (pos + 1 >= script.size() || script[pos + 1] == '\n') return std::nullopt;
            word += script[pos + 1];
            pos += 2;
        } else if (std::string_view(" \t\n;&|<>()").find(c) != std::string_view::npos) {
            break;
        } else if (std::string_view("$`\"*?[~#").find(c) != std::string_view::npos) {
            return std::nullopt;  // an expansion, a glob or a comment outside quotes
        } else {
            word += c;
            ++pos;
        }
    }
    return word;
}

void expect_text(const std::string& script, std::size_t& pos, std::string_view text, const std::string& what) {
    fuzz::require(script.compare(pos, text.size(), text) == 0, "posix script: " + what + " is not where expected");
    pos += text.size();
}

void expect_word(const std::string& script, std::size_t& pos, const std::string& path, const std::string& what) {
    auto word = sh_word(script, pos);
    fuzz::require(word.has_value(), "posix script: the " + what + " path does not read as one word");
    fuzz::require(*word == path, "posix script: the " + what + " path reads back as [" + *word + "], not [" + path + "]");
}

void check_posix(const std::array<std::string, 4>& p) {
    const std::string script = updater::posix_script(p[0], p[1], p[2], p[3]);
    // The fixed text between the assignments and the last line, taken from a script with
    // plain paths.
    const std::string plain = updater::posix_script("L", "N", "C", "S");
    const auto body_start = plain.find("current='C'\n") + 12;
    const std::string body = plain.substr(body_start, plain.rfind("rm -f ") - body_start);

    std::size_t pos = 0;
    expect_text(script, pos, "#!/bin/sh\nlog=", "the start");
    expect_word(script, pos, p[0], "log");
    expect_text(script, pos, "\nnew=", "new=");
    expect_word(script, pos, p[1], "new");
    expect_text(script, pos, "\ncurrent=", "current=");
    expect_word(script, pos, p[2], "current");
    expect_text(script, pos, "\n" + body + "rm -f ", "the fixed body");
    expect_word(script, pos, p[3], "script's own");
    fuzz::require(script.substr(pos) == "\n", "posix script: text after the last command");
}

// The batch script holds no path: its bytes are fixed ASCII, and the paths reach cmd.exe
// unchanged through the variables it reads.
void check_batch(const std::array<std::string, 4>& p) {
    const std::string bytes = updater::batch_script();
    for (unsigned char c : bytes) fuzz::require(c < 0x80, "batch script: a byte outside ASCII");
    const auto variables = updater::batch_variables(p[0], p[1], p[2], p[3]);
    fuzz::require(variables.size() == 4, "batch script: another number of variables");
    for (std::size_t i = 0; i < 4; ++i)
        fuzz::require(variables[i].second == p[i], "batch script: variable " + variables[i].first + " reads back as [" +
                                                       variables[i].second + "], not [" + p[i] + "]");
}

bool windows_path(const std::string& path) {
    for (unsigned char c : path)
        if (c < 0x20 || c == '"') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // log \0 new executable \0 current executable \0 the script's own path
    auto parts = fuzz::fields(data, size, 4);
    std::array<std::string, 4> paths;
    for (std::size_t i = 0; i < parts.size(); ++i) paths[i] = parts[i];
    if (paths[3].find('\0') != std::string::npos) return 0;  // no path holds NUL

    check_posix(paths);
    if (windows_path(paths[0]) && windows_path(paths[1]) && windows_path(paths[2]) && windows_path(paths[3]))
        check_batch(paths);
    return 0;
}
