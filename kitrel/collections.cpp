// Collection and value helpers over Value.
#include "kitrel/collections.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "kitrel/collections_numbers.hpp"
#include "kitrel/errors.hpp"
#include "kitrel/heap.hpp"
#include "kitrel/walk.hpp"
#include "kitrel/object.hpp"
#include "kitrel/path.hpp"

namespace kitrel::kitrel {
namespace {

// Nested dictionaries deeper than this are refused instead of overflowing the stack; a
// dictionary that contains itself ends here too.
constexpr int kMaxDepth = 1000;

[[noreturn]] void too_deep() { throw RecursionError("maximum recursion depth exceeded"); }

[[noreturn]] void not_a_dict(const Value& d, const char* operation) {
    throw TypeError(std::string(operation) + "() expects a dictionary, got '" + d.type_name() + "'");
}

// Inline: merge_dict checks every element of its list.
const Dict& dict_arg(const Value& d, const char* operation) {
    if (!d.is_dict()) [[unlikely]] not_a_dict(d, operation);
    return static_cast<const detail::DictHeap*>(ValueAccess::heap(d))->dict;
}

std::size_t utf8_length(unsigned char lead) {
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
}

// Calls fn with each element of a sequence: list and tuple elements, set members, dictionary
// keys, the characters of a text, the byte values of a byte string, the elements (1-D) or
// rows of an array. TypeError for the other kinds.
template <class Fn>
void for_each_element(const Value& seq, Fn&& fn) {
    switch (seq.kind()) {
        case Kind::list:
        case Kind::tuple: {
            // Index-based: fn may append to the very list being walked.
            const List& items = seq.elements();
            for (std::size_t i = 0; i < items.size(); ++i) {
                Value e = items[i];
                fn(e);
            }
            return;
        }
        case Kind::set:
        case Kind::dict:
            for (const Value& e : seq) fn(e);
            return;
        case Kind::text: {
            std::string_view s = seq.as_text();
            for (std::size_t i = 0; i < s.size();) {
                std::size_t n = std::min(utf8_length(static_cast<unsigned char>(s[i])), s.size() - i);
                fn(Value(s.substr(i, n)));
                i += n;
            }
            return;
        }
        case Kind::bytes:
            for (char c : seq.as_bytes()) fn(Value(static_cast<int>(static_cast<unsigned char>(c))));
            return;
        case Kind::array: {
            const Array& a = seq.as_array();
            if (a.shape().size() <= 1) {
                for (double x : a.data()) fn(Value(x));
                return;
            }
            std::vector<std::size_t> row_shape(a.shape().begin() + 1, a.shape().end());
            std::size_t row = a.size() / std::max<std::size_t>(a.shape()[0], 1);
            for (std::size_t r = 0; r < a.shape()[0]; ++r) {
                auto first = a.data().begin() + static_cast<std::ptrdiff_t>(r * row);
                fn(Value::array(std::vector<double>(first, first + static_cast<std::ptrdiff_t>(row)), row_shape));
            }
            return;
        }
        default: throw TypeError("'" + seq.type_name() + "' object is not iterable");
    }
}

// Floor remainder of a number by 2, as a real (the sign of the divisor: -3 leaves 1).
double floor_mod2(const Value& i) {
    if (!i.is_number()) {
        throw TypeError("unsupported operand type(s) for %: '" + i.type_name() + "' and 'int'");
    }
    if (!i.is_real()) return static_cast<double>(i.as_int() & 1);
    double r = std::fmod(i.as_real(), 2.0);
    if (r != 0.0 && r < 0.0) r += 2.0;
    return r;
}

void unnest_into(const Dict& d, std::string_view sep, Dict& out, int depth) {
    if (depth > kMaxDepth) too_deep();
    for (const auto& [k, v] : d) {
        if (!v.is_plain_dict()) {
            out.set(k, v);
            continue;
        }
        // The inner dictionary is flattened on its own first, so that its repeated keys
        // settle before they are prefixed.
        Dict inner;
        unnest_into(v.as_dict(), sep, inner, depth + 1);
        std::string prefix;
        k.write_str(prefix);
        prefix += sep;
        std::string key;
        for (auto& [ik, iv] : inner) {
            key = prefix;
            ik.write_str(key);
            out.set(Value(key), std::move(iv));
        }
    }
}

// Number of pairs that flattening d stores, for reserving room.
std::size_t count_leaves(const Dict& d, int depth) {
    if (depth > kMaxDepth) too_deep();
    std::size_t n = 0;
    for (const auto& [k, v] : d) n += v.is_dict() && v.is_plain_dict() ? count_leaves(v.as_dict(), depth + 1) : 1;
    return n;
}

// Appends the display text of a key (a text key is itself).
void append_key(const Value& key, std::string& out) {
    if (key.is_text()) out += key.as_text();
    else key.write_str(out);
}

// Pairs waiting to be stored in a dictionary, stored together by Dict::set_all. The batch's
// entries are made once and reused, each pair made in its place (moving a value just made
// would wait for its stores); between batches every entry is none.
class PendingPairs {
public:
    explicit PendingPairs(Dict& out) : out_(out), pairs_(batch) {}
    void add(const Value& key, const Value& value) {
        Dict::Entry& entry = pairs_[size_];
        std::construct_at(&entry.key, key);  // over a none: nothing to release
        std::construct_at(&entry.value, value);
        if (++size_ == batch) flush();
    }
    // The key is the text head + tail.
    void add(std::string_view head, std::string_view tail, const Value& value) {
        Dict::Entry& entry = pairs_[size_];
        try {
            ::new (static_cast<void*>(&entry.key)) Value(ValueAccess::joined_text(head, tail));
        } catch (...) {
            std::construct_at(&entry.key);  // a text that could not be made leaves a none
            throw;
        }
        std::construct_at(&entry.value, value);
        if (++size_ == batch) flush();
    }
    void flush() {
        out_.set_all(std::span(pairs_.data(), size_));
        // set_all moves every pair out but the keys it already held.
        for (std::size_t i = 0; i < size_; ++i) {
            if (!pairs_[i].key.is_none()) pairs_[i].key = Value();
        }
        size_ = 0;
    }

private:
    static constexpr std::size_t batch = 256;
    Dict& out_;
    std::vector<Dict::Entry> pairs_;
    std::size_t size_ = 0;
};

// Adds every leaf of d to out under its full key (prefix holds the joined keys of the
// dictionaries above, depth 0 is the top, whose keys keep their kind).
void unnest_direct(const Dict& d, std::string_view sep, PendingPairs& out, std::string& prefix, std::size_t& emitted,
                   int depth) {
    if (depth > kMaxDepth) too_deep();
    const std::size_t mark = prefix.size();
    for (const auto& [k, v] : d) {
        if (v.is_dict() && v.is_plain_dict()) {
            append_key(k, prefix);
            prefix += sep;
            unnest_direct(v.as_dict(), sep, out, prefix, emitted, depth + 1);
            prefix.resize(mark);
            continue;
        }
        ++emitted;
        if (depth == 0) {
            out.add(k, v);
        } else if (k.is_text()) {
            out.add(prefix, k.as_text(), v);
        } else {
            k.write_str(prefix);
            out.add(prefix, {}, v);
            prefix.resize(mark);
        }
    }
}

void prettify_into(const Dict& d, int indent, std::string& out, int depth) {
    if (depth > kMaxDepth) too_deep();
    bool first = true;
    for (const auto& [k, v] : d) {
        if (!first) out += '\n';
        first = false;
        out.append(static_cast<std::size_t>(std::max(indent, 0)), ' ');
        k.write_str(out);
        if (v.is_plain_dict()) {
            out += ":\n";
            prettify_into(v.as_dict(), indent + 2, out, depth + 1);
        } else {
            out += ": ";
            v.write_str(out);
        }
    }
}

// Ascending order of keys for sorting: that of Value's operator<, extended to paths (by
// their components) also inside tuples. TypeError for keys that cannot be ordered.
bool sort_less(const Value& a, const Value& b) {
    if (a.is_path() && b.is_path()) return path_less(a, b);
    if (a.is_tuple() && b.is_tuple()) {
        const List& x = a.elements();
        const List& y = b.elements();
        std::size_t n = std::min(x.size(), y.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (!(x[i] == y[i])) return sort_less(x[i], y[i]);
        }
        return x.size() < y.size();
    }
    return a < b;
}

// The distinct keys of merge_dict's dictionaries, numbered in the order first seen (their
// slots), with the number of values each slot collects. Text keys, by far the most common, go
// through tables of their own with a fast hash (short texts, held inline, by their two words
// alone); other keys through a Dict. A key that equals nothing, not even itself (a real that
// is not a number), gets a new slot each time.
class KeySlots {
public:
    KeySlots()
        : seed_(detail::hash_seed()), shorts_(64), follower_(1, 0), first_follower_(1, 0), words_(1, Words{0, 0}) {}

