#pragma once
// kitrel::Value: the dynamically typed value every operation of the library takes and gives.
//
// Kinds and how they are held
// - none, boolean, integer (64-bit), real (double), text (UTF-8), bytes and tuple are
//   immutable; copying a Value copies them or shares an immutable buffer.
// - list, set, dict, array, path and object are held by reference: copying the Value shares
//   the container, so a change through one holder is seen by all of them. deep_copy() makes
//   an independent copy that keeps the internal sharing (and cycles) of the original.
// - A TDict is a dict whose storage carries the tdict flag (Dict::is_tdict()); it has kind
//   dict, compares, hashes, displays and iterates exactly like a dict. is_plain_dict() is
//   true only without the flag. The TDict class of the library is a handle on such a dict.
// - Shared storage is reference counted and freed with its last holder. A cycle (a list
//   that holds itself) keeps itself alive: empty one of its containers when done with it.
// - Path and the library's objects (Printer, Timer, Wrapper) derive from kitrel::Object
//   (object.hpp). A Value made from an Object reports kind path when Object::is_path() is
//   true, kind object otherwise; both are held by reference.
//
// Equality follows numbers by value across boolean, integer and real (1 == 1.0 == true),
// containers element by element (a list never equals a tuple), dicts by their pairs in any
// order, sets by their members, objects by Object::equals (identity unless overridden;
// paths by location). hash() is consistent with ==; lists, sets, dicts, arrays and tuples
// holding one of them are unhashable (TypeError).
//
// Construction reads like the literals:
//   Value n;                      // none
//   Value b = true, i = 42, r = 1.5, s = "text";
//   Value l = {1, "a", 2.5};      // a list (brace init with values makes a list, so write
//                                 // Value v = other, never Value v{other})
//   Value d = {{"a", 1}, {"b", {{"c", 2}}}};  // pairs with text keys make a dict
//   Value p = Value::list({{"a", 1}, {"b", 2}});  // a list of two lists
//   Value t = Value::tuple({1, 2});
//   Value k = Value::dict({{1, "one"}, {"b", Value{1, 2}}});  // keys of any kind
//   Value e = Value::set({1, 2, 3});
//   Value y = Value::bytes("\x00\x01");
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kitrel::kitrel {

// Deepest nesting of containers that any walk over a value (display, ==, ordering, hashing,
// deep copy, saving and loading) goes through; deeper values and comparisons that run
// around a cycle end with RecursionError (ValueError for object files) instead of
// exhausting the stack.
inline constexpr std::size_t MAX_NESTING = 1000;

enum class Kind : std::uint8_t {
    none,
    boolean,
    integer,
    real,
    text,
    bytes,
    list,
    tuple,
    set,
    dict,
    path,
    array,
    object,
};

class Value;
class Dict;
class Set;
class Array;
class Object;
class DeepCopyMemo;

using List = std::vector<Value>;   // storage of a list (shared) and of a tuple (immutable)

// Marks a byte string at construction: Value(Bytes{"\x01\x02"}).
struct Bytes {
    std::string data;
};

namespace detail {
struct Heap;  // reference-counted storage of the shared kinds
}

// Types a Value reads into (Value::get<T>() and the implicit reads of Value::Item): bool,
// integer and floating types (characters excluded), std::string.
template <class T>
concept detail_readable =
    std::is_same_v<T, bool> || std::is_same_v<T, std::string> || std::is_floating_point_v<T> ||
    (std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, signed char> &&
     !std::is_same_v<T, unsigned char> && !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
     !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>);

class Value {
public:
    // --- construction -------------------------------------------------------------------
    Value() noexcept { set_word(Kind::none); w_.i = 0; }
    Value(std::nullptr_t) noexcept : Value() {}
    Value(bool b) noexcept { set_word(Kind::boolean); w_.i = b ? 1 : 0; }
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char> &&
                 !std::is_same_v<I, char8_t> && (std::is_signed_v<I> || sizeof(I) < sizeof(std::int64_t)))
    Value(I i) noexcept {
        set_word(Kind::integer);
        w_.i = static_cast<std::int64_t>(i);
    }
    // Unsigned 64-bit numbers are exact up to INT64_MAX; larger ones are a ValueError rather
    // than a negative number.
    template <class U>
        requires(std::is_integral_v<U> && std::is_unsigned_v<U> && !std::is_same_v<U, bool> &&
                 sizeof(U) >= sizeof(std::int64_t))
    Value(U u) {
        if (u > static_cast<U>(INT64_MAX)) out_of_range(static_cast<unsigned long long>(u));
        set_word(Kind::integer);
        w_.i = static_cast<std::int64_t>(u);
    }
    Value(double d) noexcept { set_word(Kind::real); w_.d = d; }
    Value(float d) noexcept : Value(static_cast<double>(d)) {}
    Value(const char* text);
    Value(std::string_view text);
    Value(const std::string& text) : Value(std::string_view(text)) {}
    // Takes over the characters of a text longer than the inline capacity instead of
    // copying them (Value v = "id-" + std::to_string(n) allocates once).
    Value(std::string&& text);
    Value(Bytes bytes);
    // A list, or a dict when every element is a pair written in the literal, {"key", value}
    // with a text key: Value cfg = {{"db", {{"port", 5432}}}, {"name", "x"}} is a dict of a
    // dict. Value::list({...}) is always a list (of pairs too), Value::dict({...}) a dict.
    Value(std::initializer_list<Value> elements);
    class Item;
    Value(const Item& item);  // the value at the place (KeyError / IndexError when missing)
    // Containers taking over their storage. Explicit, so that Value{Dict{}} is the dict
    // itself rather than a list holding it.
    explicit Value(List elements);
    explicit Value(Dict dict);
    explicit Value(Set set);
    explicit Value(Array array);
    explicit Value(std::shared_ptr<Object> object);  // kind path or object
    // A list from a vector and a dict from a map (in the map's order), of anything a Value
    // can be made from: Value v = std::vector<int>{1, 2}; Value d = std::map<std::string, int>{...};
    // (A List, std::vector<Value>, stays explicit above, so Value{List{}} is the list itself.)
    template <class T>
        requires(!std::is_same_v<T, Value> && std::is_constructible_v<Value, const T&>)
    Value(const std::vector<T>& elements) : Value(List{}) {
        List& out = as_list();
        out.reserve(elements.size());
        for (const T& e : elements) out.emplace_back(e);
    }
    template <class K, class V, class C, class A>
        requires(std::is_constructible_v<Value, const K&> && std::is_constructible_v<Value, const V&>)
    Value(const std::map<K, V, C, A>& pairs) : Value(dict()) {
        for (const auto& [k, v] : pairs) set_pair(Value(k), Value(v));
    }

    static Value list(std::initializer_list<Value> elements = {});
    static Value list(List elements);
    static Value tuple(std::initializer_list<Value> elements = {});
    static Value tuple(List elements);
    static Value set(std::initializer_list<Value> members = {});
    static Value dict(std::initializer_list<std::pair<Value, Value>> pairs = {});
    static Value tdict(std::initializer_list<std::pair<Value, Value>> pairs = {});
    static Value bytes(std::string_view data);
    static Value array(std::vector<double> data, std::vector<std::size_t> shape = {});

    Value(const Value& other) noexcept;
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other) noexcept;
    Value& operator=(Value&& other) noexcept;
    ~Value();

    // --- kind ----------------------------------------------------------------------------
    Kind kind() const noexcept { return w_.tag; }
    // Python-like name of the kind: NoneType, bool, int, float, str, bytes, list, tuple, set,
    // dict, Path, ndarray, or the object's type_name().
    std::string type_name() const;
    bool is_none() const noexcept { return w_.tag == Kind::none; }
    bool is_bool() const noexcept { return w_.tag == Kind::boolean; }
    bool is_int() const noexcept { return w_.tag == Kind::integer; }
    bool is_real() const noexcept { return w_.tag == Kind::real; }
    bool is_number() const noexcept {
        return w_.tag == Kind::boolean || w_.tag == Kind::integer || w_.tag == Kind::real;
    }
    bool is_text() const noexcept { return w_.tag == Kind::text; }
    bool is_bytes() const noexcept { return w_.tag == Kind::bytes; }
    bool is_list() const noexcept { return w_.tag == Kind::list; }
    bool is_tuple() const noexcept { return w_.tag == Kind::tuple; }
    bool is_set() const noexcept { return w_.tag == Kind::set; }
    bool is_dict() const noexcept { return w_.tag == Kind::dict; }   // TDict included
    bool is_plain_dict() const noexcept;                             // TDict excluded
    bool is_tdict() const noexcept;
    bool is_path() const noexcept { return w_.tag == Kind::path; }
    bool is_array() const noexcept { return w_.tag == Kind::array; }
    bool is_object() const noexcept { return w_.tag == Kind::object; }
    bool is_shared() const noexcept;  // held by reference (list, set, dict, array, path, object)

    // --- access (TypeError on the wrong kind) --------------------------------------------
    bool as_bool() const;              // boolean only
    std::int64_t as_int() const;       // boolean or integer
    double as_real() const;            // any number
    // A view into the value's own characters, valid while the value lives. Called on a
    // temporary (d.at("name").as_text()), they give the characters as an owning text instead,
    // as short texts live inside the temporary itself.
    std::string_view as_text() const&;
    std::string_view as_bytes() const&;
    std::string as_text() && { return std::string(std::as_const(*this).as_text()); }
    std::string as_bytes() && { return std::string(std::as_const(*this).as_bytes()); }
    List& as_list() const;             // the shared list itself
    const List& as_tuple() const;
    const List& elements() const;      // elements of a list or a tuple
    Set& as_set() const;
    Dict& as_dict() const;             // plain dict or TDict
    Array& as_array() const;
    std::shared_ptr<Object> as_object() const;  // path or object
    template <class T>
    std::shared_ptr<T> object_as() const {  // nullptr when not a T
        return std::dynamic_pointer_cast<T>(is_path() || is_object() ? as_object() : nullptr);
    }

    // Typed read, as nlohmann::json's get<T>(): bool from a truth value; an integer type
    // from a truth value or an integer (ValueError when it does not fit the type); double
    // or float from any number; std::string from a text. TypeError on another kind:
    // v.get<std::int64_t>(), v.get<std::string>().
    template <class T>
        requires(detail_readable<T>)
    T get() const;

    // Truth value: false for none, false, zero, empty text/bytes/list/tuple/set/dict.
    bool truth() const;

    // --- container conveniences ---------------------------------------------------------
    // Reads give copies (cheap: shared kinds are shared), never references into a
    // container, so no later insertion can leave them dangling.
    std::size_t size() const;  // len(): text (code points), bytes, list, tuple, set, dict, array
    // Element of a list or tuple; negative indexes count from the end. IndexError outside.
    Value at(std::int64_t index) const;
    Value at(int index) const { return at(static_cast<std::int64_t>(index)); }
    // Value under a key of a dict; KeyError when missing.
    Value at(const Value& key) const;
    // Value under a key of a dict, or fallback when missing (nothing is inserted).
    Value get(const Value& key, Value fallback = Value()) const;
    // The place under a key of a dict or an index of a list (negative from the end). Reading
    // it is at() (KeyError / IndexError; a read never inserts); assigning to it stores:
    //   d["new"] = d["old"];   d["a"]["b"] = 1;   d["tags"].append(2);   d["x"]->size();
    Item operator[](const Value& key_or_index) const;
    // Stores value under key in a dict (inserting) or at an index of a list.
    void set_item(const Value& key_or_index, Value value) const;
    bool contains(const Value& x) const;  // dict key, set member, list/tuple element, substring
    void append(Value element) const;     // list only (changes the shared list)

    // Iteration: elements of a list or tuple, members of a set, keys of a dict (in order).
    class const_iterator;
    const_iterator begin() const;
    const_iterator end() const;
    // The pairs of a dict: for (auto& [key, value] : d.pairs()). The range holds the dict,
    // so that a dict made in the loop's head lives through the loop. TypeError for other kinds.
    class Pairs;
    Pairs pairs() const;
    Pairs items() const;  // the same range, by the name of Python and nlohmann::json

    // --- semantics ----------------------------------------------------------------------
    friend bool operator==(const Value& a, const Value& b);
    // Ordering as sorting needs it: numbers by value, texts by code point, bytes, tuples and
    // lists element by element. TypeError for kinds that cannot be ordered against each other.
    friend bool operator<(const Value& a, const Value& b);
    std::size_t hash() const;  // TypeError "unhashable type: 'list'" for unhashable kinds
    bool hashable() const noexcept;

    std::string str() const;   // display text
    std::string repr() const;  // quoted form: texts in single quotes, paths as kitrel.Path(...)

    Value deep_copy() const;
    Value deep_copy(DeepCopyMemo& memo) const;

    // True when both hold the same scalar or share the same storage (a NaN is never
    // identical); cheaper than ==.
    bool identical(const Value& o) const noexcept {
        return same_bytes(o) && !(w_.tag == Kind::real && w_.d != w_.d);
    }

    // Address of the shared storage (list, set, dict, array, path, object), else nullptr.
    const void* identity() const noexcept;

    // Kind of the removed entries that Dict and Set keep until they compact; never visible
    // through their iterators.
    static constexpr Kind deleted_tag = static_cast<Kind>(0xff);

    // Appends the display text / quoted form to out (faster than building temporaries).
    void write_str(std::string& out) const;
    void write_repr(std::string& out) const;

