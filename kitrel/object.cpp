// Object base behaviour and the registry of object types that object files may name.
#include "kitrel/object.hpp"

#include <functional>
#include <map>

#include "kitrel/errors.hpp"
#include "kitrel/path.hpp"
#include "kitrel/printer.hpp"
#include "kitrel/timer.hpp"
#include "kitrel/wrapper.hpp"

namespace kitrel::kitrel {

namespace {
// The library's own object types are registered here rather than by static objects in their
// files, so that a program linked with the static library can load every one of them even
// when it names none.
std::map<std::string, ObjectFactory, std::less<>>& registry() {
    static std::map<std::string, ObjectFactory, std::less<>> factories = [] {
        std::map<std::string, ObjectFactory, std::less<>> builtin;
        builtin["Printer"] = [] { return std::make_shared<PrinterObject>(); };
        builtin["Timer"] = [] { return std::make_shared<TimerObject>(); };
        builtin["Wrapper"] = [] { return std::make_shared<WrapperObject>(); };
        builtin[make_native_path_object()->type_name()] = make_native_path_object;
        return builtin;
    }();
    return factories;
}
}  // namespace

void register_object_type(const std::string& name, ObjectFactory factory) {
    registry()[name] = std::move(factory);
}

std::shared_ptr<Object> make_registered_object(std::string_view name) {
    auto it = registry().find(name);
    if (it == registry().end()) return nullptr;
    return it->second();
}

std::string Object::str() const { return "<kitrel." + type_name() + " object>"; }

std::size_t Object::hash() const { return std::hash<const void*>{}(this); }

Value Object::deep_copy(DeepCopyMemo& memo) const {
    auto copy = make_registered_object(type_name());
    if (!copy) throw TypeError("cannot copy an object of the unregistered type '" + type_name() + "'");
    Value result(copy);
    memo.remember(this, result);
    copy->set_state(state().deep_copy(memo));
    return result;
}

}  // namespace kitrel::kitrel