    // The slots of the keys of a dictionary, in order, each counted once more: that of its
    // first key, then that of each key after the one before it.
    std::uint32_t add_first(const Value& key) {
        const std::uint32_t slot = add(key, first_follower_, first_previous_);
        first_previous_ = slot + 1;
        return slot;
    }
    std::uint32_t add_next(const Value& key, std::uint32_t previous) { return add(key, follower_, previous + 1); }

    std::size_t size() const noexcept { return keys_.size(); }
    const std::vector<Value>& keys() const noexcept { return keys_; }
    std::size_t count(std::uint32_t slot) const noexcept { return counts_[slot]; }

private:
    static constexpr std::uint32_t kNone = 0xffffffff;
    // A short text's bytes: equal texts, equal words. Compared word by word (std::array's ==
    // calls memcmp).
    struct Words {
        std::uint64_t w0;
        std::uint64_t w1;
        bool operator==(const Words& o) const noexcept { return ((w0 ^ o.w0) | (w1 ^ o.w1)) == 0; }
    };
    static_assert(sizeof(Words) == sizeof(Value));
    struct Cell {
        std::uint64_t hash = 0;
        std::uint32_t slot = kNone;
    };
    struct ShortCell {  // w.w0 == 0 is empty: a text's first word holds its kind, never 0
        Words w{0, 0};
        std::uint32_t slot = 0;
    };

