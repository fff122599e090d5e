#pragma once
// Reference-counted storage behind the shared kinds of Value (private to the library).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "kitrel/object.hpp"
#include "kitrel/value.hpp"

namespace kitrel::kitrel::detail {

struct Heap {
    explicit Heap(Kind k) : kind(k) {}
    std::atomic<std::uint32_t> refs{1};
    Kind kind;
    // Tuples: whether hash (ListHeap) is known: 0 not yet, hashable_state or unhashable_state.
    std::atomic<std::uint8_t> hash_state{0};
    static constexpr std::uint8_t hashable_state = 1;
    static constexpr std::uint8_t unhashable_state = 2;
    // Lists: made by a brace literal of two values, the first a text ({"key", value}), which
    // a brace literal of such pairs takes as a dict's pair.
    bool literal_pair = false;

    // Destroys the storage of the kind recorded at creation. Containers freed inside the
    // destruction of other containers beyond a few levels wait in a list of the thread and
    // are freed one after another, so that freeing a value of any depth needs no deep stack.
    static void destroy(Heap* h) noexcept;
};

struct TextHeap : Heap {  // text and bytes longer than the inline capacity
    TextHeap(Kind k, std::string_view s) : Heap(k), data(s) {}
    TextHeap(Kind k, std::string&& s) noexcept : Heap(k), data(std::move(s)) {}
    std::string data;
};

struct ListHeap : Heap {  // list and tuple
    ListHeap(Kind k, List v) : Heap(k), items(std::move(v)) {}
    List items;
    // A tuple's hash, computed once: its elements cannot change, and a tuple reached from
    // many keys is not walked again for each.
    std::atomic<std::uint64_t> hash{0};
};

struct SetHeap : Heap {
    explicit SetHeap(Set s) : Heap(Kind::set), set(std::move(s)) {}
    Set set;
};

struct DictHeap : Heap {
    explicit DictHeap(Dict d) : Heap(Kind::dict), dict(std::move(d)) {}
    Dict dict;
};

struct ArrayHeap : Heap {
    explicit ArrayHeap(Array a) : Heap(Kind::array), array(std::move(a)) {}
    Array array;
};

struct ObjectHeap : Heap {  // path and object
    ObjectHeap(Kind k, std::shared_ptr<Object> o) : Heap(k), object(std::move(o)) {}
    std::shared_ptr<Object> object;
};

}  // namespace kitrel::kitrel::detail

namespace kitrel::kitrel {

// Access to Value's storage for the library's own code (serialiser, display, deep copy).
struct ValueAccess {
    static detail::Heap* heap(const Value& v) noexcept { return v.on_heap() ? v.w_.heap : nullptr; }
    static std::uint32_t refs(const Value& v) noexcept {
        auto* h = heap(v);
        return h ? h->refs.load(std::memory_order_relaxed) : 0;
    }
    // Raw slots of a dict's entries, removed ones included.
    static const Dict::Entry* entries(const Dict& d) noexcept { return d.entries_.data(); }
    static std::size_t entry_slots(const Dict& d) noexcept { return d.entries_.size(); }
    // The text head + tail, made from both parts where it is returned: a text assembled in a
    // buffer just written would make Value(std::string_view) wait for those stores.
    static Value joined_text(std::string_view head, std::string_view tail);
};

}  // namespace kitrel::kitrel
