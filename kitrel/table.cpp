// Dict and Set: insertion-ordered hash tables. Entries live in a vector in insertion order;
// removed entries become tombstones until the next compaction. Up to eight entries are
// searched directly; larger tables keep an open-addressing index of entry positions.
#include <algorithm>
#include <array>
#include <bit>
#include <optional>

#include "kitrel/errors.hpp"
#include "kitrel/value.hpp"
#include "kitrel/walk.hpp"

namespace kitrel::kitrel {

namespace {

constexpr std::size_t direct_limit = 8;

// The index position of a hash: mixed with the process's seed, so that keys chosen in
// advance (integers hash to themselves) do not pile up on one probe chain.
std::size_t spread(std::size_t h) { return detail::seeded_mix(h); }


bool keys_equal(const Value& a, const Value& b) {
    if (a.identical(b)) return true;
    if (a.kind() == Kind::text && b.kind() == Kind::text) return a.as_text() == b.as_text();
    return a == b;
}

// Two keys with the same tag may still differ in the rest of their hashes. For tuples and
// objects, whose hash is kept or cheap next to comparing them (a tuple chain compares as
// deep as it goes), the full hashes are compared first; texts and numbers compare directly.
bool hashes_differ(const Value& stored, std::size_t h) {
    switch (stored.kind()) {
        case Kind::tuple:
        case Kind::path:
        case Kind::object: return stored.hash() != h;
        default: return false;
    }
}

// A NaN key equals nothing, not even itself, so no lookup can find it: it is kept in the
// entries but never in the index, where many of them (one hash) would share one probe chain.
bool never_found(const Value& key) { return key.is_real() && key.as_real() != key.as_real(); }

// An index cell holds the upper half of the key's spread hash (its tag, which also picks
// the cell) and the entry's position + 1; 0 is an empty cell. Tags let a probe skip
// entries of other keys without reading them, and let the index grow without rehashing.
using Index = std::vector<std::uint64_t>;

std::uint32_t tag_of(std::size_t h) { return static_cast<std::uint32_t>(spread(h) >> 32); }

std::uint64_t make_cell(std::uint32_t tag, std::size_t position) {
    return (static_cast<std::uint64_t>(tag) << 32) | static_cast<std::uint64_t>(position + 1);
}

void place(Index& index, std::uint64_t cell) {
    std::size_t mask = index.size() - 1;
    std::size_t slot = (cell >> 32) & mask;
    while (index[slot] != 0) slot = (slot + 1) & mask;
    index[slot] = cell;
}

// Where a missing key's probe ended: the empty cell that place() would give it, and its tag.
struct Miss {
    std::size_t slot = std::string::npos;
    std::uint32_t tag = 0;
};

// Finds the entry equal to key: its position in entries, or npos (then *miss, when asked
// for, tells the empty cell the probe ended at). key_of maps an entry to its key; tag is
// tag_of(h), when the caller has it already.
template <class Entries, class KeyOf>
std::size_t lookup(const Entries& entries, const Index& index, const Value& key, std::size_t h, KeyOf key_of,
                   Miss* miss = nullptr, std::optional<std::uint32_t> known_tag = std::nullopt) {
    if (never_found(key)) return std::string::npos;
    if (index.empty()) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Value& k = key_of(entries[i]);
            if (k.kind() != Value::deleted_tag && keys_equal(k, key)) return i;
        }
        return std::string::npos;
    }
    const std::uint32_t tag = known_tag ? *known_tag : tag_of(h);
    std::size_t mask = index.size() - 1;
    for (std::size_t slot = tag & mask;; slot = (slot + 1) & mask) {
        std::uint64_t cell = index[slot];
        if (cell == 0) {
            if (miss) *miss = {slot, tag};
            return std::string::npos;
        }
        if (static_cast<std::uint32_t>(cell >> 32) != tag) continue;
        std::size_t pos = static_cast<std::uint32_t>(cell) - 1;
        const Value& k = key_of(entries[pos]);
        if (k.kind() != Value::deleted_tag && !hashes_differ(k, h) && keys_equal(k, key)) return pos;
    }
}

