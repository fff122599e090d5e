#pragma once
// TDict: a dictionary whose entries can also be reached as named members.
//
// A TDict is a handle on a Value of kind dict that carries the tdict flag: copies share
// the dictionary, and in equality, display text, iteration and order it is a dictionary.
//
//   kitrel::TDict t{{"a", 1}};
//   t.member("a");              // 1
//   t.member("b");              // KeyError carrying "b"
//   t.set_member("keys", 2);    // stores the key "keys"; t.keys() stays the operation
//
// The dictionary's operations are member functions and a key never hides them; member()
// always reads a key.
#include <initializer_list>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include "kitrel/value.hpp"

namespace kitrel::kitrel {

class TDict {
public:
    using Pairs = std::initializer_list<std::pair<Value, Value>>;

    TDict();
    TDict(Pairs pairs);
    // From a dictionary or a sequence of pairs (copied), then the named pairs.
    // TypeError / ValueError for elements that are not pairs.
    explicit TDict(const Value& source, Pairs named = {});

    // The TDict a Value holds, shared; a plain dict is not one (TypeError).
    static TDict from(const Value& v);

    // --- members by name ------------------------------------------------------------------------
    Value member(std::string_view name) const;          // KeyError when missing
    void set_member(std::string_view name, Value v);
    void del_member(std::string_view name);             // KeyError when missing

    // --- dictionary operations ------------------------------------------------------------------
    std::size_t size() const;
    bool contains(const Value& key) const;
    Value::Item operator[](const Value& key) const;      // as Value::operator[]
    Value at(const Value& key) const;                    // KeyError when missing
    Value get(const Value& key, const Value& fallback = Value()) const;
    void update(const Value& pairs);                     // a dictionary or pairs
    Value pop(const Value& key);                         // KeyError when missing
    std::vector<Value> keys() const;
    std::vector<Value> values() const;
    std::vector<std::pair<Value, Value>> items() const;
    void clear();

    Dict& dict() const;
    Dict::iterator begin() const { return dict().begin(); }
    Dict::iterator end() const { return dict().end(); }

    std::string str() const { return value_.str(); }
    const Value& value() const noexcept { return value_; }
    operator Value() const { return value_; }

    // Stream output writes the text form.
    friend std::ostream& operator<<(std::ostream& os, const TDict& t) { return os << t.str(); }
    friend bool operator==(const TDict& a, const TDict& b) { return a.value_ == b.value_; }
    friend bool operator==(const TDict& a, const Value& b) { return a.value_ == b; }

private:
    struct Shared {};
    TDict(Shared, Value v) : value_(std::move(v)) {}
    Value value_;
};

}  // namespace kitrel::kitrel
