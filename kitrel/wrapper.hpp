#pragma once
// Wrapper: holds the positional and named arguments of a call.
//
//   kitrel::Wrapper w({1, "x"}, {{"a", 2}});
//   w.str();   // "<wrapper>\nargs: 1 x\nkwargs: {'a': 2}"
//
// A Wrapper is a handle: copies (and a Value made from it) share one wrapper.
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kitrel/object.hpp"
#include "kitrel/tdict.hpp"
#include "kitrel/value.hpp"

namespace kitrel::kitrel {

class WrapperObject : public Object {
public:
    WrapperObject();
    std::string type_name() const override { return "Wrapper"; }
    std::string str() const override;
    void write_str(std::string& out) const override;
    void write_repr(std::string& out) const override { write_str(out); }
    Value state() const override;
    void set_state(const Value& state) override;

    Value args;        // tuple
    Value named_args;  // TDict
};

class Wrapper {
public:
    Wrapper(std::vector<Value> args = {}, TDict::Pairs named_args = {});
    // Named arguments from a dictionary or a sequence of pairs (copied into a new TDict).
    static Wrapper of(std::vector<Value> args, const Value& named_args);
    // The Wrapper a Value holds, shared (TypeError otherwise).
    static Wrapper from(const Value& v);

    const Value& args() const;   // tuple of the positional arguments
    TDict named_args() const;    // the named arguments, in the order given
    std::string str() const;

    Value value() const;
    operator Value() const { return value(); }
    // Stream output writes the text form.
    friend std::ostream& operator<<(std::ostream& os, const Wrapper& t) { return os << t.str(); }
    friend bool operator==(const Wrapper& a, const Wrapper& b) { return a.object_ == b.object_; }

private:
    explicit Wrapper(std::shared_ptr<WrapperObject> object) : object_(std::move(object)) {}
    std::shared_ptr<WrapperObject> object_;
};

}  // namespace kitrel::kitrel