    // Dictionaries that hold records list their keys in the same order: the key that
    // followed the previous one last time is tried before the hash table, and a first key as
    // the one that followed the previous dictionary's first key. followers[at] holds that
    // slot + 1 (0: none yet, as words_[0] matches no key: no text's words are zero).
    std::uint32_t add(const Value& key, std::vector<std::uint32_t>& followers, std::uint32_t at) {
        const std::uint32_t guess = followers[at];
        std::uint32_t slot;
        if (is_short_text(key) && words_[guess] == words_of(key)) {
            slot = guess - 1;
        } else {
            slot = find_or_add(key);
            followers[at] = slot + 1;
        }
        ++counts_[slot];
        return slot;
    }

    // A text held inline: its second byte is its length rather than the mark of a text
    // held elsewhere (0xff).
    static bool is_short_text(const Value& key) {
        unsigned char head[2];
        std::memcpy(head, static_cast<const void*>(&key), 2);
        return head[0] == static_cast<unsigned char>(Kind::text) && head[1] != 0xff;
    }
    static Words words_of(const Value& key) {
        Words w;
        std::memcpy(&w, static_cast<const void*>(&key), sizeof w);
        return w;
    }

    // A new slot for key (w: its words when it is a short text, else never matched).
    std::uint32_t new_slot(const Value& key, Words w = {0, 0}) {
        keys_.push_back(key);
        words_.push_back(w);
        counts_.push_back(0);
        follower_.push_back(0);
        first_follower_.push_back(0);
        return static_cast<std::uint32_t>(keys_.size() - 1);
    }