private:
    friend struct detail::Heap;
    friend class Dict;
    friend class Set;
    friend struct ValueAccess;
    static constexpr std::uint8_t not_inline = 0xff;
    [[noreturn]] static void out_of_range(unsigned long long u);
    [[noreturn]] static void does_not_fit(std::int64_t i, const char* type);
    void set_pair(Value key, Value value);  // dict only
    static constexpr std::size_t inline_capacity = 14;

    // Every byte is defined (padding and unused inline characters are zero), so two Values
    // with the same bytes are the same value: equality and lookups use that as a fast path.
    void set_word(Kind k) noexcept {
        std::memset(static_cast<void*>(this), 0, sizeof(Value));
        w_.tag = k;
        w_.len = not_inline;
    }
    void swap_bytes(Value& other) noexcept;
    bool same_bytes(const Value& o) const noexcept { return std::memcmp(this, &o, sizeof(Value)) == 0; }
    bool on_heap() const noexcept;
    std::size_t text_hash() const noexcept;  // text or bytes
    void release() noexcept;
    void retain() const noexcept;

    // Texts and byte strings of up to 14 bytes live inline (s_); everything else in a word
    // (w_): the number, or the reference-counted storage of the shared kinds.
    struct Small {
        Kind tag;
        std::uint8_t len;
        char chars[inline_capacity];
    };
    struct Word {
        Kind tag;
        std::uint8_t len;  // not_inline
        std::uint8_t pad[6];
        union {
            std::int64_t i;
            double d;
            detail::Heap* heap;
        };
    };
    union {
        Small s_;
        Word w_;
    };
};

