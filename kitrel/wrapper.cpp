#include "kitrel/wrapper.hpp"

#include "kitrel/errors.hpp"

namespace kitrel::kitrel {



WrapperObject::WrapperObject() : args(Value::tuple()), named_args(Value::tdict()) {}

std::string WrapperObject::str() const {
    std::string out;
    write_str(out);
    return out;
}

void WrapperObject::write_str(std::string& out) const {
    out += "<wrapper>\nargs: ";
    const List& items = args.elements();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ' ';
        items[i].write_str(out);
    }
    out += "\nkwargs: ";
    named_args.write_str(out);
}

Value WrapperObject::state() const { return Value::tuple({args, named_args}); }

void WrapperObject::set_state(const Value& state) {
    if (!state.is_tuple() || state.elements().size() != 2 || !state.elements()[0].is_tuple() ||
        !state.elements()[1].is_tdict()) {
        throw ValueError("malformed Wrapper state");
    }
    args = state.elements()[0];
    named_args = state.elements()[1];
}

Wrapper::Wrapper(std::vector<Value> args, TDict::Pairs named_args) : object_(std::make_shared<WrapperObject>()) {
    object_->args = Value::tuple(List(std::move(args)));
    object_->named_args = TDict(named_args).value();
}

Wrapper Wrapper::of(std::vector<Value> args, const Value& named_args) {
    // The dictionary starts empty here and is replaced on the next line.
    Wrapper w(std::move(args));
    w.object_->named_args = TDict(named_args).value();
    return w;
}

Wrapper Wrapper::from(const Value& v) {
    // Null when v holds something else.
    auto w = v.object_as<WrapperObject>();
    if (!w) throw TypeError("expected a Wrapper, got '" + v.type_name() + "'");
    return Wrapper(std::move(w));
}

const Value& Wrapper::args() const { return object_->args; }

TDict Wrapper::named_args() const { return TDict::from(object_->named_args); }

std::string Wrapper::str() const { return object_->str(); }

Value Wrapper::value() const { return Value(std::static_pointer_cast<Object>(object_)); }

}  // namespace kitrel::kitrel
