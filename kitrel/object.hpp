#pragma once
// Extension point for the library's objects (Path, Printer, Timer, Wrapper).
//
// An object is created with std::make_shared and put into a Value, which then holds it by
// reference. Its class names itself through type_name() and joins the registry once with
// KITREL_REGISTER_OBJECT(Class, "Name"), so that load_object can rebuild it from the data
// that state() gave to save_object, without running code named by the file: the loader
// only ever calls the factory registered under the stored name.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kitrel/value.hpp"

namespace kitrel::kitrel {

// Copies already made during one deep copy, keyed by the address of the original storage,
// so that a value reached twice is copied once and cycles end.
class DeepCopyMemo {
public:
    const Value* find(const void* original) const {
        auto it = copies_.find(original);
        return it == copies_.end() ? nullptr : &it->second;
    }
    void remember(const void* original, const Value& copy) { copies_.emplace(original, copy); }

    // A tuple held more than once is remembered only once its elements are copied, so a
    // cycle through it comes back to it unremembered; while one is being copied, storage
    // held once is remembered too, and the cycle ends there.
    void enter_shared_tuple() noexcept { ++open_tuples_; }
    void leave_shared_tuple() noexcept { --open_tuples_; }
    bool in_shared_tuple() const noexcept { return open_tuples_ != 0; }

private:
    std::unordered_map<const void*, Value> copies_;
    std::size_t open_tuples_ = 0;
};

class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;

    // Name under which the class is registered and stored in object files ("Timer").
    virtual std::string type_name() const = 0;
    // Display text; the default is "<kitrel.NAME object>".
    virtual std::string str() const;
    // Quoted form used inside containers; the display text unless overridden.
    virtual std::string repr() const { return str(); }
    // Append the display text / quoted form to out. An object whose text holds other values'
    // texts overrides these, so that nested objects write once instead of copying their
    // texts at every level.
    virtual void write_str(std::string& out) const { out += str(); }
    virtual void write_repr(std::string& out) const { out += repr(); }
    // True for Path and its variants: the Value then has kind path.
    virtual bool is_path() const { return false; }
    // Equality and hash: identity unless overridden (Path compares its location).
    virtual bool equals(const Object& other) const { return this == &other; }
    virtual std::size_t hash() const;
    // Truth value; objects are true.
    virtual bool truth() const { return true; }

    // Data that describes the object for object files and deep copies: any Value
    // (objects inside it are stored with their sharing kept).
    virtual Value state() const = 0;
    // Rebuilds a fresh object made by the registered factory from state().
    virtual void set_state(const Value& state) = 0;

    // Deep copy: by default a fresh object from the factory, remembered in memo before its
    // state is copied (so cycles through it end), then set_state(deep copy of state()).
    virtual Value deep_copy(DeepCopyMemo& memo) const;
};

using ObjectFactory = std::function<std::shared_ptr<Object>()>;

// Registers a factory under a type name; a second registration of a name replaces it.
void register_object_type(const std::string& name, ObjectFactory factory);
// The factory registered under name, or nullptr.
std::shared_ptr<Object> make_registered_object(std::string_view name);

struct ObjectRegistration {
    ObjectRegistration(const std::string& name, ObjectFactory factory) {
        register_object_type(name, std::move(factory));
    }
};

}  // namespace kitrel::kitrel

#define KITREL_REGISTER_OBJECT(Class, Name)                                  \
    static const ::kitrel::kitrel::ObjectRegistration kitrel_registration_##Class{ \
        Name, [] { return std::make_shared<Class>(); }}