static_assert(sizeof(Value) == 16, "Value is meant to stay two words");

template <class T>
    requires(detail_readable<T>)
T Value::get() const {
    if constexpr (std::is_same_v<T, bool>) {
        return as_bool();
    } else if constexpr (std::is_same_v<T, std::string>) {
        return std::string(as_text());
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(as_real());
    } else {
        const std::int64_t i = as_int();
        if (!std::in_range<T>(i)) does_not_fit(i, std::is_signed_v<T> ? "signed integer" : "unsigned integer");
        return static_cast<T>(i);
    }
}

// Copying, moving and destroying are inline: they run for every element of every container
// operation, and only storage on the heap needs the reference count.
inline bool Value::on_heap() const noexcept {
    switch (w_.tag) {
        case Kind::text:
        case Kind::bytes: return w_.len == not_inline;
        case Kind::list:
        case Kind::tuple:
        case Kind::set:
        case Kind::dict:
        case Kind::path:
        case Kind::array:
        case Kind::object: return true;
        default: return false;
    }
}

inline Value::Value(const Value& other) noexcept {
    std::memcpy(static_cast<void*>(this), &other, sizeof(Value));
    if (on_heap()) retain();
}

inline Value::Value(Value&& other) noexcept {
    std::memcpy(static_cast<void*>(this), &other, sizeof(Value));
    other.set_word(Kind::none);
    other.w_.i = 0;
}