    // Both hashes start from the process's seed, so that keys chosen in advance do not
    // share a probe chain.
    std::uint64_t hash_words(const Words& w) const {
        std::uint64_t h = (w.w0 ^ seed_) * 0x9e3779b97f4a7c15ULL;
        h = (h ^ (h >> 32) ^ w.w1) * 0xff51afd7ed558ccdULL;
        return h ^ (h >> 32);
    }

    std::uint64_t hash_bytes(std::string_view s) const {
        std::uint64_t h = seed_ ^ s.size();
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            h = (h ^ w) * 0xff51afd7ed558ccdULL;
            h ^= h >> 32;
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, s.data() + i, s.size() - i);
        h = (h ^ tail) * 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 29;
        return h;
    }

    // Out of line: the loop that calls add() keeps its state in registers.
    [[gnu::noinline]] std::uint32_t find_or_add(const Value& key) {
        if (is_short_text(key)) return find_or_add_short(key, words_of(key));
        return key.is_text() ? find_or_add_long(key) : find_or_add_other(key);
    }

    std::uint32_t find_or_add_short(const Value& key, const Words& w) {
        std::size_t mask = shorts_.size() - 1;
        for (std::size_t at = hash_words(w) & mask;; at = (at + 1) & mask) {
            ShortCell& cell = shorts_[at];
            if (cell.w == w) return cell.slot;
            if (cell.w.w0 == 0) {
                cell = {w, new_slot(key, w)};
                const std::uint32_t slot = cell.slot;
                if (++short_count_ * 2 > shorts_.size()) grow_shorts();
                return slot;
            }
        }
    }

    std::uint32_t find_or_add_long(const Value& key) {
        std::string_view text = key.as_text();
        std::uint64_t h = hash_bytes(text);
        if ((long_count_ + 1) * 2 > table_.size()) grow();
        std::size_t mask = table_.size() - 1;
        for (std::size_t at = h & mask;; at = (at + 1) & mask) {
            Cell& cell = table_[at];
            if (cell.slot == kNone) {
                cell = {h, new_slot(key)};
                ++long_count_;
                return cell.slot;
            }
            if (cell.hash == h && keys_[cell.slot].as_text() == text) return cell.slot;
        }
    }

    std::uint32_t find_or_add_other(const Value& key) {
        if (const Value* found = others_.find(key)) return static_cast<std::uint32_t>(found->as_int());
        if (!(key == key)) return new_slot(key);
        const std::uint32_t slot = new_slot(key);
        others_.set(key, static_cast<std::int64_t>(slot));
        return slot;
    }

    void grow() {
        std::vector<Cell> bigger(std::max<std::size_t>(64, table_.size() * 2));
        std::size_t mask = bigger.size() - 1;
        for (const Cell& cell : table_) {
            if (cell.slot == kNone) continue;
            std::size_t at = cell.hash & mask;
            while (bigger[at].slot != kNone) at = (at + 1) & mask;
            bigger[at] = cell;
        }
        table_.swap(bigger);
    }

    void grow_shorts() {
        std::vector<ShortCell> bigger(shorts_.size() * 2);
        std::size_t mask = bigger.size() - 1;
        for (const ShortCell& cell : shorts_) {
            if (cell.w.w0 == 0) continue;
            std::size_t at = hash_words(cell.w) & mask;
            while (bigger[at].w.w0 != 0) at = (at + 1) & mask;
            bigger[at] = cell;
        }
        shorts_.swap(bigger);
    }

    std::uint64_t seed_;  // the process's hash seed, read once
    std::vector<ShortCell> shorts_;
    std::size_t short_count_ = 0;
    std::vector<Cell> table_;
    std::size_t long_count_ = 0;
    Dict others_;
    // Per slot: its key and how many values it collects.
    std::vector<Value> keys_;
    std::vector<std::size_t> counts_;
    // Per slot s, at s + 1: the slot + 1 of the key that followed it last time in a
    // dictionary, and of the first key of the dictionary after one that began with it (0:
    // none yet); its key's words when that is a short text (else zero). Entries 0: no key
    // (first_follower_[0] for the first dictionary).
    std::vector<std::uint32_t> follower_;
    std::vector<std::uint32_t> first_follower_;
    std::uint32_t first_previous_ = 0;  // slot + 1 of the previous dictionary's first key
    std::vector<Words> words_;
};

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
}

}  // namespace

