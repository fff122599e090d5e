#pragma once
// Collection and value helpers: compare sequences, test numbers, reshape dictionaries
// (flatten, nest, invert, rename, merge), print dictionaries as indented text and read
// truth values and numbers out of texts.
//
// Sequences are Values: lists, tuples, sets, dictionaries (their keys), texts (their
// characters), byte strings (their byte values) and arrays (their elements or rows).
// equal, equal_array and is_iterable also take any C++ range whose elements convert to
// Value, such as the lazy line sequence of readline.
//
// Results share the values they take from their arguments; no helper changes its
// arguments except update_keys with inplace, nest_dict through dictionaries stored as
// values, and the consumption of a lazy range given to equal.
#include <concepts>
#include <cstdint>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "kitrel/value.hpp"

namespace kitrel::kitrel {

// True when every element equals the first one (an empty sequence too); stops reading at
// the first unequal element. A not-a-number real equals nothing.
bool equal(const Value& lst);

template <std::ranges::input_range R>
    requires(!std::same_as<std::remove_cvref_t<R>, Value> &&
             std::convertible_to<std::ranges::range_reference_t<R>, Value>)
bool equal(R&& lst) {
    auto it = std::ranges::begin(lst);
    auto end = std::ranges::end(lst);
    if (it == end) return true;
    const Value first = *it;
    for (++it; it != end; ++it) {
        if (!(Value(*it) == first)) return false;
    }
    return true;
}

// equal over the sets of the elements of each sequence (a text gives its characters, a
// dictionary its keys). TypeError for an element that cannot be a set member.
bool equal_set(const std::vector<Value>& sequences);
template <class... S>
    requires(std::convertible_to<const S&, Value> && ...)
bool equal_set(const S&... sequences) {
    return equal_set(std::vector<Value>{Value(sequences)...});
}

// True when every array has the shape and the elements of the first one (an array with a
// not-a-number element differs). TypeError for an element that is not an array.
bool equal_array(const Value& lst);

// Floor remainder of i by 2 is 0 / is 1 (so -3 is odd, 2.5 neither). TypeError when i is
// not a number.
bool iseven(const Value& i);
bool isodd(const Value& i);

// {value: key} in the order of d; the last key of a shared value wins, at the place where
// the value first appeared.
Value reverse_dict(const Value& d);

// Flattens nested plain dictionaries into one level, joining keys with format.
Value unnest_dict(const Value& d, std::string_view format = ".");

// Reverse of unnest_dict for text keys: splits each key at format and nests the parts.
// TypeError where a part's value is not a dictionary, AttributeError for a key that is not
// a text, ValueError for an empty format.
Value nest_dict(const Value& d, std::string_view format = ".");

// [{key: k, **v} for k, v in d]; key none means absent (no key pair). AssertionError when a
// value is not a plain dictionary.
Value nestdict_to_list(const Value& d, const Value& key = Value());

// A deep copy of ld whose dictionaries are updated with the pairs of d (shared, not copied).
Value update_ld(const Value& ld, const Value& d);

// Renames keys old -> new in the order of d_key, on a deep copy or, with inplace, on d.
// KeyError for a missing old key (with inplace, earlier renames stay).
Value update_keys(const Value& d, const Value& d_key, bool inplace = false);

// {key: [values in the order of ld]} with the keys of all dictionaries in ascending order.
// TypeError when two keys cannot be ordered against each other.
Value merge_dict(const Value& ld);

// Tuple of lists: the i-th list holds the i-th items of the sequences of lt. IndexError for
// an empty lt or an element longer than the first.
Value merge_tuple(const Value& lt);

// "key: value" lines, nested plain dictionaries indented by two more blanks below "key:".
std::string prettify_dict(const Value& dictionary, int indent = 0);

// Texts t/true/y/yes/1 and f/false/n/no/0 in any case; other texts are an Error with the
// list of accepted forms; other values give their truth value.
bool str2bool(const Value& x);

// Whether x converts to a real number / an integer (texts and byte strings by their
// syntax). isint of an infinite real is an Error (overflow), as the conversion fails so.
bool isnumeric(const Value& x);
bool isint(const Value& x);

// True for texts, byte strings, lists, tuples, sets, dictionaries and arrays.
bool is_iterable(const Value& x);
template <std::ranges::range R>
    requires(!std::same_as<std::remove_cvref_t<R>, Value>)
constexpr bool is_iterable(const R&) {
    return true;
}

}  // namespace kitrel::kitrel