inline Value::~Value() {
    if (on_heap()) release();
}

std::ostream& operator<<(std::ostream& os, const Value& v);  // display text

// A place in a container, from Value::operator[]. It holds the container and the key, not a
// reference into the container's storage. Reading it (converting it to a Value or, as
// nlohmann::json's proxies, to a bool, a number or a std::string, or calling any of the
// value's members on it) reads the container at that moment; assigning to it stores.
//   std::int64_t port = cfg["db"]["port"];  std::string name = cfg["name"];
class Value::Item {
public:
    Item(const Item&) = default;
    Value get() const { return container_.at(key_); }
    template <class T>
        requires(detail_readable<T>)
    T get() const { return get().get<T>(); }
    template <class T>
        requires(detail_readable<T>)
    operator T() const { return get().get<T>(); }
    Value operator*() const { return get(); }
    // d["x"]->size(): members of the value read from the place.
    struct Arrow {
        Value held;
        const Value* operator->() const noexcept { return &held; }
    };
    Arrow operator->() const { return {get()}; }

    // The value is taken (copied) before the container changes: d["new"] = d[3] is safe.
    Item& operator=(Value value) {
        container_.set_item(key_, std::move(value));
        return *this;
    }
    Item& operator=(const Item& other) { return *this = other.get(); }
    Item operator[](const Value& key_or_index) const { return get()[key_or_index]; }

