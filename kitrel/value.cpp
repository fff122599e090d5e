// Value: construction, storage, access, equality, ordering, hashing and deep copy.
#include "kitrel/value.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>

#include "kitrel/errors.hpp"
#include "kitrel/heap.hpp"
#include "kitrel/object.hpp"
#include "kitrel/walk.hpp"

namespace kitrel::kitrel {

namespace detail {

namespace {

// The concrete struct is picked from the kind stored in the header, so that kind must match what
// was allocated. Text and bytes share TextHeap, list and tuple share ListHeap, and the default
// branch takes paths and objects.
void destroy_now(Heap* h) noexcept {
    switch (h->kind) {
        case Kind::text:
        case Kind::bytes: delete static_cast<TextHeap*>(h); break;
        case Kind::list:
        case Kind::tuple: delete static_cast<ListHeap*>(h); break;
        case Kind::set: delete static_cast<SetHeap*>(h); break;
        case Kind::dict: delete static_cast<DictHeap*>(h); break;
        case Kind::array: delete static_cast<ArrayHeap*>(h); break;
        default: delete static_cast<ObjectHeap*>(h); break;
    }
}

// Deleting a container releases its elements, which can call destroy again. In a list nested 100
// deep the first 64 calls nest, the next container is queued instead of entered, and the stack
// unwinds before the rest is freed.
constexpr unsigned destroy_levels = 64;  // nested destructions before storage waits its turn
// Counts the destroy calls now active on this thread. Being per thread, the counter and the queue
// need no lock, and queued storage is freed by the thread that dropped it.
thread_local unsigned destroying = 0;
thread_local std::vector<Heap*> waiting;

}  // namespace

void Heap::destroy(Heap* h) noexcept {
    // Text and bytes hold no further values, so deleting them cannot nest any deeper and they skip
    // the queue.
    if (destroying >= destroy_levels && h->kind != Kind::text && h->kind != Kind::bytes) {
        try {
            waiting.push_back(h);
            return;
        } catch (...) {
            // No memory for the list: free it here, deeper on the stack.
        }
    }
    ++destroying;
    destroy_now(h);
    // Only the outermost call drains the queue. Nested calls see a count of 2 or more and leave it
    // alone; if they drained it too, the depth limit would no longer hold.
    if (destroying == 1) {
        while (!waiting.empty()) {
            Heap* next = waiting.back();
            waiting.pop_back();
            // The count is still 1 here, so storage released by this delete gets the same nesting
            // allowance again and may add more to the queue. The loop therefore tests for empty on
            // each round.
            destroy_now(next);
        }
    }
    --destroying;
}

}  // namespace detail

namespace {

using detail::Heap;

// An unchecked cast: the caller must already know that the value's kind uses H. For text and bytes
// it must also know that the data is not held inline, as there is no heap pointer then.
template <class H>
H& as(const Value& v) {
    return *static_cast<H*>(ValueAccess::heap(v));
}

[[noreturn]] void wrong_kind(const Value& v, const char* wanted) {
    throw TypeError(std::string("expected ") + wanted + ", got '" + v.type_name() + "'");
}

// Spreads the bits of a real's hash (integers hash to themselves; the tables' index mixes
// every hash with the process's seed).
std::size_t mix(std::size_t h) {
    // The shift-xor steps can be undone and the multiplier is odd, so with a 64-bit size_t two
    // different inputs keep different results.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

// The integer a real equals exactly, when there is one within 64 bits.
bool exact_int(double d, std::int64_t& out) {
    // The lower bound, -2^63, is itself a valid integer, while 2^63 is one too large, hence >= on
    // one side and < on the other. Writing the test as a negation also rejects NaN, for which both
    // comparisons are false. Casting an out-of-range double would be undefined.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
    auto i = static_cast<std::int64_t>(d);
    // Casting back exposes a lost fraction: 2.5 becomes 2, then 2.0, which differs. Negative zero
    // passes and gives 0.
    if (static_cast<double>(i) != d) return false;
    out = i;
    return true;
}

bool numbers_equal(const Value& a, const Value& b) {
    // A mixed pair is compared as integers, since turning the integer into a double could round
    // it. 9007199254740993 against 9007199254740992.0 is unequal here, though as doubles both
    // would be 9007199254740992. Booleans count as integers, so true equals 1 and 1.0.
    if (a.is_real() || b.is_real()) {
        if (a.is_real() && b.is_real()) return a.as_real() == b.as_real();
        const Value& r = a.is_real() ? a : b;
        const Value& i = a.is_real() ? b : a;
        std::int64_t x;
        return exact_int(r.as_real(), x) && x == i.as_int();
    }
    return a.as_int() == b.as_int();
}

// Number ordering without losing precision on large integers.
bool numbers_less(const Value& a, const Value& b) {
    if (!a.is_real() && !b.is_real()) return a.as_int() < b.as_int();
    // A long double with a 64-bit mantissa, as on x86, holds both each 64-bit integer and each
    // double exactly. A NaN on either side makes the result false.
    long double x = a.is_real() ? static_cast<long double>(a.as_real()) : a.as_int();
    long double y = b.is_real() ? static_cast<long double>(b.as_real()) : b.as_int();
    return x < y;
}

// Asks for the header of a container a walk will reach soon: containers made at different
// times lie apart in memory, and a walk over a long list would wait for each one in turn.
inline void request_header(const Value& v) noexcept {
    // The listed kinds keep their contents behind a heap pointer. Others may hold their data
    // inline, where reading a pointer would give meaningless bits. The prefetch is a hint and does
    // not change any result.
    switch (v.kind()) {
        case Kind::list:
        case Kind::tuple:
        case Kind::set:
        case Kind::dict: __builtin_prefetch(ValueAccess::heap(v)); break;
        default: break;
    }
}
constexpr std::size_t request_distance = 8;  // elements ahead, found best by measuring

// Asks for the memory between the storage of two dicts that follow each other in a list,
// when the second lies shortly after the first. A dict's values are mostly allocated next
// to its own storage (before it when it was made from a literal, after it when copied), so
// this stretch holds the parts of a record that the walk is about to read, which it would
// otherwise wait for one after another: the processor's own prefetching does not follow a
// walk that reads a record's storage and then goes back to its values. Lists of lists are
// left to the processor (there this only added work: 1,000,000 [i, i + 1] compared 30%
// slower), as are dicts that lie apart or out of order.
constexpr std::size_t stretch_limit = 4096;
// Inline in the loop: a call holding only prefetches would be dropped by the compiler.
[[gnu::always_inline]] inline void request_stretch(const Value& first, const Value& second) noexcept {
    if (first.kind() != Kind::dict || second.kind() != Kind::dict) return;
    const auto a = reinterpret_cast<std::uintptr_t>(ValueAccess::heap(first));
    const auto b = reinterpret_cast<std::uintptr_t>(ValueAccess::heap(second));
    if (b <= a || b - a > stretch_limit) return;
    for (std::uintptr_t p = a + 64; p < b; p += 64) __builtin_prefetch(reinterpret_cast<const void*>(p));
}

// Members of a container are compared by identity first, as a value is equal to itself.
bool same_or_equal(const Value& a, const Value& b) {
    return a.identical(b) || a == b;
}

}  // namespace

// ---- storage ---------------------------------------------------------------------------

void Value::retain() const noexcept {
    // Relaxed order is enough because the new holder copies from a value that already holds the
    // storage, so the count cannot reach zero meanwhile.
    if (on_heap()) w_.heap->refs.fetch_add(1, std::memory_order_relaxed);
}

void Value::release() noexcept {
    if (on_heap()) {
        Heap* h = w_.heap;
        // fetch_sub returns the count from before, so 1 means this was the last holder. The
        // acquire-release order makes writes by threads that let go earlier visible before the
        // storage is destroyed.
        if (h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Heap::destroy(h);
    }
    // Turning the value into none means that a second release finds nothing on the heap and does
    // not lower the count again.
    set_word(Kind::none);
    w_.i = 0;
}

// The new value is taken before the old one is released: the old storage may be what holds
// it (node = node["next"], or a move from inside the value being replaced).
Value& Value::operator=(const Value& other) noexcept {
    // After the swap, taken holds the old contents and lets go of them when it leaves scope.
    // Assigning a value to itself works the same way, as the extra reference keeps the storage
    // alive throughout.
    Value taken(other);
    swap_bytes(taken);
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    Value taken(std::move(other));
    swap_bytes(taken);
    return *this;
}

void Value::swap_bytes(Value& other) noexcept {
    // The bytes trade places without touching reference counts: each reference only changes its
    // owner, so the totals stay right. This relies on a Value holding no pointer into itself.
    alignas(Value) unsigned char tmp[sizeof(Value)];
    std::memcpy(tmp, static_cast<const void*>(this), sizeof(Value));
    std::memcpy(static_cast<void*>(this), &other, sizeof(Value));
    std::memcpy(static_cast<void*>(&other), tmp, sizeof(Value));
}

void Value::out_of_range(unsigned long long u) {
    throw ValueError("integer " + std::to_string(u) + " is beyond the range of 64-bit integers");
}

void Value::does_not_fit(std::int64_t i, const char* type) {
    throw ValueError("integer " + std::to_string(i) + " does not fit the " + type + " type asked for");
}

// Throws TypeError unless this is a dict. The pair goes into the shared storage, so other values
// that hold the same dict see it too.
void Value::set_pair(Value key, Value value) { as_dict().set(key, std::move(value)); }

namespace {
// Copies a text of up to 14 bytes with a few fixed-size moves instead of a call to memcpy:
// a short text is made for every key stored in every table. The two moves of a size range
// overlap in the middle, and neither reads outside the text.
inline void copy_short(char* out, const char* in, std::size_t n) noexcept {
    if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, in, 8);
        std::memcpy(&tail, in + n - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, in, 4);
        std::memcpy(&tail, in + n - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + n - 4, &tail, 4);
    } else if (n > 0) {
        out[0] = in[0];
        out[n / 2] = in[n / 2];
        out[n - 1] = in[n - 1];
    }
}
}  // namespace

Value::Value(std::string_view text) {
    if (text.size() <= inline_capacity) {
        std::memset(static_cast<void*>(this), 0, sizeof(Value));
        s_.tag = Kind::text;
        s_.len = static_cast<std::uint8_t>(text.size());
        copy_short(s_.chars, text.data(), text.size());
        return;
    }
    set_word(Kind::text);
    w_.heap = new detail::TextHeap(Kind::text, text);
}

// The pointer must not be null, and the text ends at the first zero byte. Data with embedded zeros
// has to come in as a string_view.
Value::Value(const char* text) : Value(std::string_view(text)) {}

Value::Value(std::string&& text) : Value(std::string_view()) {
    // A buffer far larger than its text is copied, so that the value holds no unused room.
    if (text.size() <= inline_capacity || text.capacity() > 2 * text.size()) {
        *this = Value(std::string_view(text));
        return;
    }
    auto* heap = new detail::TextHeap(Kind::text, std::move(text));
    set_word(Kind::text);
    w_.heap = heap;
}

Value ValueAccess::joined_text(std::string_view head, std::string_view tail) {
    Value joined;  // returned in place: one object for both paths
    const std::size_t n = head.size() + tail.size();
    if (n <= Value::inline_capacity) {
        // none is all zero beyond its tag and length, as a short text's unused bytes must be
        joined.s_.tag = Kind::text;
        joined.s_.len = static_cast<std::uint8_t>(n);
        copy_short(joined.s_.chars, head.data(), head.size());
        copy_short(joined.s_.chars + head.size(), tail.data(), tail.size());
    } else {
        std::string text;
        text.reserve(n);
        text.append(head).append(tail);
        joined = Value(std::move(text));
    }
    return joined;
}

Value::Value(Bytes bytes) : Value(std::string_view(bytes.data)) {
    // The data was built as text, so the kind is still wrong in two places: in the heap header, if
    // there is one, and in the value's own tag. Short data has only the tag to change.
    if (on_heap()) w_.heap->kind = Kind::bytes;
    w_.tag = Kind::bytes;
}

namespace {
// A pair written in a brace literal: a list from {"key", value}, held by the literal alone
// (one that was moved in after it changed is checked again).
bool literal_pair(const Value& v) {
    if (!v.is_list() || !ValueAccess::heap(v)->literal_pair || ValueAccess::refs(v) != 1) return false;
    const List& kv = v.as_list();
    return kv.size() == 2 && kv[0].is_text();
}
}  // namespace

// A brace literal of pairs with text keys is a dict, as in the JSON libraries; any other is a
// list. Containers made from literals take their header before their elements, so that the
// two lie in the order a walk reads them.
Value::Value(std::initializer_list<Value> elements) {
    if (elements.size() != 0 && std::all_of(elements.begin(), elements.end(), literal_pair)) {
        set_word(Kind::none);
        *this = Value(Dict{});
        Dict& d = as<detail::DictHeap>(*this).dict;
        d.reserve(elements.size());
        for (const Value& pair : elements) {
            const List& kv = as<detail::ListHeap>(pair).items;
            d.set(kv[0], kv[1]);
        }
        return;
    }
    set_word(Kind::list);
    w_.heap = new detail::ListHeap(Kind::list, List{});
    as<detail::ListHeap>(*this).items.assign(elements.begin(), elements.end());
    w_.heap->literal_pair = elements.size() == 2 && elements.begin()->is_text();
}

Value::Value(List elements) {
    set_word(Kind::list);
    w_.heap = new detail::ListHeap(Kind::list, std::move(elements));
}

Value::Value(std::shared_ptr<Object> object) {
    // A null pointer becomes none, so a value of kind path or object has a real object behind it
    // and later calls need no null check.
    if (!object) {
        set_word(Kind::none);
        w_.i = 0;
        return;
    }
    // The kind is read before the object is moved into the heap storage, after which the local
    // pointer is empty.
    Kind k = object->is_path() ? Kind::path : Kind::object;
    set_word(k);
    w_.heap = new detail::ObjectHeap(k, std::move(object));
}

Value::Value(Dict dict) {
    set_word(Kind::dict);
    w_.heap = new detail::DictHeap(std::move(dict));
}

Value::Value(Set set) {
    set_word(Kind::set);
    w_.heap = new detail::SetHeap(std::move(set));
}

Value::Value(Array array) {
    set_word(Kind::array);
    w_.heap = new detail::ArrayHeap(std::move(array));
}

Value Value::list(std::initializer_list<Value> elements) { return Value(List(elements.begin(), elements.end())); }
Value Value::list(List elements) { return Value(std::move(elements)); }

Value Value::tuple(std::initializer_list<Value> elements) {
    // As for list literals, the header is allocated first and the elements are assigned
    // afterwards.
    Value v = tuple(List{});
    as<detail::ListHeap>(v).items.assign(elements.begin(), elements.end());
    return v;
}
Value Value::tuple(List elements) {
    Value v;
    v.set_word(Kind::tuple);
    v.w_.heap = new detail::ListHeap(Kind::tuple, std::move(elements));
    return v;
}

Value Value::set(std::initializer_list<Value> members) { return Value(Set(members)); }
Value Value::dict(std::initializer_list<std::pair<Value, Value>> pairs) {
    // The header is allocated before the entries here too; tdict instead builds its Dict first, so
    // that the flag can be set before it is moved in.
    Value v{Dict{}};
    Dict& d = as<detail::DictHeap>(v).dict;
    d.reserve(pairs.size());
    for (const auto& [key, value] : pairs) d.set(key, value);
    return v;
}
Value Value::tdict(std::initializer_list<std::pair<Value, Value>> pairs) {
    Dict d(pairs);
    d.set_tdict(true);
    return Value(std::move(d));
}
Value Value::bytes(std::string_view data) { return Value(Bytes{std::string(data)}); }
Value Value::array(std::vector<double> data, std::vector<std::size_t> shape) {
    return Value(Array(std::move(data), std::move(shape)));
}

// ---- kind and access -------------------------------------------------------------------

std::string Value::type_name() const {
    // These names end up in error messages, with paths and objects supplying their own. A dict's
    // name depends on the flag held in its storage.
    switch (kind()) {
        case Kind::none: return "NoneType";
        case Kind::boolean: return "bool";
        case Kind::integer: return "int";
        case Kind::real: return "float";
        case Kind::text: return "str";
        case Kind::bytes: return "bytes";
        case Kind::list: return "list";
        case Kind::tuple: return "tuple";
        case Kind::set: return "set";
        case Kind::dict: return is_tdict() ? "TDict" : "dict";
        case Kind::array: return "ndarray";
        case Kind::path:
        case Kind::object: return as<detail::ObjectHeap>(*this).object->type_name();
    }
    return "?";
}

// The kind test has to come first, because the cast behind it is unchecked.
bool Value::is_plain_dict() const noexcept { return is_dict() && !as<detail::DictHeap>(*this).dict.is_tdict(); }
bool Value::is_tdict() const noexcept { return is_dict() && as<detail::DictHeap>(*this).dict.is_tdict(); }

// This answers by kind, not by how many holders the storage has. Tuples, texts and bytes may also
// share heap storage but give false; their accessors hand out read-only views.
bool Value::is_shared() const noexcept {
    switch (kind()) {
        case Kind::list:
        case Kind::set:
        case Kind::dict:
        case Kind::path:
        case Kind::array:
        case Kind::object: return true;
        default: return false;
    }
}

bool Value::as_bool() const {
    if (!is_bool()) wrong_kind(*this, "bool");
    return w_.i != 0;
}

// Booleans pass as 0 or 1, but a real is refused even when it is whole, as 2.0 is.
std::int64_t Value::as_int() const {
    if (!is_int() && !is_bool()) wrong_kind(*this, "int");
    return w_.i;
}

double Value::as_real() const {
    if (is_real()) return w_.d;
    // Integers beyond 2^53 may be rounded here, which is why numbers_equal avoids this route for
    // mixed pairs.
    if (is_int() || is_bool()) return static_cast<double>(w_.i);
    wrong_kind(*this, "a number");
}

std::string_view Value::as_text() const& {
    if (!is_text()) wrong_kind(*this, "str");
    if (s_.len != not_inline) return {s_.chars, s_.len};
    return as<detail::TextHeap>(*this).data;
}

std::string_view Value::as_bytes() const& {
    if (!is_bytes()) wrong_kind(*this, "bytes");
    if (s_.len != not_inline) return {s_.chars, s_.len};
    return as<detail::TextHeap>(*this).data;
}

// The const covers the handle, not the contents: the list returned can be changed, and the change
// shows through each value that holds this storage. as_set, as_dict and as_array work the same
// way, while as_tuple gives a const list.
List& Value::as_list() const {
    if (!is_list()) wrong_kind(*this, "list");
    return as<detail::ListHeap>(*this).items;
}

const List& Value::as_tuple() const {
    if (!is_tuple()) wrong_kind(*this, "tuple");
    return as<detail::ListHeap>(*this).items;
}

const List& Value::elements() const {
    if (!is_list() && !is_tuple()) wrong_kind(*this, "list or tuple");
    return as<detail::ListHeap>(*this).items;
}

Set& Value::as_set() const {
    if (!is_set()) wrong_kind(*this, "set");
    return as<detail::SetHeap>(*this).set;
}

Dict& Value::as_dict() const {
    if (!is_dict()) wrong_kind(*this, "dict");
    return as<detail::DictHeap>(*this).dict;
}

Array& Value::as_array() const {
    if (!is_array()) wrong_kind(*this, "ndarray");
    return as<detail::ArrayHeap>(*this).array;
}

// Accepts paths as well as objects. The pointer returned shares ownership, so the object outlives
// this Value if the caller keeps it.
std::shared_ptr<Object> Value::as_object() const {
    if (!is_path() && !is_object()) wrong_kind(*this, "object");
    return as<detail::ObjectHeap>(*this).object;
}

// Two values built from the same shared_ptr have separate ObjectHeaps, so objects are identified
// by the address of the object itself. Null marks a value without identity, including a long text
// on the heap; deep_copy uses that to recognise plain elements.
const void* Value::identity() const noexcept {
    switch (kind()) {
        case Kind::path:
        case Kind::object: return as<detail::ObjectHeap>(*this).object.get();
        case Kind::list:
        case Kind::tuple:
        case Kind::set:
        case Kind::dict:
        case Kind::array: return w_.heap;
        default: return nullptr;
    }
}

bool Value::truth() const {
    switch (kind()) {
        case Kind::none: return false;
        case Kind::boolean:
        case Kind::integer: return w_.i != 0;
        // NaN compares unequal to zero and so counts as true.
        case Kind::real: return w_.d != 0.0;
        case Kind::text:
        case Kind::bytes:
        case Kind::list:
        case Kind::tuple:
        case Kind::set:
        case Kind::dict: return size() != 0;
        case Kind::array: {
            // As a numeric array: one element decides; several are ambiguous.
            const auto& a = as_array();
            if (a.size() == 1) return a.data()[0] != 0.0;
            if (a.size() == 0) return false;
            throw ValueError(
                "The truth value of an array with more than one element is ambiguous. "
                "Use a.any() or a.all()");
        }
        case Kind::path:
        case Kind::object: return as<detail::ObjectHeap>(*this).object->truth();
    }
    return true;
}

// ---- container conveniences -----------------------------------------------------------------

std::size_t Value::size() const {
    switch (kind()) {
        case Kind::text: {
            auto s = as_text();
            return static_cast<std::size_t>(std::count_if(
                s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
        }
        case Kind::bytes: return as_bytes().size();
        case Kind::list:
        case Kind::tuple: return elements().size();
        case Kind::set: return as_set().size();
        case Kind::dict: return as_dict().size();
        case Kind::array: return as_array().shape().empty() ? 0 : as_array().shape()[0];
        default: throw TypeError("object of type '" + type_name() + "' has no len()");
    }
}

namespace {
std::size_t checked_index(const List& items, std::int64_t index, const char* what) {
    auto n = static_cast<std::int64_t>(items.size());
    // Negative indices count from the end. With 3 elements, -1 becomes 2, while -4 becomes -1 and
    // is refused by the next test. Adding a size to a negative number cannot overflow.
    if (index < 0) index += n;
    if (index < 0 || index >= n) throw IndexError(std::string(what) + " index out of range");
    return static_cast<std::size_t>(index);
}
}  // namespace

Value Value::at(std::int64_t index) const {
    if (is_dict()) return as_dict().at(Value(index));
    const List& v = elements();
    return v[checked_index(v, index, is_list() ? "list" : "tuple")];
}

Value Value::at(const Value& key) const {
    // A boolean key selects element 0 or 1. Kinds other than list and tuple fall through to
    // as_dict, which throws TypeError if this is not a dict.
    if ((is_list() || is_tuple()) && (key.is_int() || key.is_bool())) return at(key.as_int());
    if (is_list() || is_tuple())
        throw TypeError(type_name() + " indices must be integers, not " + key.type_name());
    return as_dict().at(key);
}

Value Value::get(const Value& key, Value fallback) const {
    // Only a missing key yields the fallback; a value that is not a dict still throws TypeError.
    const Value* found = as_dict().find(key);
    return found ? *found : fallback;
}

Value::Item Value::operator[](const Value& key_or_index) const {
    if (!is_dict() && !is_list() && !is_tuple())
        throw TypeError("'" + type_name() + "' object is not subscriptable");
    // A key that can never be used fails here already, as d[[1]] does.
    if (is_dict() && !key_or_index.hashable()) (void)key_or_index.hash();
    if (!is_dict() && !key_or_index.is_int() && !key_or_index.is_bool())
        throw TypeError(type_name() + " indices must be integers, not " + key_or_index.type_name());
    // The checks so far cover the kinds of container and key. Whether the key is present or the
    // index in range has not been looked at yet.
    return Item(*this, key_or_index);
}

void Value::set_item(const Value& key_or_index, Value value) const {
    if (is_list()) {
        if (!key_or_index.is_int() && !key_or_index.is_bool())
            throw TypeError("list indices must be integers, not " + key_or_index.type_name());
        List& v = as_list();
        // The index is checked before the list is touched, so a failed assignment leaves it as it
        // was. Assignment does not extend the list: index n for a list of n elements throws.
        v[checked_index(v, key_or_index.as_int(), "list assignment")] = std::move(value);
        return;
    }
    if (is_tuple()) throw TypeError("'tuple' object does not support item assignment");
    as_dict().set(key_or_index, std::move(value));
}

Value::Pairs Value::pairs() const {
    (void)as_dict();  // TypeError for other kinds, here rather than in the loop
    return Pairs(*this);
}

bool Value::contains(const Value& x) const {
    switch (kind()) {
        case Kind::dict: return as_dict().contains(x);
        case Kind::set: return as_set().contains(x);
        case Kind::list:
        case Kind::tuple:
            return std::any_of(elements().begin(), elements().end(),
                               [&](const Value& e) { return same_or_equal(e, x); });
        case Kind::text:
            if (!x.is_text()) throw TypeError("'in <string>' requires string as left operand, not " + x.type_name());
            return as_text().find(x.as_text()) != std::string_view::npos;
        case Kind::bytes:
            if (!x.is_bytes()) throw TypeError("a bytes-like object is required, not '" + x.type_name() + "'");
            return as_bytes().find(x.as_bytes()) != std::string_view::npos;
        default: throw TypeError("argument of type '" + type_name() + "' is not iterable");
    }
}

// Growing the list may move its elements, which invalidates iterators and references taken
// earlier; begin() hands out plain pointers.
void Value::append(Value element) const { as_list().push_back(std::move(element)); }

Value::const_iterator Value::begin() const {
    switch (kind()) {
        case Kind::list:
        case Kind::tuple: {
            const List& v = elements();
            return {v.data(), v.data() + v.size(), sizeof(Value)};
        }
        case Kind::set: {
            const Set& s = as_set();
            return {s.members_.data(), s.members_.data() + s.members_.size(), sizeof(Value)};
        }
        case Kind::dict: {
            // The key is an entry's first member; an empty dict has no entries at all.
            const Dict& d = as_dict();
            const auto* b = d.entries_.data();
            const auto* e = b + d.entries_.size();
            return {reinterpret_cast<const Value*>(b), reinterpret_cast<const Value*>(e), sizeof(Dict::Entry)};
        }
        default: throw TypeError("'" + type_name() + "' object is not iterable");
    }
}

Value::const_iterator Value::end() const {
    switch (kind()) {
        case Kind::list:
        case Kind::tuple: {
            const List& v = elements();
            return {v.data() + v.size(), v.data() + v.size(), sizeof(Value)};
        }
        case Kind::set: {
            const Set& s = as_set();
            auto* e = s.members_.data() + s.members_.size();
            return {e, e, sizeof(Value)};
        }
        case Kind::dict: {
            const Dict& d = as_dict();
            auto* e = reinterpret_cast<const Value*>(d.entries_.data() + d.entries_.size());
            return {e, e, sizeof(Dict::Entry)};
        }
        default: throw TypeError("'" + type_name() + "' object is not iterable");
    }
}

// ---- equality, ordering, hashing ---------------------------------------------------------

namespace {

// Declared ahead because members_equal calls both functions and they call it back for nested
// containers.
bool lists_equal(const List& x, const List& y);
bool dicts_equal(const Dict& x, const Dict& y);

constexpr const char* comparing = "in comparison";

// Pairs of containers found equal during the outermost comparison running on this thread.
// Only containers held more than once can meet again as a pair, and remembering those
// bounds a comparison by the sizes of the two values (a list holding the level below twice,
// a thousand levels deep, would otherwise be compared 2^1000 times over).
struct PairHash {
    std::size_t operator()(const std::pair<const void*, const void*>& p) const noexcept {
        return std::hash<const void*>{}(p.first) * 0x9e3779b97f4a7c15ULL ^ std::hash<const void*>{}(p.second);
    }
};
using EqualPairs = std::unordered_set<std::pair<const void*, const void*>, PairHash>;
thread_local EqualPairs equal_pairs;
thread_local std::size_t compare_depth = 0;

// A comparison of containers, entered through operator== (the walk below it recurses
// without it): the outermost one forgets the pairs when it ends, as their storage may be
// freed and reused afterwards.
class CompareScope {
public:
    CompareScope() noexcept { ++compare_depth; }
    ~CompareScope() {
        if (--compare_depth == 0 && !equal_pairs.empty()) EqualPairs().swap(equal_pairs);  // frees the table
    }
    CompareScope(const CompareScope&) = delete;
    CompareScope& operator=(const CompareScope&) = delete;
};

inline bool containers_equal(const Value& a, const Value& b) {
    if (a.kind() == Kind::dict) return dicts_equal(as<detail::DictHeap>(a).dict, as<detail::DictHeap>(b).dict);
    return lists_equal(as<detail::ListHeap>(a).items, as<detail::ListHeap>(b).items);
}

// Two lists, tuples or dicts of one kind, each held more than once.
[[gnu::noinline]] bool remembered_equal(const Value& a, const Value& b) {
    const std::pair<const void*, const void*> pair(a.identity(), b.identity());
    if (equal_pairs.contains(pair)) return true;
    if (!containers_equal(a, b)) return false;
    equal_pairs.insert(pair);
    return true;
}

// Members of two containers: identical ones are equal at once, and lists and dicts are
// compared here rather than through operator== again.
inline bool members_equal(const Value& a, const Value& b) {
    if (a.identical(b)) return true;
    if (a.kind() == b.kind()) {
        switch (a.kind()) {
            case Kind::list:
            case Kind::tuple:
            case Kind::dict:
                if (ValueAccess::refs(a) > 1 && ValueAccess::refs(b) > 1) return remembered_equal(a, b);
                return containers_equal(a, b);
            default: break;
        }
    }
    return a == b;
}

// The elements of two lists of n elements, pair by pair; Records also asks for the
// stretches between dicts (request_stretch), in a loop of its own so that other lists run
// without its checks.
template <bool Records>
[[gnu::always_inline]] inline bool elements_equal(const List& x, const List& y, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (i + request_distance < n) {
            request_header(x[i + request_distance]);
            request_header(y[i + request_distance]);
        }
        if (Records && i + 2 < n) {
            request_stretch(x[i + 1], x[i + 2]);
            request_stretch(y[i + 1], y[i + 2]);
        }
        if (!members_equal(x[i], y[i])) return false;
    }
    return true;
}

bool lists_equal(const List& x, const List& y) {
    const std::size_t n = x.size();
    if (n != y.size()) return false;
    detail::WalkLevel level(comparing);
    if (n > 2 && x[1].kind() == Kind::dict) return elements_equal<true>(x, y, n);
    return elements_equal<false>(x, y, n);
}

bool dicts_equal(const Dict& x, const Dict& y) {
    const std::size_t n = x.size();
    // With equal sizes it is enough that each key of x is found in y with an equal value. Keys
    // within a dict are distinct, so y has no room for an extra one.
    if (n != y.size()) return false;
    detail::WalkLevel level(comparing);
    // A slot count equal to the size means no gaps, so the entry arrays can be indexed directly.
    if (ValueAccess::entry_slots(x) == n && ValueAccess::entry_slots(y) == n) {
        // No removed entries: pairs in the same order (the usual case) are matched side by
        // side, and from the first key that differs on by lookups.
        const Dict::Entry* p = ValueAccess::entries(x);
        const Dict::Entry* q = ValueAccess::entries(y);
        std::size_t i = 0;
        for (; i < n && p[i].key.identical(q[i].key); ++i) {
            if (!members_equal(p[i].value, q[i].value)) return false;
        }
        // i carries on from the first mismatch. Comparing keys a, b, c with a, c, b matches a side
        // by side, then looks up b and c in y.
        for (; i < n; ++i) {
            const Value* other = y.find(p[i].key);
            if (!other || !members_equal(p[i].value, *other)) return false;
        }
        return true;
    }
    // With removed entries, iterators are used in place of raw slots. yi moves one step per pair
    // of x and serves only as a guess: if its key is not the identical one, the lookup decides.
    auto yi = y.begin();
    for (const auto& e : x) {
        const Value* other;
        if (yi != y.end() && yi->key.identical(e.key)) other = &yi->value;
        else other = y.find(e.key);
        if (yi != y.end()) ++yi;
        if (!other || !members_equal(e.value, *other)) return false;
    }
    return true;
}

}  // namespace

// Values holding the same storage are identical (the same bytes), so the containers below
// hold different storage.
bool operator==(const Value& a, const Value& b) {
    if (a.identical(b)) return true;
    if (a.is_number() && b.is_number()) return numbers_equal(a, b);
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Kind::none: return true;
        case Kind::text: return a.as_text() == b.as_text();
        case Kind::bytes: return a.as_bytes() == b.as_bytes();
        case Kind::list:
        case Kind::tuple:
        case Kind::dict: {
            CompareScope scope;
            return members_equal(a, b);
        }
        case Kind::set: {
            const Set& x = a.as_set();
            const Set& y = b.as_set();
            if (x.size() != y.size()) return false;
            detail::WalkLevel level(comparing);
            CompareScope scope;
            for (const Value& m : x)
                if (!y.contains(m)) return false;
            return true;
        }
        case Kind::array: {
            const Array& x = a.as_array();
            const Array& y = b.as_array();
            return x.shape() == y.shape() && x.data() == y.data();
        }
        case Kind::path:
        case Kind::object: {
            auto x = a.as_object();
            auto y = b.as_object();
            return x == y || x->equals(*y);
        }
        default: return false;
    }
}

bool operator<(const Value& a, const Value& b) {
    if (a.is_number() && b.is_number()) return numbers_less(a, b);
    if (a.kind() == b.kind()) {
        switch (a.kind()) {
            case Kind::text: return a.as_text() < b.as_text();
            case Kind::bytes: return a.as_bytes() < b.as_bytes();
            case Kind::list:
            case Kind::tuple: {
                const List& x = a.elements();
                const List& y = b.elements();
                detail::WalkLevel level(comparing);
                std::size_t n = std::min(x.size(), y.size());
                for (std::size_t i = 0; i < n; ++i)
                    if (!same_or_equal(x[i], y[i])) return x[i] < y[i];
                return x.size() < y.size();
            }
            default: break;
        }
    }
    throw TypeError("'<' not supported between instances of '" + a.type_name() + "' and '" +
                    b.type_name() + "'");
}

namespace {

// Hashes a tuple once and keeps the result (or that it cannot be hashed) with it.
std::uint8_t tuple_hash_state(const Value& t) {
    auto& heap = as<detail::ListHeap>(t);
    std::uint8_t state = heap.hash_state.load(std::memory_order_acquire);
    if (state != 0) return state;
    detail::WalkLevel level("while hashing a tuple");
    const List& items = heap.items;
    std::uint64_t h = 0x345678;
    bool holds_nan = false;
    for (const Value& e : items) {
        holds_nan = holds_nan || (e.is_real() && std::isnan(e.as_real()));
        // An inner tuple too deep to hash throws, and nothing is kept for this one.
        bool ok = e.is_tuple() ? tuple_hash_state(e) == Heap::hashable_state : e.hashable();
        if (!ok) {
            heap.hash_state.store(Heap::unhashable_state, std::memory_order_release);
            return Heap::unhashable_state;
        }
        h = detail::seeded_mix(h ^ e.hash());
    }
    // A NaN equals nothing, so a tuple holding one equals only itself: it hashes by its
    // storage, as CPython hashes a NaN, instead of all such tuples sharing one hash and one
    // probe chain. Tuples holding it compare equal through it and hash alike.
    if (holds_nan) h = detail::seeded_mix(reinterpret_cast<std::uintptr_t>(&heap));
    else h ^= items.size();
    heap.hash.store(h, std::memory_order_relaxed);
    heap.hash_state.store(Heap::hashable_state, std::memory_order_release);
    return Heap::hashable_state;
}

}  // namespace

bool Value::hashable() const noexcept {
    switch (kind()) {
        case Kind::list:
        case Kind::set:
        case Kind::dict:
        case Kind::array: return false;
        case Kind::tuple:
            try {
                // For a tuple this works out and keeps the hash, so a hash() call that follows a
                // true answer just reads it.
                return tuple_hash_state(*this) == Heap::hashable_state;
            } catch (...) {
                return false;  // nested too deeply to hash
            }
        default: return true;
    }
}

// Texts and byte strings of up to 14 bytes are always held inline with every byte defined,
// so their two words identify them and hash with two multiplications after mixing in the
// seed; longer ones hash their bytes with the keyed hash.
std::size_t Value::text_hash() const noexcept {
    // The keyed hash sees the bytes alone and not the kind, so long text and long bytes with the
    // same content agree here; hash() separates them afterwards.
    if (s_.len == not_inline) {
        const std::string& data = as<detail::TextHeap>(*this).data;
        return detail::keyed_hash(data.data(), data.size());
    }
    std::uint64_t w[2];
    static_assert(sizeof w == sizeof(Value));
    // Copying the whole value takes in the tag and length as well as the characters, so they all
    // affect the hash.
    std::memcpy(w, static_cast<const void*>(this), sizeof w);
    const std::uint64_t seed = detail::hash_seed();
    std::uint64_t h = (w[0] ^ seed) * 0x9e3779b97f4a7c15ULL;
    h ^= h >> 32;
    h = (h ^ w[1] ^ (seed >> 7)) * 0xff51afd7ed558ccdULL;
    h ^= h >> 29;
    h = (h ^ seed) * 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 32;
    return static_cast<std::size_t>(h);
}

std::size_t Value::hash() const {
    switch (kind()) {
        case Kind::none: return 0x9e3779b97f4a7c15ULL;
        case Kind::boolean:
        // Equal values must hash alike, so true and 1 share a hash, and the real case below
        // returns the integer's hash for 3.0.
        case Kind::integer: return static_cast<std::size_t>(w_.i);
        case Kind::real: {
            std::int64_t i;
            if (exact_int(w_.d, i)) return static_cast<std::size_t>(i);
            std::uint64_t bits;
            // Only reals with no exact 64-bit integer get here, so their bit pattern can be used
            // without disagreeing with an equal integer.
            std::memcpy(&bits, &w_.d, sizeof bits);
            return mix(bits);
        }
        case Kind::text: return text_hash();
        case Kind::bytes: return text_hash() ^ 0x5bd1e995;
        case Kind::tuple: {
            if (tuple_hash_state(*this) == Heap::hashable_state)
                return as<detail::ListHeap>(*this).hash.load(std::memory_order_relaxed);
            for (const Value& e : as_tuple()) (void)e.hash();  // names the unhashable kind inside
            throw TypeError("unhashable type: 'tuple'");
        }
        case Kind::path:
        case Kind::object: return as<detail::ObjectHeap>(*this).object->hash();
        default: throw TypeError("unhashable type: '" + type_name() + "'");
    }
}

// ---- deep copy ---------------------------------------------------------------------------

Value Value::deep_copy() const {
    // One memo serves the whole copy, so storage met twice in the original can become one shared
    // piece in the result.
    DeepCopyMemo memo;
    return deep_copy(memo);
}

Value Value::deep_copy(DeepCopyMemo& memo) const {
    switch (kind()) {
        case Kind::list:
        case Kind::tuple:
        case Kind::set:
        case Kind::dict:
        case Kind::array:
        case Kind::path:
        case Kind::object: break;
        default: return *this;
    }
    // A tuple of texts, numbers and other plain values copies to itself.
    const auto plain_tuple = [this] {
        return std::none_of(as_tuple().begin(), as_tuple().end(), [](const Value& e) { return e.identity(); });
    };
    // A small one is looked at again wherever it is reached: cheaper than the memo, whose
    // entries would also lie between the pieces of the copy and spread it in memory (a
    // copy of records holding shared small tuples compared three times slower).
    constexpr std::size_t small_tuple = 16;
    const bool large_tuple = kind() == Kind::tuple && as_tuple().size() > small_tuple;
    if (kind() == Kind::tuple && !large_tuple && plain_tuple()) return *this;
    const void* id = identity();
    // Storage held once can be reached only through its single holder, which is copied
    // once, so only storage held more than once needs the memo (and, inside the copy of a
    // shared tuple, all storage: see DeepCopyMemo::enter_shared_tuple).
    const bool shared = ValueAccess::refs(*this) > 1 || memo.in_shared_tuple();
    if (shared) {
        if (const Value* done = memo.find(id)) return *done;
    }
    // A large plain tuple is remembered when shared, so that one reached from many places is
    // looked at once.
    if (large_tuple && plain_tuple()) {
        if (shared) memo.remember(id, *this);
        return *this;
    }
    detail::WalkLevel level("while copying");
    switch (kind()) {
        case Kind::list: {
            Value copy{List{}};
            if (shared) memo.remember(id, copy);
            List& out = copy.as_list();
            const List& in = as_list();
            out.reserve(in.size());
            for (const Value& e : in) out.push_back(e.deep_copy(memo));
            return copy;
        }
        case Kind::tuple: {
            const List& in = as_tuple();
            List out;
            out.reserve(in.size());
            bool changed = false;
            struct Open {
                DeepCopyMemo& memo;
                bool on;
                ~Open() {
                    if (on) memo.leave_shared_tuple();
                }
            } open{memo, shared};
            if (shared) memo.enter_shared_tuple();
            for (const Value& e : in) {
                out.push_back(e.deep_copy(memo));
                changed = changed || out.back().identity() != e.identity();
            }
            if (shared) {
                // A cycle through this tuple may have copied it meanwhile.
                if (const Value* done = memo.find(id)) return *done;
            }
            Value copy = changed ? Value::tuple(std::move(out)) : *this;
            if (shared) memo.remember(id, copy);
            return copy;
        }
        case Kind::set: {
            Value copy{Set{}};
            if (shared) memo.remember(id, copy);
            Set& out = copy.as_set();
            out.reserve(as_set().size());
            for (const Value& m : as_set()) out.add(m.deep_copy(memo));
            return copy;
        }
        case Kind::dict: {
            const Dict& in = as_dict();
            Dict fresh;
            fresh.set_tdict(in.is_tdict());
            Value copy{std::move(fresh)};
            if (shared) memo.remember(id, copy);
            Dict& out = copy.as_dict();
            out.reserve(in.size());
            // Keys that copy to themselves (all but objects) keep their hashes, so the
            // copy takes over the original's index instead of inserting one by one.
            bool same_keys = in.live_ == in.entries_.size();
            for (const auto& e : in) {
                Value key = e.key.deep_copy(memo);
                if (same_keys && key.identical(e.key)) {
                    out.entries_.push_back({std::move(key), e.value.deep_copy(memo)});
                    continue;
                }
                if (same_keys) {  // fall back to inserting what was copied so far
                    std::vector<Dict::Entry> done = std::move(out.entries_);
                    out.entries_.clear();
                    for (auto& d : done) out.set(d.key, std::move(d.value));
                    same_keys = false;
                }
                out.set(key, e.value.deep_copy(memo));
            }
            if (same_keys) {
                out.index_ = in.index_;
                out.live_ = out.entries_.size();
            }
            return copy;
        }
        case Kind::array: {
            Value copy{Array(as_array())};
            if (shared) memo.remember(id, copy);
            return copy;
        }
        default: {
            // Objects remember themselves (they may be reached again through their state).
            if (const Value* done = memo.find(id)) return *done;
            return as<detail::ObjectHeap>(*this).object->deep_copy(memo);
        }
    }
}

// ---- Array -------------------------------------------------------------------------------

Array::Array(std::vector<double> data, std::vector<std::size_t> shape)
    : data_(std::move(data)), shape_(std::move(shape)) {
    // An empty shape means one dimension over all the data, so {} with 6 elements becomes {6} and
    // with none becomes {0}. The shape is thus not empty after construction.
    if (shape_.empty()) shape_.push_back(data_.size());
    std::size_t n = 1;
    // The product must equal the number of elements: {2, 3} fits 6 and {4, 2} does not. A wrapped
    // product could match by accident, so overflow is refused as it happens.
    for (auto s : shape_)
        if (__builtin_mul_overflow(n, s, &n)) throw ValueError("array shape too large");
    if (n != data_.size()) throw ValueError("cannot reshape array of size " + std::to_string(data_.size()));
}

}  // namespace kitrel::kitrel
