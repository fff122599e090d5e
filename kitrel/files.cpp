// Text files: write, append, read, readlines and the lazy readline.
#include "kitrel/files.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "kitrel/codec.hpp"
#include "kitrel/file_io.hpp"

namespace kitrel::kitrel {

namespace {

namespace fs = std::filesystem;

using detail::File;
using detail::open_file;

[[noreturn]] void io_failure(const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno ? errno : EIO, std::generic_category()));
}

std::string to_platform_line_ends(std::string_view content) {
#ifdef _WIN32
    std::string out;
    out.reserve(content.size());
    for (char c : content) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return std::string(content);
#endif
}

// Length of the mark that the encoding puts at the start of what it writes (the byte order
// mark of "utf-16"), found by encoding one and two characters: "a" gives mark + x, "aa"
// gives mark + x + x.
std::size_t start_mark_size(const Encoding& encoding) {
    std::size_t one = encode("a", encoding).size();
    std::size_t two = encode("aa", encoding).size();
    return two < 2 * one ? 2 * one - two : 0;
}

constexpr std::size_t chunk_size = 1 << 16;

}  // namespace

// Both encode before touching the file, so that text the encoding cannot hold leaves it as
// it was.
void write(std::string_view content, const fs::path& path, const Encoding& encoding) {
    detail::replace_file(path, encode(to_platform_line_ends(content), encoding));
}

void append(std::string_view content, const fs::path& path, const Encoding& encoding) {
    std::string bytes = encode(to_platform_line_ends(content), encoding);
    detail::append_file(path, bytes, bytes.empty() ? 0 : start_mark_size(encoding));
}

std::string read(const fs::path& path, const Encoding& encoding) {
    detail::Decoder decoder(encoding);
    File f = open_file(path, "rb");
    std::string text;
    std::string chunk(chunk_size, '\0');
    while (true) {
        std::size_t n = std::fread(chunk.data(), 1, chunk.size(), f.get());
        if (n == 0 && std::ferror(f.get())) io_failure("cannot read file", path);
        bool final = n < chunk.size() && std::feof(f.get());
        decoder.feed({chunk.data(), n}, final, text);
        if (final) break;
    }
    detail::NewlineReader newlines;
    newlines.translate(text, true);
    return text;
}

std::vector<std::string> readlines(const fs::path& path, const Encoding& encoding) {
    std::vector<std::string> lines;
    for (auto& line : readline(path, encoding)) lines.push_back(line);
    return lines;
}

// ---- lazy lines ----------------------------------------------------------------------------

struct LineReader::State {
    fs::path path;
    Encoding encoding;
    File file;
    std::unique_ptr<detail::Decoder> decoder;
    detail::NewlineReader newlines;
    std::string buffer;  // decoded text not yet given out, from pos
    std::size_t pos = 0;
    bool eof = false;
    bool done = false;

    // Reads and decodes the next chunk; false at the end of the file.
    bool fill() {
        if (eof) return false;
        std::string chunk(chunk_size, '\0');
        std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
        if (n == 0 && std::ferror(file.get())) io_failure("cannot read file", path);
        eof = n < chunk.size() && std::feof(file.get());
        std::string text;
        decoder->feed({chunk.data(), n}, eof, text);
        newlines.translate(text, eof);
        buffer.erase(0, pos);
        pos = 0;
        buffer += text;
        return true;
    }
};

LineReader::LineReader(fs::path path, Encoding encoding) : state_(std::make_unique<State>()) {
    state_->path = std::move(path);
    state_->encoding = std::move(encoding);
}
LineReader::LineReader(LineReader&&) noexcept = default;
LineReader& LineReader::operator=(LineReader&&) noexcept = default;
LineReader::~LineReader() = default;

std::optional<std::string> LineReader::next() {
    State& s = *state_;
    if (s.done) return std::nullopt;
    if (!s.file) {
        s.decoder = std::make_unique<detail::Decoder>(s.encoding);
        s.file = open_file(s.path, "rb");
    }
    std::size_t search_from = s.pos;
    while (true) {
        std::size_t nl = s.buffer.find('\n', search_from);
        if (nl != std::string::npos) {
            std::string line = s.buffer.substr(s.pos, nl + 1 - s.pos);
            s.pos = nl + 1;
            return line;
        }
        std::size_t scanned = s.buffer.size() - s.pos;
        if (!s.fill()) break;
        search_from = s.pos + scanned;
    }
    s.file.reset();
    s.done = true;
    if (s.pos < s.buffer.size()) {
        std::string last = s.buffer.substr(s.pos);
        s.buffer.clear();
        s.pos = 0;
        return last;
    }
    return std::nullopt;
}

LineReader::iterator& LineReader::iterator::operator++() {
    if (auto line = reader_->next()) line_ = std::move(*line);
    else reader_ = nullptr;
    return *this;
}

LineReader readline(const fs::path& path, const Encoding& encoding) { return LineReader(path, encoding); }

}  // namespace kitrel::kitrel
