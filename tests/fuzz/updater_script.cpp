// The replacement scripts with arbitrary paths. Each script is read back the way its shell
// would read it: the quoted words must give back exactly the paths written into them, and
// everything around them must be the script's fixed text, so that no path can end its
// quoting, add a command or expand a variable. POSIX paths are any bytes but NUL; Windows
// paths any characters but control characters and the double quote, which they cannot hold.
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

// A word in double quotes as cmd.exe reads it in a batch file: "%%" is one "%", a lone "%"
// starts a variable. Nothing when it does not close or expands.
std::optional<std::string> batch_quoted(std::string_view line, std::size_t& pos) {
    if (pos >= line.size() || line[pos] != '"') return std::nullopt;
    std::string word;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return word;
        }
        if (c == '%') {
            if (pos + 1 >= line.size() || line[pos + 1] != '%') return std::nullopt;
            ++pos;
        }
        word += c;
    }
    return std::nullopt;
}

// The unquoted echo text up to the first unescaped redirection: "^" takes the next
// character literally, "%%" is "%".
std::optional<std::string> batch_echo_text(std::string_view line, std::size_t& pos) {
    std::string text;
    for (; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '^') {
            if (++pos >= line.size()) return std::nullopt;
            text += line[pos];
        } else if (c == '%') {
            if (pos + 1 >= line.size() || line[pos + 1] != '%') return std::nullopt;
            text += '%';
            ++pos;
        } else if (c == '&' || c == '|' || c == '<' || c == '>' || c == '"') {
            break;
        } else {
            text += c;
        }
    }
    return text;
}

std::vector<std::string> crlf_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(bytes.substr(start, at - start));
    fuzz::require(start == bytes.size(), "batch script: text after the last CRLF");
    return lines;
}

void expect_quoted(std::string_view line, std::size_t& pos, const std::string& path, const std::string& what) {
    auto word = batch_quoted(line, pos);
    fuzz::require(word.has_value(), "batch script: the " + what + " path does not read as one quoted word");
    fuzz::require(*word == path, "batch script: the " + what + " path reads back as [" + *word + "]");
}

void expect_line_end(std::string_view line, std::size_t pos, std::string_view rest, const std::string& what) {
    fuzz::require(line.substr(pos) == rest, "batch script: the " + what + " line ends in [" + std::string(line.substr(pos)) + "]");
}

void check_batch(const std::array<std::string, 4>& p) {
    const std::string& log = p[0];
    const std::string& fresh = p[1];
    const std::string& current = p[2];
    const std::string bytes = updater::batch_script(log, fresh, current);
    fuzz::require(bytes.starts_with("\xEF\xBB\xBF"), "batch script: no byte-order mark");
    const auto lines = crlf_lines(bytes.substr(3));
    const auto plain = crlf_lines(updater::batch_script("L", "N", "C").substr(3));
    fuzz::require(lines.size() == plain.size(), "batch script: another number of lines");

    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        std::string_view model = plain[i];
        if (model.find('"') == std::string_view::npos && model.find("launching") == std::string_view::npos) {
            fuzz::require(line == model, "batch script: fixed line " + std::to_string(i) + " changed");
            continue;
        }
        std::size_t pos = 0;
        if (model.starts_with("move /y ")) {
            expect_text(std::string(line), pos, "move /y ", "move");
            expect_quoted(line, pos, fresh, "new");
            fuzz::require(pos < line.size() && line[pos] == ' ', "batch script: move's words run together");
            ++pos;
            expect_quoted(line, pos, current, "current");
            expect_line_end(line, pos, "", "move");
        } else if (model == "\"C\"") {
            expect_quoted(line, pos, current, "start");
            expect_line_end(line, pos, "", "start");
        } else if (model.find("launching: ") != std::string_view::npos) {
            const std::string prefix = "echo [%date% %time%] launching: ";
            fuzz::require(line.starts_with(prefix), "batch script: the launching line changed");
            pos = prefix.size();
            auto text = batch_echo_text(line, pos);
            fuzz::require(text && *text == current + " ", "batch script: the launching note reads back otherwise");
            expect_text(std::string(line), pos, ">> ", "the log redirection");
            expect_quoted(line, pos, log, "log");
            expect_line_end(line, pos, "", "launching");
        } else if (model.ends_with(">> \"L\"")) {
            const auto head = model.substr(0, model.size() - 3);
            fuzz::require(line.starts_with(head), "batch script: a log line changed");
            pos = head.size();
            expect_quoted(line, pos, log, "log");
            expect_line_end(line, pos, "", "log");
        } else {
            fuzz::require(line == model, "batch script: line " + std::to_string(i) + " changed");
        }
    }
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
    if (windows_path(paths[0]) && windows_path(paths[1]) && windows_path(paths[2])) check_batch(paths);
    return 0;
}