bool equal(const Value& lst) {
    bool started = false;
    bool result = true;
    Value first;
    // for_each_element has no early exit; an exception-free flag keeps the walk cheap.
    if (lst.is_list() || lst.is_tuple()) {
        const List& items = lst.elements();
        for (std::size_t i = 1; i < items.size(); ++i) {
            if (!(items[i] == items[0])) return false;
        }
        return true;
    }
    for_each_element(lst, [&](const Value& e) {
        if (!result) return;
        if (!started) {
            first = e;
            started = true;
        } else if (!(e == first)) {
            result = false;
        }
    });
    return result;
}

bool equal_set(const std::vector<Value>& sequences) {
    std::vector<Value> sets;
    sets.reserve(sequences.size());
    for (const Value& seq : sequences) {
        Set members;
        for_each_element(seq, [&](const Value& e) { members.add(e); });
        sets.emplace_back(std::move(members));
    }
    return equal(Value(List(std::move(sets))));
}

bool equal_array(const Value& lst) {
    const Array* first = nullptr;
    bool result = true;
    for_each_element(lst, [&](const Value& e) {
        if (!e.is_array()) throw TypeError("equal_array() expects arrays, got '" + e.type_name() + "'");
        if (!result) return;
        const Array& a = e.as_array();
        if (!first) {
            first = &a;
            return;
        }
        if (a.shape() != first->shape()) {
            result = false;
            return;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!(a.data()[i] == first->data()[i])) {
                result = false;
                return;
            }
        }
    });
    return result;
}

bool iseven(const Value& i) { return floor_mod2(i) == 0.0; }

bool isodd(const Value& i) { return floor_mod2(i) == 1.0; }

Value reverse_dict(const Value& d) {
    const Dict& in = dict_arg(d, "reverse_dict");
    Dict out;
    out.reserve(in.size());
    for (const auto& [k, v] : in) out.set(v, k);
    return Value(std::move(out));
}

Value unnest_dict(const Value& d, std::string_view format) {
    const Dict& in = dict_arg(d, "unnest_dict");
    // Flattening straight into the result gives the same pairs as flattening each inner
    // dictionary on its own first, unless some key comes out twice; then redo it level by
    // level, so that repeated keys settle in the inner dictionaries before prefixing.
    std::size_t emitted = 0;
    Dict out;
    out.reserve(count_leaves(in, 0));
    std::string prefix;
    PendingPairs pending(out);
    unnest_direct(in, format, pending, prefix, emitted, 0);
    pending.flush();
    if (out.size() != emitted) {
        out.clear();
        unnest_into(in, format, out, 0);
    }
    return Value(std::move(out));
}

