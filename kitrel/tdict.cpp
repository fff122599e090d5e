/*
 * Implements a dictionary handle by forwarding each operation to the Dict inside one Value, which
 * dict() reaches. Copies of the handle, and the Value it converts to, work on the same storage, so
 * a change through one shows in the others. Building from a source and update() both read their
 * input through add_pairs, which accepts a dictionary or a list or tuple of pairs.
 */
#include "kitrel/tdict.hpp"

#include "kitrel/errors.hpp"

namespace kitrel::kitrel {
namespace {

// Adds the pairs of a dictionary, or of a sequence of two-element sequences, to out.
void add_pairs(Dict& out, const Value& source) {
    if (source.is_dict()) {
        for (const auto& [k, v] : source.as_dict()) out.set(k, v);
        return;
    }
    if (!source.is_list() && !source.is_tuple()) {
        throw TypeError("'" + source.type_name() + "' object is not iterable");
    }
    const List& items = source.elements();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value& pair = items[i];
        if (!pair.is_list() && !pair.is_tuple()) {
            throw TypeError("cannot convert dictionary update sequence element #" + std::to_string(i) +
                            " to a sequence");
        }
        // Positions count from 0: [["a", 1], ["b"]] stores "a" in out, then throws for element #1
        // with length 1.
        if (pair.elements().size() != 2) {
            throw ValueError("dictionary update sequence element #" + std::to_string(i) + " has length " +
                             std::to_string(pair.elements().size()) + "; 2 is required");
        }
        out.set(pair.elements()[0], pair.elements()[1]);
    }
}

}  // namespace

TDict::TDict() : value_(Value::tdict()) {}

TDict::TDict(Pairs pairs) : value_(Value::tdict(pairs)) {}

TDict::TDict(const Value& source, Pairs named) : TDict() {
    Dict& d = dict();
    add_pairs(d, source);
    // Named pairs go in last, so they win over the source: {"a": 1} with a named {"a", 2} ends
    // with 2.
    for (const auto& [k, v] : named) d.set(k, v);
}

TDict TDict::from(const Value& v) {
    if (!v.is_tdict()) throw TypeError("expected a TDict, got '" + v.type_name() + "'");
    // The Shared tag picks the private constructor that keeps v's storage; TDict(v) would copy the
    // pairs into a new dictionary.
    return TDict(Shared{}, v);
}

Value TDict::member(std::string_view name) const { return dict().at(Value(name)); }

void TDict::set_member(std::string_view name, Value v) { dict().set(Value(name), std::move(v)); }

void TDict::del_member(std::string_view name) {
    if (!dict().erase(Value(name))) throw KeyError(Value(name));
}

std::size_t TDict::size() const { return dict().size(); }

bool TDict::contains(const Value& key) const { return dict().contains(key); }

// Value::operator[] rejects an unhashable key at once, but does not look up whether the key is
// present.
Value::Item TDict::operator[](const Value& key) const { return value_[key]; }

Value TDict::at(const Value& key) const { return dict().at(key); }

Value TDict::get(const Value& key, const Value& fallback) const {
    const Value* v = dict().find(key);
    return v ? *v : fallback;
}

void TDict::update(const Value& pairs) {
    // Copy first: pairs may be this very dictionary.
    Dict staged;
    // A malformed pair throws here, before the real dictionary has changed.
    add_pairs(staged, pairs);
    for (auto& [k, v] : staged) dict().set(k, v);
}

Value TDict::pop(const Value& key) { return dict().pop(key); }

std::vector<Value> TDict::keys() const { return dict().keys(); }

std::vector<Value> TDict::values() const { return dict().values(); }

std::vector<std::pair<Value, Value>> TDict::items() const {
    std::vector<std::pair<Value, Value>> out;
    out.reserve(size());
    for (const auto& [k, v] : dict()) out.emplace_back(k, v);
    return out;
}

void TDict::clear() { dict().clear(); }

// Const covers only the handle: the dictionary returned can be modified.
Dict& TDict::dict() const { return value_.as_dict(); }

}  // namespace kitrel::kitrel
