// Number syntax of texts and byte strings, as read by isnumeric and isint.
#pragma once

#include <string_view>

namespace kitrel::kitrel::detail {

// Which characters a text may use: byte strings allow ASCII only, texts (UTF-8) also allow
// the decimal digits of every script and Unicode white space.
enum class Charset { ascii, unicode };

// True when `s`, with white space around it ignored, is an optional sign followed by a
// decimal real (digits, point, fraction, exponent; one underscore between two digits) or
// one of inf, infinity and nan in any case.
bool is_real_text(std::string_view s, Charset charset);

// True when `s`, with white space around it ignored, is an optional sign followed by
// decimal digits (one underscore between two digits).
bool is_int_text(std::string_view s, Charset charset);

}  // namespace kitrel::kitrel::detail