Value nest_dict(const Value& d, std::string_view format) {
    const Dict& in = dict_arg(d, "nest_dict");
    if (format.empty()) throw ValueError("empty separator");
    Value result = Value::dict();
    // The dictionaries walked for the previous key: levels[i + 1] is the value under parts[i]
    // of levels[i]. A key that begins with the same parts starts from there.
    std::vector<Value> levels{result};
    std::vector<std::string> parts;
    // Keys with the same parts as the previous one, up to their last part (walked, which
    // views the previous key's text and ends with the separator), go to the same dictionary:
    // their pairs wait in pending and are stored together, before any other key is walked.
    std::string_view walked;
    bool same_target_pending = false;
    Dict* target_of_pending = nullptr;
    std::vector<Dict::Entry> pending;
    auto flush = [&] {
        if (!pending.empty()) target_of_pending->set_all(pending);
        pending.clear();
    };
    for (const auto& [k, v] : in) {
        if (same_target_pending && k.is_text()) {
            std::string_view key = k.as_text();
            if (key.size() > walked.size() && key.starts_with(walked)) {
                std::string_view last = key.substr(walked.size());
                if (last.find(format) == std::string_view::npos) {
                    pending.push_back({Value(last), v});
                    if (pending.size() == 256) flush();
                    continue;
                }
            }
        }
        flush();
        same_target_pending = false;
        if (!k.is_text()) {
            throw AttributeError("'" + k.type_name() + "' object has no attribute 'split'");
        }
        std::string_view key = k.as_text();
        std::size_t start = 0;
        std::size_t depth = 0;
        for (std::size_t at; (at = key.find(format, start)) != std::string_view::npos;
             start = at + format.size(), ++depth) {
            std::string_view part = key.substr(start, at - start);
            if (depth < parts.size() && parts[depth] == part) continue;  // still on the known walk
            parts.resize(depth);
            levels.resize(depth + 1);
            Value name(part);
            Dict& current = levels[depth].as_dict();
            Value* next = current.find(name);
            if (!next) {
                if (&current == &in) throw Error("dictionary changed size during iteration");
                current.set(name, Value::dict());
                next = current.find(name);
            }
            if (!next->is_dict()) {
                throw TypeError("'" + next->type_name() + "' object does not support item assignment");
            }
            parts.emplace_back(part);
            levels.push_back(*next);
        }
        parts.resize(depth);
        levels.resize(depth + 1);
        Dict& target = levels[depth].as_dict();
        Value last(key.substr(start));
        if (&target == &in && !target.contains(last)) throw Error("dictionary changed size during iteration");
        // A target met twice on the walk (a dictionary reachable from itself) may lose a
        // dictionary of the walk to this store: store at once and forget the walk from there.
        bool cyclic = false;
        for (std::size_t i = 0; i < depth && !cyclic; ++i) {
            if (levels[i].identity() == levels[depth].identity()) {
                target.set(last, v);
                parts.resize(i);
                levels.resize(i + 1);
                cyclic = true;
            }
        }
        if (cyclic) continue;
        if (&target == &in) {
            target.set(last, v);
            continue;
        }
        pending.push_back({std::move(last), v});
        target_of_pending = &target;
        walked = key.substr(0, start);
        same_target_pending = true;
    }
    flush();
    return result;
}

Value nestdict_to_list(const Value& d, const Value& key) {
    const Dict& in = dict_arg(d, "nestdict_to_list");
    List out;
    out.reserve(in.size());
    for (const auto& [k, v] : in) {
        if (!v.is_plain_dict()) throw AssertionError();
        Dict entry;
        entry.reserve(v.as_dict().size() + 1);
        if (!key.is_none()) entry.set(key, k);
        for (const auto& [ik, iv] : v.as_dict()) entry.set(ik, iv);
        out.emplace_back(std::move(entry));
    }
    return Value(std::move(out));
}

Value update_ld(const Value& ld, const Value& d) {
    const Dict& pairs = dict_arg(d, "update_ld");
    Value copy = ld.deep_copy();
    for_each_element(copy, [&](const Value& e) {
        if (!e.is_dict()) throw AttributeError("'" + e.type_name() + "' object has no attribute 'update'");
        Dict& target = e.as_dict();
        for (const auto& [k, v] : pairs) target.set(k, v);
    });
    return copy;
}

Value update_keys(const Value& d, const Value& d_key, bool inplace) {
    dict_arg(d, "update_keys");
    const Dict& renames = dict_arg(d_key, "update_keys");
    Value target = inplace ? d : d.deep_copy();
    Dict& out = target.as_dict();
    std::vector<Dict::Entry> steps(renames.begin(), renames.end());
    for (const auto& [old_key, new_key] : steps) {
        Value v = out.pop(old_key);
        out.set(new_key, std::move(v));
    }
    return target;
}