    // What the value offers, read from the place.
    Kind kind() const { return get().kind(); }
    std::string type_name() const { return get().type_name(); }
    bool is_none() const { return get().is_none(); }
    bool is_bool() const { return get().is_bool(); }
    bool is_int() const { return get().is_int(); }
    bool is_real() const { return get().is_real(); }
    bool is_number() const { return get().is_number(); }
    bool is_text() const { return get().is_text(); }
    bool is_bytes() const { return get().is_bytes(); }
    bool is_list() const { return get().is_list(); }
    bool is_tuple() const { return get().is_tuple(); }
    bool is_set() const { return get().is_set(); }
    bool is_dict() const { return get().is_dict(); }
    bool is_plain_dict() const { return get().is_plain_dict(); }
    bool is_tdict() const { return get().is_tdict(); }
    bool is_path() const { return get().is_path(); }
    bool is_array() const { return get().is_array(); }
    bool is_object() const { return get().is_object(); }
    bool is_shared() const { return get().is_shared(); }
    bool as_bool() const { return get().as_bool(); }
    std::int64_t as_int() const { return get().as_int(); }
    double as_real() const { return get().as_real(); }
    std::string as_text() const { return get().as_text(); }    // owning: the read is a temporary
    std::string as_bytes() const { return get().as_bytes(); }
    // The shared containers themselves, which the container at the place keeps alive.
    List& as_list() const { return get().as_list(); }
    Set& as_set() const { return get().as_set(); }
    Dict& as_dict() const { return get().as_dict(); }
    Array& as_array() const { return get().as_array(); }
    std::shared_ptr<Object> as_object() const { return get().as_object(); }
    template <class T>
    std::shared_ptr<T> object_as() const { return get().template object_as<T>(); }
    bool truth() const { return get().truth(); }
    std::size_t size() const { return get().size(); }
    Value at(std::int64_t index) const { return get().at(index); }
    Value at(int index) const { return get().at(index); }
    Value at(const Value& key) const { return get().at(key); }
    Value get(const Value& key, Value fallback = Value()) const { return get().get(key, std::move(fallback)); }
    void set_item(const Value& key_or_index, Value value) const { get().set_item(key_or_index, std::move(value)); }
    bool contains(const Value& x) const { return get().contains(x); }
    void append(Value element) const { get().append(std::move(element)); }
    Pairs pairs() const;
    Pairs items() const;
    std::size_t hash() const { return get().hash(); }
    bool hashable() const { return get().hashable(); }
    std::string str() const { return get().str(); }
    std::string repr() const { return get().repr(); }
    Value deep_copy() const { return get().deep_copy(); }
    const void* identity() const { return get().identity(); }

    friend bool operator==(const Item& a, const Item& b) { return a.get() == b.get(); }
    template <class T>
        requires(!std::is_same_v<T, Item> && std::is_constructible_v<Value, const T&>)
    friend bool operator==(const Item& a, const T& b) {
        return a.get() == Value(b);
    }
    friend bool operator<(const Item& a, const Item& b) { return a.get() < b.get(); }
    template <class T>
        requires(!std::is_same_v<T, Item> && std::is_constructible_v<Value, const T&>)
    friend bool operator<(const Item& a, const T& b) {
        return a.get() < Value(b);
    }
    template <class T>
        requires(!std::is_same_v<T, Item> && std::is_constructible_v<Value, const T&>)
    friend bool operator<(const T& a, const Item& b) {
        return Value(a) < b.get();
    }
    friend std::ostream& operator<<(std::ostream& os, const Item& item) { return os << item.get(); }

private:
    friend class Value;
    Item(Value container, Value key) : container_(std::move(container)), key_(std::move(key)) {}
    Value container_;
    Value key_;
};

