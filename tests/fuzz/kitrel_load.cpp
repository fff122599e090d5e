// Object files from anywhere: load, then use what was loaded the way a program would
// (display, compare, copy, store and load again). A malformed file may only be refused with
// kitrel's own errors; any other failure, a crash or a second load that differs is a finding.
#include "fuzz_support.hpp"

#include "kitrel/errors.hpp"
#include "kitrel/object.hpp"
#include "kitrel/serialize.hpp"
#include "kitrel/value.hpp"

#include <exception>
#include <new>
#include <set>
#include <typeinfo>
#include <vector>

using kitrel::kitrel::Value;

namespace {

// Empties every list and dict reachable from `v`, so that the cycles a file may build
// (which keep themselves alive by design) are freed and the leak check sees real leaks only.
void break_cycles(const Value& v, std::set<const void*>& seen) {
    if (v.is_shared() && !seen.insert(v.identity()).second) return;
    std::vector<Value> members;
    if (v.is_list()) {
        members.assign(v.elements().begin(), v.elements().end());
        v.as_list().clear();
    } else if (v.is_tuple()) {
        members.assign(v.elements().begin(), v.elements().end());
    } else if (v.is_dict()) {
        members = v.as_dict().keys();
        for (const Value& value : v.as_dict().values()) members.push_back(value);
        v.as_dict().clear();
    } else if (v.is_set()) {
        for (const Value& m : v.as_set()) members.push_back(m);
    } else if (v.is_object() || v.is_path()) {
        try {
            members.push_back(v.as_object()->state());
        } catch (const kitrel::kitrel::Error&) {
        }
    }
    for (const Value& m : members) break_cycles(m, seen);
}

void break_cycles(const Value& v) {
    std::set<const void*> seen;
    break_cycles(v, seen);
}

// Breaks the cycles of a value when it goes out of scope, also when a check ends with an error.
struct CyclesBroken {
    const Value& value;
    ~CyclesBroken() { break_cycles(value); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace k = kitrel::kitrel;
    Value loaded;
    try {
        loaded = k::deserialize(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const k::Error&) {
        return 0;  // refused: the expected answer to a malformed file
    } catch (const std::exception& e) {
        fuzz::finding(std::string("load failed outside kitrel's errors: ") + typeid(e).name() + ": " + e.what());
    }

    try {
        try {
            (void)loaded.str();
            (void)loaded.repr();
        } catch (const std::bad_alloc&) {
            // A text longer than memory (levels shared many times over), refused before any
            // of it is made: CPython's MemoryError.
        }
        {
            Value copy = loaded.deep_copy();
            CyclesBroken copy_freed{copy};
            (void)(copy == loaded);  // may end with a kitrel error on a value that holds itself
        }
        // Stored after the copy has gone: the writer marks values held more than once as
        // shared, so a copy that shares immutable parts would change the bytes, not the value.
        const std::string stored = k::serialize(loaded);
        Value again = k::deserialize(stored);
        CyclesBroken again_freed{again};
        const std::string stored_again = k::serialize(again);
        fuzz::require(stored_again == stored, "a stored value loaded again stores differently");
    } catch (const k::Error&) {
        // A kitrel error (for example a depth limit) is a clear answer.
    } catch (const std::exception& e) {
        fuzz::finding(std::string("use of a loaded value failed outside kitrel's errors: ") + typeid(e).name() + ": " +
                      e.what());
    }
    break_cycles(loaded);
    return 0;
}