namespace {
// Asks for the memory of the dictionaries a loop over dicts reaches soon: they were made at
// different times and lie apart, so each would otherwise wait for its header and then for
// its entries. The header is asked for further ahead than the entries it points to.
// Inline in the loop: a call holding only prefetches would be dropped by the compiler.
[[gnu::always_inline]] inline void request_dicts(const std::vector<const Dict*>& dicts, std::size_t i) noexcept {
    constexpr std::size_t header_ahead = 8;
    constexpr std::size_t entries_ahead = 4;
    if (i + header_ahead < dicts.size()) __builtin_prefetch(dicts[i + header_ahead]);
    if (i + entries_ahead < dicts.size()) {
        const Dict& d = *dicts[i + entries_ahead];
        const char* p = reinterpret_cast<const char*>(ValueAccess::entries(d));
        const std::size_t bytes = std::min<std::size_t>(ValueAccess::entry_slots(d) * sizeof(Dict::Entry), 512);
        for (std::size_t o = 0; o < bytes; o += 64) __builtin_prefetch(p + o);
    }
}

// Copies of the values of merge_dict's pairs in the order read, for its second pass: read
// again from one array rather than from dictionaries spread over the heap.
class StagedValues {
public:
    explicit StagedValues(std::size_t n) : storage_(std::allocator<Value>().allocate(n)), capacity_(n) {}
    ~StagedValues() {
        std::destroy_n(storage_, size_);
        std::allocator<Value>().deallocate(storage_, capacity_);
    }
    StagedValues(const StagedValues&) = delete;
    StagedValues& operator=(const StagedValues&) = delete;

    Value* data() noexcept { return storage_; }
    // The first n values are copies (the first pass made them at data()).
    void made(std::size_t n) noexcept { size_ = n; }
    // Once every value has been moved from, none holds anything to release.
    void all_moved() noexcept { size_ = 0; }

private:
    Value* storage_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

// The two passes of merge_dict, each a function of its own so that its loop's state stays in
// registers. First: each pair's slot and a copy of its value, in order.
[[gnu::noinline]] void read_pairs(const std::vector<const Dict*>& dicts, KeySlots& slots, std::uint32_t* slot_of_pair,
                                  StagedValues& values) {
    Value* staged = values.data();
    Value* next = staged;
    try {
        for (std::size_t n = 0; n < dicts.size(); ++n) {
            request_dicts(dicts, n);
            auto entry = dicts[n]->begin();
            const auto end = dicts[n]->end();
            if (entry == end) continue;
            std::uint32_t slot = slots.add_first(entry->key);
            while (true) {
                *slot_of_pair++ = slot;
                std::construct_at(next++, entry->value);
                if (++entry == end) break;
                slot = slots.add_next(entry->key, slot);
            }
        }
    } catch (...) {
        values.made(static_cast<std::size_t>(next - staged));
        throw;
    }
    values.made(static_cast<std::size_t>(next - staged));
}

// Second: each value moved to the list of its slot.
[[gnu::noinline]] void fill_lists(const std::uint32_t* slot_of_pair, std::size_t pairs, StagedValues& values,
                                  List* const* lists) noexcept {
    Value* staged = values.data();
    for (std::size_t k = 0; k < pairs; ++k) {
        List& out = *lists[slot_of_pair[k]];
        out.push_back(std::move(staged[k]));
        // The lists are written side by side, more of them than the processor follows on
        // its own: ask for the line a few values ahead in this one.
        __builtin_prefetch(std::to_address(out.end()) + 16, 1);
    }
    values.all_moved();
}
}  // namespace

Value merge_dict(const Value& ld) {
    // The dictionaries of a list or tuple are read in place (nothing here changes ld); those
    // of other sequences are held while they are read.
    std::vector<const Dict*> dicts;
    List held;
    if (ld.is_list() || ld.is_tuple()) {
        dicts.reserve(ld.elements().size());
        for (const Value& e : ld.elements()) dicts.push_back(&dict_arg(e, "merge_dict"));
    } else {
        for_each_element(ld, [&](const Value& e) {
            dict_arg(e, "merge_dict");
            held.push_back(e);
        });
        for (const Value& e : held) dicts.push_back(&e.as_dict());
    }
    // Every list is made at its final size, counted in the first pass, then filled.
    std::size_t pairs = 0;
    for (const Dict* d : dicts) pairs += d->size();
    KeySlots slots;
    auto slot_of_pair = std::make_unique_for_overwrite<std::uint32_t[]>(pairs);
    StagedValues values(pairs);
    read_pairs(dicts, slots, slot_of_pair.get(), values);
    std::vector<Value> list_values;
    std::vector<List*> lists;
    list_values.reserve(slots.size());
    lists.reserve(slots.size());
    for (std::uint32_t i = 0; i < slots.size(); ++i) {
        List items;
        items.reserve(slots.count(i));
        list_values.emplace_back(std::move(items));
        lists.push_back(&list_values.back().as_list());
    }
    fill_lists(slot_of_pair.get(), pairs, values, lists.data());
    // A merge sort stays within bounds even where reals that are not a number make the
    // order inconsistent; a key pair that cannot be ordered throws TypeError.
    const std::vector<Value>& keys = slots.keys();
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return sort_less(keys[a], keys[b]); });
    Dict out;
    out.reserve(order.size());
    for (std::size_t i : order) out.set(keys[i], std::move(list_values[i]));
    return Value(std::move(out));
}