inline Value::Value(const Item& item) : Value(item.get()) {}

// Insertion-ordered map from hashable values to values. Writing an existing key keeps its
// place; equal keys (1, 1.0, true) are one key.
class Dict {
public:
    struct Entry {
        Value key;
        Value value;
    };
    Dict() = default;
    Dict(std::initializer_list<std::pair<Value, Value>> pairs);

    std::size_t size() const noexcept { return live_; }
    bool empty() const noexcept { return live_ == 0; }
    bool contains(const Value& key) const { return find(key) != nullptr; }
    // Pointers and references into a Dict, like those into a std::vector, stay valid until
    // the next insertion or removal; Value's own accessors hand out copies instead.
    Value* find(const Value& key);              // nullptr when missing
    const Value* find(const Value& key) const;
    const Value& at(const Value& key) const;    // KeyError when missing
    void set(const Value& key, Value value);    // keeps the place of an existing key
    // set() for each pair in order, taking the keys and values out of pairs; faster for
    // many pairs, as it makes room once and looks keys up ahead of storing them.
    void set_all(std::span<Entry> pairs);
    bool erase(const Value& key);               // false when missing
    Value pop(const Value& key);                // KeyError when missing
    void clear();
    std::vector<Value> keys() const;
    std::vector<Value> values() const;

    bool is_tdict() const noexcept { return tdict_; }
    void set_tdict(bool on) noexcept { tdict_ = on; }

    // Iteration over the live entries in insertion order.
    class iterator;
    class const_iterator;
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

    void reserve(std::size_t n);

private:
    friend class Value;
    friend struct ValueAccess;
    std::size_t probe(const Value& key, std::size_t h) const;
    void rebuild(std::size_t capacity);
    // The count and the entries first: together they are what a walk reads of the header.
    std::size_t live_ = 0;
    std::vector<Entry> entries_;        // tombstones have key.kind() == deleted
    std::vector<std::uint64_t> index_;  // open addressing: hash tag << 32 | (entry + 1), 0 = empty
    bool tdict_ = false;
};

// Set of hashable values; members are visited in insertion order.
class Set {
public:
    Set() = default;
    Set(std::initializer_list<Value> members);

    std::size_t size() const noexcept { return live_; }
    bool empty() const noexcept { return live_ == 0; }
    bool contains(const Value& member) const;
    bool add(const Value& member);      // false when already a member
    bool discard(const Value& member);  // false when not a member
    void clear();
    void reserve(std::size_t n);

    class const_iterator;
    const_iterator begin() const;
    const_iterator end() const;

private:
    friend class Value;
    friend struct ValueAccess;
    std::size_t probe(const Value& key, std::size_t h) const;
    void rebuild(std::size_t capacity);
    std::vector<Value> members_;  // tombstones have kind() == deleted
    std::vector<std::uint64_t> index_;  // as in Dict
    std::size_t live_ = 0;
};

// Numeric array: row-major doubles with a shape (one dimension when shape is empty at
// construction). Equality as a Value: same shape and every element equal.
class Array {
public:
    Array() = default;
    Array(std::vector<double> data, std::vector<std::size_t> shape = {});
    const std::vector<std::size_t>& shape() const noexcept { return shape_; }
    std::vector<double>& data() noexcept { return data_; }
    const std::vector<double>& data() const noexcept { return data_; }
    std::size_t size() const noexcept { return data_.size(); }

private:
    std::vector<double> data_;
    std::vector<std::size_t> shape_;
};

// ---- iterators -----------------------------------------------------------------------------

class Dict::iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = Entry*;
    using reference = Entry&;
    iterator() = default;
    iterator(Entry* p, Entry* end) : p_(p), end_(end) { skip(); }
    Entry& operator*() const { return *p_; }
    Entry* operator->() const { return p_; }
    iterator& operator++() { ++p_; skip(); return *this; }
    iterator operator++(int) { auto t = *this; ++*this; return t; }
    bool operator==(const iterator& o) const { return p_ == o.p_; }

private:
    void skip() { while (p_ != end_ && p_->key.kind() == Value::deleted_tag) ++p_; }
    Entry* p_ = nullptr;
    Entry* end_ = nullptr;
};

