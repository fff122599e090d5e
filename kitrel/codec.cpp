// Encodings through iconv; line-end translation when reading.
#include "kitrel/codec.hpp"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "kitrel/errors.hpp"

namespace kitrel::kitrel {

namespace detail {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string hex_byte(unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", c);
    return buf;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é中", five bytes long,
// gives 2.
std::size_t code_points(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

// Lower case and hyphens come first so that the comparisons need fewer spellings: "Latin_1"
// becomes "latin-1" and yields ISO-8859-1. A name that matches none of them goes on in upper case,
// "koi8_r" as "KOI8-R", and one that iconv does not know fails later in open_converter.
std::string iconv_name(const Encoding& encoding) {
    std::string name = encoding ? lower(*encoding) : lower(default_encoding());
    std::replace(name.begin(), name.end(), '_', '-');
    if (name == "utf8" || name == "utf-8" || name == "u8") return "UTF-8";
    if (name == "latin-1" || name == "latin1" || name == "l1" || name == "iso8859-1") return "ISO-8859-1";
    if (name == "ascii" || name == "us-ascii" || name == "ansi-x3.4-1968") return "ASCII";
    if (name == "cp936" || name == "936") return "GBK";
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

std::string display_name(const Encoding& encoding) {
    return encoding ? lower(*encoding) : lower(default_encoding());
}

namespace {
// The caller owns the descriptor and must close it. The error shows the requested name in lower
// case, not the mapped iconv name.
iconv_t open_converter(const char* to, const char* from, const Encoding& encoding) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw ValueError("unknown encoding: " + display_name(encoding));
    return cd;
}
}  // namespace

Decoder::Decoder(const Encoding& encoding)
    : cd_(open_converter("UTF-8", iconv_name(encoding).c_str(), encoding)), name_(display_name(encoding)) {}

Decoder::~Decoder() { iconv_close(cd_); }

// Puts the bytes held from the last call before the new ones and converts until the input is used
// up. With UTF-8, "a" followed by the bytes E4 B8 appends "a", holds two bytes and leaves
// position_ at 1; a following AD completes the character and moves position_ to 4.
void Decoder::feed(std::string_view bytes, bool final, std::string& out) {
    std::string input = std::move(pending_);
    pending_.clear();
    input.append(bytes);
    char* in = input.data();
    std::size_t in_left = input.size();
    std::string buffer(std::max<std::size_t>(64, in_left * 2 + 16), '\0');
    while (in_left > 0) {
        char* dst = buffer.data();
        std::size_t dst_left = buffer.size();
        std::size_t r = iconv(cd_, &in, &in_left, &dst, &dst_left);
        // iconv may convert a prefix before it reports an error, so its output is kept before the
        // result is checked.
        out.append(buffer.data(), buffer.size() - dst_left);
        if (r != static_cast<std::size_t>(-1)) break;
        std::size_t at = position_ + static_cast<std::size_t>(in - input.data());
        // The output buffer is full; in and in_left are already past the converted part, so the
        // next round reuses the buffer.
        if (errno == E2BIG) continue;
        if (errno == EINVAL) {  // incomplete character at the end
            if (final)
                throw ValueError("'" + name_ + "' codec can't decode byte " +
                                 hex_byte(static_cast<unsigned char>(*in)) + " in position " +
                                 std::to_string(at) + ": unexpected end of data");
            pending_.assign(in, in_left);
            break;
        }
        throw ValueError("'" + name_ + "' codec can't decode byte " + hex_byte(static_cast<unsigned char>(*in)) +
                         " in position " + std::to_string(at) + ": invalid start byte or sequence");
    }
    position_ += input.size() - pending_.size();
}

// The chunk "a\r" gives "a" and sets pending_cr_; a next chunk "\nb" then gives "\nb", the held
// "\r" having become "\n" and the chunk's own "\n" being skipped. A final empty chunk still
// releases a held "\r".
void NewlineReader::translate(std::string& text, bool final) {
    std::string out;
    out.reserve(text.size() + 1);
    std::size_t i = 0;
    if (pending_cr_) {
        out += '\n';
        if (!text.empty() && text[0] == '\n') i = 1;
        pending_cr_ = false;
    }
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\r') {
            out += c;
            continue;
        }
        if (i + 1 < text.size()) {
            out += '\n';
            if (text[i + 1] == '\n') ++i;
        } else if (final) {
            out += '\n';
        } else {
            pending_cr_ = true;
        }
    }
    text = std::move(out);
}

}  // namespace detail

std::string default_encoding() {
    std::string name = "UTF-8";
    // An empty locale name selects the environment's settings, and a separate locale object leaves
    // the process's own locale unchanged.
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        // The codeset text belongs to the locale, so it is copied before freelocale.
        if (const char* codeset = nl_langinfo_l(CODESET, loc); codeset && *codeset) name = codeset;
        freelocale(loc);
    }
    // The C locale's ASCII stands for "no locale chosen": read and write UTF-8 then.
    if (name == "ANSI_X3.4-1968") name = "UTF-8";
    return name;
}

std::string decode(std::string_view bytes, const Encoding& encoding) {
    detail::Decoder decoder(encoding);
    std::string out;
    out.reserve(bytes.size());
    // Passing final makes a character cut off at the end an error instead of held bytes.
    decoder.feed(bytes, true, out);
    return out;
}

std::string encode(std::string_view text, const Encoding& encoding) {
    std::string target = detail::iconv_name(encoding);
    iconv_t cd = detail::open_converter(target.c_str(), "UTF-8", encoding);
    // Closes the descriptor on the throw below as well as on return.
    struct Closer {
        iconv_t cd;
        ~Closer() { iconv_close(cd); }
    } closer{cd};
    std::string input(text);
    char* in = input.data();
    std::size_t in_left = input.size();
    std::string out;
    std::string buffer(std::max<std::size_t>(64, in_left * 2 + 16), '\0');
    while (in_left > 0) {
        char* dst = buffer.data();
        std::size_t dst_left = buffer.size();
        std::size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
        out.append(buffer.data(), buffer.size() - dst_left);
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        std::size_t at = static_cast<std::size_t>(in - input.data());
        std::size_t len = 1;
        auto lead = static_cast<unsigned char>(*in);
        if (lead >= 0xF0) len = 4;
        else if (lead >= 0xE0) len = 3;
        else if (lead >= 0xC0) len = 2;
        // An unfinished character at the end of text can be shorter than its lead byte announces,
        // so the length is limited to what is left.
        std::string what = errno == EILSEQ && lead < 0x80 ? std::string(1, *in)
                                                          : std::string(in, std::min(len, in_left));
        // The position counts characters, unlike Decoder's byte positions: "é中" to Latin-1 stops
        // at byte 2 and reports position 1.
        throw ValueError("'" + detail::display_name(encoding) + "' codec can't encode character '" + what +
                         "' in position " + std::to_string(detail::code_points({input.data(), at})));
    }
    // Closing shift sequence of stateful encodings.
    char* dst = buffer.data();
    std::size_t dst_left = buffer.size();
    // With null input iconv writes only the return to the initial state, such as ESC ( B after
    // Japanese text in ISO-2022-JP.
    iconv(cd, nullptr, nullptr, &dst, &dst_left);
    out.append(buffer.data(), buffer.size() - dst_left);
    return out;
}

}  // namespace kitrel::kitrel
