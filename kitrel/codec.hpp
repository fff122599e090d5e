#pragma once
// Incremental conversion between an encoding and UTF-8 with iconv, and the reading-side
// line-end translation (private to the library).
#include <iconv.h>

#include <string>
#include <string_view>

#include "kitrel/files.hpp"

namespace kitrel::kitrel::detail {

// iconv name of an encoding name as callers write it ("utf-8", "gbk", "latin-1"); the system
// default when absent.
std::string iconv_name(const Encoding& encoding);
// The name as error messages show it (lower case, as given).
std::string display_name(const Encoding& encoding);

class Decoder {
public:
    explicit Decoder(const Encoding& encoding);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Decodes the next bytes, appending UTF-8 to out. Bytes of an incomplete character at
    // the end wait for the next call; with final they are an error (ValueError).
    void feed(std::string_view bytes, bool final, std::string& out);

private:
    iconv_t cd_;
    std::string name_;
    std::string pending_;
    std::size_t position_ = 0;  // bytes consumed before pending_
};

// Turns "\r\n" and lone "\r" into "\n" across chunk boundaries.
class NewlineReader {
public:
    // Translates text in place; a final "\r" waits for the next chunk unless final.
    void translate(std::string& text, bool final);

private:
    bool pending_cr_ = false;
};

}  // namespace kitrel::kitrel::detail
