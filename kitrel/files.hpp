#pragma once
// Text files in a chosen encoding. Every operation opens the file, does its work and closes
// it again, also on failure. Reading turns "\r\n" and a lone "\r" into "\n"; writing turns
// "\n" into the platform's line end. An absent encoding means the system's default text
// encoding. Texts are UTF-8 inside the program.
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kitrel::kitrel {

using Encoding = std::optional<std::string>;

// Name of the system's default text encoding (the locale's codeset; UTF-8 under the C locale).
std::string default_encoding();

void write(std::string_view content, const std::filesystem::path& path, const Encoding& encoding = {});
void append(std::string_view content, const std::filesystem::path& path, const Encoding& encoding = {});
std::string read(const std::filesystem::path& path, const Encoding& encoding = {});
// All lines, each with its "\n"; the last one without when the file does not end with one.
std::vector<std::string> readlines(const std::filesystem::path& path, const Encoding& encoding = {});

// Conversions between UTF-8 and an encoding; ValueError for bytes that cannot be decoded,
// characters that cannot be encoded and unknown encoding names.
std::string decode(std::string_view bytes, const Encoding& encoding = {});
std::string encode(std::string_view text, const Encoding& encoding = {});

// Lazy sequence of lines (see readline). Movable, not copyable; iterate it once.
class LineReader {
public:
    LineReader(std::filesystem::path path, Encoding encoding);
    LineReader(LineReader&&) noexcept;
    LineReader& operator=(LineReader&&) noexcept;
    ~LineReader();

    // The next line, or nullopt when the file is exhausted (the file is then closed).
    std::optional<std::string> next();

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using reference = const std::string&;
        using pointer = const std::string*;
        iterator() = default;
        explicit iterator(LineReader* reader) : reader_(reader) { ++*this; }
        const std::string& operator*() const { return line_; }
        const std::string* operator->() const { return &line_; }
        iterator& operator++();
        void operator++(int) { ++*this; }
        bool operator==(const iterator& o) const { return reader_ == o.reader_; }

    private:
        LineReader* reader_ = nullptr;
        std::string line_;
    };
    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Lazy sequence of the file's lines: the file is opened when the first line is requested
// and closed when the sequence is exhausted or destroyed.
LineReader readline(const std::filesystem::path& path, const Encoding& encoding = {});

}  // namespace kitrel::kitrel
