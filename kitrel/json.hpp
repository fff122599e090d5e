#pragma once
// JSON text in and out of Values (RFC 8259, UTF-8).
//
// from_json: an object is a dict (in the text's order; a repeated key keeps its first place
// and its last value, as CPython's json.loads), an array a list, a string a text, a number
// without fraction or exponent an integer, any other number a real, true/false a truth
// value, null none. Refused with ValueError, naming the offset: text that is not JSON or not
// UTF-8, comments, trailing commas, NaN and Infinity, an integer beyond 64 bits, a real
// beyond the range of doubles (1e999, 1e-999), data after the value, and nesting deeper than
// MAX_NESTING (1000) levels. Reals are read correctly rounded, so written reals read back
// exactly.
//
// to_json: none, truth values, integers, texts, lists, tuples (as arrays) and dicts (TDicts
// too) are written; dict keys that are integers, reals, truth values or none are written as
// CPython's json.dumps writes them ("1", "1.5", "true", "null"). Refused: NaN and infinities
// (ValueError: JSON has no text for them), texts that are not UTF-8 (ValueError), sets,
// bytes, arrays, paths and objects, and keys of other kinds (TypeError), a value that holds
// itself (ValueError) and nesting deeper than MAX_NESTING (RecursionError).
// indent < 0 writes the most compact text ({"a":[1,2]}); indent >= 0 puts each element on a
// line of its own, indented by that many spaces per level, with ": " after keys.
// Non-ASCII characters are written as they are; control characters, '"' and '\' escaped.
#include <string>
#include <string_view>

#include "kitrel/value.hpp"

namespace kitrel::kitrel {

Value from_json(std::string_view text);
std::string to_json(const Value& value, int indent = -1);

}  // namespace kitrel::kitrel