Value merge_tuple(const Value& lt) {
    List lists;
    bool first = true;
    for_each_element(lt, [&](const Value& element) {
        std::size_t i = 0;
        if (first) {
            for_each_element(element, [&](const Value&) { lists.push_back(Value::list()); });
            first = false;
        }
        for_each_element(element, [&](const Value& item) {
            if (i >= lists.size()) throw IndexError("list index out of range");
            lists[i++].append(item);
        });
    });
    if (first) throw IndexError("list index out of range");
    return Value::tuple(std::move(lists));
}

std::string prettify_dict(const Value& dictionary, int indent) {
    std::string out;
    prettify_into(dict_arg(dictionary, "prettify_dict"), indent, out, 0);
    return out;
}

bool str2bool(const Value& x) {
    if (!x.is_text()) return x.truth();
    std::string s = ascii_lower(x.as_text());
    if (s == "t" || s == "true" || s == "y" || s == "yes" || s == "1") return true;
    if (s == "f" || s == "false" || s == "n" || s == "no" || s == "0") return false;
    throw Error(
        "input has to be in one of two forms:\n"
        "True: ['t', 'true', 'y', 'yes', '1']\n"
        "False: ['f', 'false', 'n', 'no', '0']");
}

bool isnumeric(const Value& x) {
    switch (x.kind()) {
        case Kind::boolean:
        case Kind::integer:
        case Kind::real: return true;
        case Kind::text: return detail::is_real_text(x.as_text(), detail::Charset::unicode);
        case Kind::bytes: return detail::is_real_text(x.as_bytes(), detail::Charset::ascii);
        case Kind::array: return x.as_array().size() == 1;  // only one element converts
        default: return false;
    }
}

bool isint(const Value& x) {
    auto real_converts = [](double r) {
        if (std::isnan(r)) return false;
        if (std::isinf(r)) throw Error("cannot convert float infinity to integer");
        return true;
    };
    switch (x.kind()) {
        case Kind::boolean:
        case Kind::integer: return true;
        case Kind::real: return real_converts(x.as_real());
        case Kind::text: return detail::is_int_text(x.as_text(), detail::Charset::unicode);
        case Kind::bytes: return detail::is_int_text(x.as_bytes(), detail::Charset::ascii);
        case Kind::array: return x.as_array().size() == 1 && real_converts(x.as_array().data()[0]);
        default: return false;
    }
}

bool is_iterable(const Value& x) {
    switch (x.kind()) {
        case Kind::text:
        case Kind::bytes:
        case Kind::list:
        case Kind::tuple:
        case Kind::set:
        case Kind::dict:
        case Kind::array: return true;
        default: return false;
    }
}

}  // namespace kitrel::kitrel