class Dict::const_iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;
    const_iterator() = default;
    const_iterator(const Entry* p, const Entry* end) : p_(p), end_(end) { skip(); }
    const Entry& operator*() const { return *p_; }
    const Entry* operator->() const { return p_; }
    const_iterator& operator++() { ++p_; skip(); return *this; }
    const_iterator operator++(int) { auto t = *this; ++*this; return t; }
    bool operator==(const const_iterator& o) const { return p_ == o.p_; }

private:
    void skip() { while (p_ != end_ && p_->key.kind() == Value::deleted_tag) ++p_; }
    const Entry* p_ = nullptr;
    const Entry* end_ = nullptr;
};

inline Dict::iterator Dict::begin() { return {entries_.data(), entries_.data() + entries_.size()}; }
inline Dict::iterator Dict::end() {
    auto* e = entries_.data() + entries_.size();
    return {e, e};
}
inline Dict::const_iterator Dict::begin() const {
    return {entries_.data(), entries_.data() + entries_.size()};
}
inline Dict::const_iterator Dict::end() const {
    auto* e = entries_.data() + entries_.size();
    return {e, e};
}

class Set::const_iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = const Value*;
    using reference = const Value&;
    const_iterator() = default;
    const_iterator(const Value* p, const Value* end) : p_(p), end_(end) { skip(); }
    const Value& operator*() const { return *p_; }
    const Value* operator->() const { return p_; }
    const_iterator& operator++() { ++p_; skip(); return *this; }
    const_iterator operator++(int) { auto t = *this; ++*this; return t; }
    bool operator==(const const_iterator& o) const { return p_ == o.p_; }

private:
    void skip() { while (p_ != end_ && p_->kind() == Value::deleted_tag) ++p_; }
    const Value* p_ = nullptr;
    const Value* end_ = nullptr;
};

inline Set::const_iterator Set::begin() const {
    return {members_.data(), members_.data() + members_.size()};
}
inline Set::const_iterator Set::end() const {
    auto* e = members_.data() + members_.size();
    return {e, e};
}

class Value::Pairs {
public:
    Dict::iterator begin() const { return dict_.as_dict().begin(); }
    Dict::iterator end() const { return dict_.as_dict().end(); }
    std::size_t size() const { return dict_.as_dict().size(); }

private:
    friend class Value;
    explicit Pairs(Value dict) : dict_(std::move(dict)) {}
    Value dict_;
};

inline Value::Pairs Value::items() const { return pairs(); }
inline Value::Pairs Value::Item::pairs() const { return get().pairs(); }
inline Value::Pairs Value::Item::items() const { return get().pairs(); }

// Iterates the elements of a list or tuple, the members of a set or the keys of a dict.
// Other kinds give TypeError "'int' object is not iterable" from begin().
class Value::const_iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = const Value*;
    using reference = const Value&;
    const_iterator() = default;
    const_iterator(const Value* p, const Value* end, std::size_t stride)
        : p_(p), end_(end), stride_(stride) { skip(); }
    const Value& operator*() const { return *p_; }
    const Value* operator->() const { return p_; }
    const_iterator& operator++() { advance(); skip(); return *this; }
    const_iterator operator++(int) { auto t = *this; ++*this; return t; }
    bool operator==(const const_iterator& o) const { return p_ == o.p_; }

private:
    void advance() {
        p_ = reinterpret_cast<const Value*>(reinterpret_cast<const char*>(p_) + stride_);
    }
    void skip() { while (p_ != end_ && p_->kind() == Value::deleted_tag) advance(); }
    const Value* p_ = nullptr;
    const Value* end_ = nullptr;
    std::size_t stride_ = sizeof(Value);
};

// Iteration over the value at a place: for (const Value& e : d["list"]). The container at
// the place holds what is iterated.
inline Value::const_iterator begin(const Value::Item& item) { return item.get().begin(); }
inline Value::const_iterator end(const Value::Item& item) { return item.get().end(); }

}  // namespace kitrel::kitrel

template <>
struct std::hash<kitrel::kitrel::Value> {
    std::size_t operator()(const kitrel::kitrel::Value& v) const { return v.hash(); }
};

#if __has_include(<format>)
#include <format>
template <>
struct std::formatter<kitrel::kitrel::Value> : std::formatter<std::string_view> {
    auto format(const kitrel::kitrel::Value& v, std::format_context& ctx) const {
        return std::formatter<std::string_view>::format(v.str(), ctx);
    }
};
#endif