// Compacts entries (dropping tombstones) and rebuilds the index for them, with room for at
// least `room` entries.
template <class Entries, class KeyOf>
void rebuild_table(Entries& entries, Index& index, std::size_t live, KeyOf key_of, std::size_t room = 0) {
    const bool compact = live != entries.size();
    if (compact) {
        std::size_t out = 0;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (key_of(entries[i]).kind() != Value::deleted_tag) {
                if (out != i) entries[out] = std::move(entries[i]);
                ++out;
            }
        entries.resize(out);
    }
    const std::size_t n = std::max(entries.size(), room);
    if (n <= direct_limit) {
        index.clear();
        return;
    }
    Index old;
    old.swap(index);
    index.assign(std::bit_ceil(n * 2 + 2), 0);
    std::size_t indexed = 0;
    if (!compact) {
        // Positions are unchanged: the cells move over with their tags. Entries appended
        // since the old index was built are the ones after the last indexed one, and are
        // hashed below (NaN keys among them are never indexed).
        for (std::uint64_t cell : old) {
            if (cell == 0) continue;
            place(index, cell);
            indexed = std::max<std::size_t>(indexed, static_cast<std::uint32_t>(cell));
        }
    }
    for (std::size_t i = indexed; i < entries.size(); ++i) {
        const Value& key = key_of(entries[i]);
        if (!never_found(key)) place(index, make_cell(tag_of(key.hash()), i));
    }
}

// Records the entry just appended in the index, growing it when two thirds full. A key
// whose lookup missed goes straight into the empty cell found then, unless the index grows.
template <class Entries, class KeyOf>
void index_new(Entries& entries, Index& index, std::size_t live, std::size_t h, KeyOf key_of, const Miss& miss = {}) {
    if (miss.slot != std::string::npos && entries.size() * 3 < index.size() * 2) {
        index[miss.slot] = make_cell(miss.tag, entries.size() - 1);
        return;
    }
    if (index.empty()) {
        if (entries.size() > direct_limit) rebuild_table(entries, index, live, key_of);
        return;
    }
    if (entries.size() * 3 >= index.size() * 2) {
        rebuild_table(entries, index, live, key_of);
        return;
    }
    if (!never_found(key_of(entries.back()))) place(index, make_cell(tag_of(h), entries.size() - 1));
}

const Value& entry_key(const Dict::Entry& e) { return e.key; }
const Value& member_key(const Value& v) { return v; }

// TypeError naming the kind that cannot be hashed ("unhashable type: 'list'").
std::size_t key_hash(const Value& key) { return key.hash(); }

}  // namespace

// ---- Dict --------------------------------------------------------------------------------

Dict::Dict(std::initializer_list<std::pair<Value, Value>> pairs) {
    reserve(pairs.size());
    for (const auto& [k, v] : pairs) set(k, v);
}

std::size_t Dict::probe(const Value& key, std::size_t h) const {
    return lookup(entries_, index_, key, h, entry_key);
}

void Dict::rebuild(std::size_t) { rebuild_table(entries_, index_, live_, entry_key); }

Value* Dict::find(const Value& key) {
    std::size_t h = index_.empty() ? (key.hashable() ? 0 : key_hash(key)) : key_hash(key);
    std::size_t i = probe(key, h);
    return i == std::string::npos ? nullptr : &entries_[i].value;
}

const Value* Dict::find(const Value& key) const { return const_cast<Dict*>(this)->find(key); }

const Value& Dict::at(const Value& key) const {
    const Value* v = find(key);
    if (!v) throw KeyError(key);
    return *v;
}

void Dict::set(const Value& key, Value value) {
    std::size_t h = key_hash(key);
    Miss miss;
    std::size_t i = lookup(entries_, index_, key, h, entry_key, &miss);
    if (i != std::string::npos) {
        entries_[i].value = std::move(value);
        return;
    }
    entries_.push_back({key, std::move(value)});  // the entry is built before the vector grows
    ++live_;
    index_new(entries_, index_, live_, h, entry_key, miss);
}

void Dict::set_all(std::span<Entry> pairs) {
    const std::size_t n = pairs.size();
    // Room for every pair: the index then never moves while the pairs are stored.
    const std::size_t room = entries_.size() + n;
    if (room > direct_limit && room * 3 >= index_.size() * 2) {
        rebuild_table(entries_, index_, live_, entry_key, room);
    }
    if (entries_.capacity() < room) entries_.reserve(std::max(room, entries_.capacity() * 2));
    // Each pair is stored while the index cell of a pair further on is requested from
    // memory. Keys hashed ahead are those whose hash cannot fail, so that an error comes
    // exactly where set() one by one would raise it.
    constexpr std::size_t ahead = 8;
    constexpr std::size_t ring_size = 16;  // a power of two above ahead
    std::array<std::size_t, ring_size> ring{};
    std::array<std::uint32_t, ring_size> ring_tags{};
    std::array<bool, ring_size> hashed{};
    auto request = [&](std::size_t j) {
        const Value& key = pairs[j].key;
        bool plain = false;
        switch (key.kind()) {
            case Kind::none:
            case Kind::boolean:
            case Kind::integer:
            case Kind::real:
            case Kind::text:
            case Kind::bytes: plain = true; break;
            default: break;
        }
        hashed[j % ring_size] = plain;
        if (!plain) return;
        ring[j % ring_size] = key.hash();
        ring_tags[j % ring_size] = tag_of(ring[j % ring_size]);
        if (!index_.empty()) __builtin_prefetch(&index_[ring_tags[j % ring_size] & (index_.size() - 1)]);
    };
    for (std::size_t j = 0; j < std::min(ahead, n); ++j) request(j);
    for (std::size_t i = 0; i < n; ++i) {
        if (i + ahead < n) request(i + ahead);
        Entry& pair = pairs[i];
        const bool ahead_hashed = hashed[i % ring_size];
        const std::size_t h = ahead_hashed ? ring[i % ring_size] : key_hash(pair.key);
        Miss miss;
        std::size_t at = lookup(entries_, index_, pair.key, h, entry_key, &miss,
                                ahead_hashed ? std::optional(ring_tags[i % ring_size]) : std::nullopt);
        if (at != std::string::npos) {
            entries_[at].value = std::move(pair.value);
            continue;
        }
        entries_.push_back(std::move(pair));
        ++live_;
        index_new(entries_, index_, live_, h, entry_key, miss);
    }
}

bool Dict::erase(const Value& key) {
    std::size_t h = key_hash(key);
    std::size_t i = probe(key, h);
    if (i == std::string::npos) return false;
    entries_[i].key = Value();
    entries_[i].value = Value();
    // Tombstone: the kind byte marks the entry as removed.
    reinterpret_cast<Kind&>(entries_[i].key) = Value::deleted_tag;
    --live_;
    if (index_.empty() && i + 1 == entries_.size()) {
        entries_.pop_back();
    } else if (live_ * 2 < entries_.size()) {
        rebuild(0);
    }
    return true;
}

Value Dict::pop(const Value& key) {
    Value* v = find(key);
    if (!v) throw KeyError(key);
    Value out = std::move(*v);
    erase(key);
    return out;
}

void Dict::clear() {
    entries_.clear();
    index_.clear();
    live_ = 0;
}

std::vector<Value> Dict::keys() const {
    std::vector<Value> out;
    out.reserve(live_);
    for (const auto& e : *this) out.push_back(e.key);
    return out;
}

std::vector<Value> Dict::values() const {
    std::vector<Value> out;
    out.reserve(live_);
    for (const auto& e : *this) out.push_back(e.value);
    return out;
}

void Dict::reserve(std::size_t n) {
    entries_.reserve(n);
    if (n > direct_limit && n * 2 + 2 > index_.size()) rebuild_table(entries_, index_, live_, entry_key, n);
}

// ---- Set ---------------------------------------------------------------------------------

Set::Set(std::initializer_list<Value> members) {
    reserve(members.size());
    for (const Value& m : members) add(m);
}

std::size_t Set::probe(const Value& key, std::size_t h) const {
    return lookup(members_, index_, key, h, member_key);
}

void Set::rebuild(std::size_t) { rebuild_table(members_, index_, live_, member_key); }

bool Set::contains(const Value& member) const {
    std::size_t h = index_.empty() ? (member.hashable() ? 0 : key_hash(member)) : key_hash(member);
    return probe(member, h) != std::string::npos;
}

bool Set::add(const Value& member) {
    std::size_t h = key_hash(member);
    Miss miss;
    if (lookup(members_, index_, member, h, member_key, &miss) != std::string::npos) return false;
    members_.push_back(member);
    ++live_;
    index_new(members_, index_, live_, h, member_key, miss);
    return true;
}

bool Set::discard(const Value& member) {
    std::size_t h = key_hash(member);
    std::size_t i = probe(member, h);
    if (i == std::string::npos) return false;
    members_[i] = Value();
    reinterpret_cast<Kind&>(members_[i]) = Value::deleted_tag;
    --live_;
    if (index_.empty() && i + 1 == members_.size()) {
        members_.pop_back();
    } else if (live_ * 2 < members_.size()) {
        rebuild(0);
    }
    return true;
}

void Set::clear() {
    members_.clear();
    index_.clear();
    live_ = 0;
}

void Set::reserve(std::size_t n) {
    members_.reserve(n);
    if (n > direct_limit && n * 2 + 2 > index_.size()) rebuild_table(members_, index_, live_, member_key, n);
}

}  // namespace kitrel::kitrel
