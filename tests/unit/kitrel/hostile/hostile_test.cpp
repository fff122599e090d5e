// Object files made to hurt the loader, as a table: each is loaded within a bound on
// processor time and on the peak of the heap that the load and the walks over its value
// (display, ==, deep copy, saving again, freeing) reach. The heap is measured by counting
// this program's allocations (operator new is replaced below), which works under ASan.
//
// KITREL_WRITE_HOSTILE=DIR writes every generated file, in a size of 8 KB, to DIR: the seed
// files kept beside this test (and the fuzz target's corpus) come from there.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "kitrel/kitrel.hpp"

// ---- counting allocator ------------------------------------------------------------------------

namespace {
std::atomic<std::size_t> heap_now{0};
std::atomic<std::size_t> heap_peak{0};

void* counted(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    std::size_t now = heap_now += malloc_usable_size(p);
    std::size_t peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}
void uncounted(void* p) noexcept {
    if (!p) return;
    heap_now -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return counted(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

using kitrel::Value;

// ---- writing object files by hand ------------------------------------------------------------

class File {
public:
    File() { bytes_.assign("KITREL\0\x01", 8); }
    File& tag(char t, bool remember = false) {
        bytes_ += static_cast<char>(static_cast<unsigned char>(t) | (remember ? 0x80 : 0));
        return *this;
    }
    File& n(std::uint64_t v) {
        while (v >= 0x80) {
            bytes_ += static_cast<char>((v & 0x7f) | 0x80);
            v >>= 7;
        }
        bytes_ += static_cast<char>(v);
        return *this;
    }
    File& integer(std::int64_t i) {
        tag('I');
        return n((static_cast<std::uint64_t>(i) << 1) ^ (i < 0 ? ~std::uint64_t{0} : 0));
    }
    File& text(const std::string& s) {
        tag('S').n(s.size());
        bytes_ += s;
        return *this;
    }
    File& raw(const std::string& s) {
        bytes_ += s;
        return *this;
    }
    File& ref(std::uint64_t i) { return tag('r').n(i); }
    std::size_t size() const { return bytes_.size(); }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// A list of `count` lists, each holding the one before: shallow in the file, as deep as
// count in the value.
std::string back_reference_chain(std::size_t size) {
    File f;
    std::size_t count = size / 7;
    f.tag('L').n(count);
    f.tag('L', true).n(0);
    for (std::size_t i = 1; i < count; ++i) f.tag('L', true).n(1).ref(i - 1);
    return f.bytes();
}

// `count` remembered tuples, each holding the one before.
void tuple_chain(File& f, std::size_t count) {
    f.tag('U', true).n(0);
    for (std::size_t i = 1; i < count; ++i) f.tag('U', true).n(1).ref(i - 1);
}

// The same chain through tuples, with the deepest one a member of a set (hashing it walks
// the chain).
std::string tuple_chain_in_a_set(std::size_t size) {
    File f;
    std::size_t count = size / 7;
    f.tag('L').n(2).tag('L').n(count);
    tuple_chain(f, count);
    f.tag('E').n(1).ref(count - 1);
    return f.bytes();
}

// Containers nested `levels` deep, each declaring as many members as the rest of the file
// could hold, the innermost filled with members up to size, then cut off.
std::string nested_headers(char kind, std::size_t size) {
    File f;
    const std::size_t levels = 999;
    // Half (a quarter for dicts, two bytes a pair) of what is left passes the loader's check
    // of a count against the rest of the file.
    for (std::size_t i = 0; i < levels; ++i) f.tag(kind).n((size - f.size()) / (kind == 'D' ? 4 : 2));
    for (std::int64_t i = 0; f.size() < size; ++i) {
        f.integer(i);
        if (kind == 'D') f.tag('N');
    }
    return f.bytes();
}

// Wrappers whose arguments hold the wrapper itself, a chain of wrappers each holding the one
// before, and the self-holding one cut off inside its state.
std::string self_holding_wrapper() {
    File f;
    f.tag('O', true).n(7).raw("Wrapper").tag('U').n(2).tag('U').n(1).ref(0).tag('d').n(0);
    return f.bytes();
}

std::string wrapper_chain(std::size_t size) {
    File f;
    std::size_t count = size / 20;
    f.tag('L').n(count);
    f.tag('O', true).n(7).raw("Wrapper").tag('U').n(2).tag('U').n(0).tag('d').n(0);
    for (std::size_t i = 1; i < count; ++i)
        f.tag('O', true).n(7).raw("Wrapper").tag('U').n(2).tag('U').n(1).ref(i - 1).tag('d').n(0);
    return f.bytes();
}

std::string truncated_self_holding_wrapper() {
    File f;
    f.tag('O', true).n(7).raw("Wrapper").tag('U').n(2).tag('L', true).n(2).ref(0);
    return f.bytes();
}

// Integers chosen so that a fixed, unseeded xorshift-multiply mix gives them one index tag
// (the attack on a table whose hash is known in advance), as set members and dict keys.
std::uint64_t unmix(std::uint64_t y) {
    // Inverse of h ^= h >> 33; h *= K; h ^= h >> 29.
    std::uint64_t x = y ^ (y >> 29) ^ (y >> 58);
    std::uint64_t k = 0xff51afd7ed558ccdULL, inv = k;
    for (int i = 0; i < 6; ++i) inv *= 2 - k * inv;
    x *= inv;
    return x ^ (x >> 33);
}

std::string colliding_integers(char kind, std::size_t size) {
    File f;
    std::size_t count = size / (kind == 'D' ? 12 : 11);
    f.tag(kind).n(count);
    for (std::size_t i = 0; i < count; ++i) {
        f.integer(static_cast<std::int64_t>(unmix((std::uint64_t{0x5eed} << 32) | (i << 12))));
        if (kind == 'D') f.tag('N');
    }
    return f.bytes();
}

// Not-a-number keys, all of one hash and none equal to another.
std::string nan_members(std::size_t size) {
    File f;
    std::size_t count = size / 9;
    f.tag('E').n(count);
    for (std::size_t i = 0; i < count; ++i) f.tag('R').raw(std::string("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8));
    return f.bytes();
}

// Tuples holding a NaN as dict keys: none equals another, and they must not share a hash.
std::string nan_tuple_keys(std::size_t size) {
    File f;
    std::size_t count = size / 12;
    f.tag('D').n(count);
    for (std::size_t i = 0; i < count; ++i)
        f.tag('U').n(1).tag('R').raw(std::string("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8)).tag('N');
    return f.bytes();
}

// A list of 999 levels, each a list holding the level below twice: a few kilobytes whose
// value has 2^998 paths (== compares each pair once, the text is refused at once).
std::string doubling_lists() {
    File f;
    f.tag('L').n(999).tag('L', true).n(0);
    for (std::size_t i = 1; i < 999; ++i) f.tag('L', true).n(2).ref(i - 1).ref(i - 1);
    return f.bytes();
}

// A set of tuples, each holding the one before: members whose index tags match must be
// told apart by their hashes, not by comparing chains deeper than the walk limit.
std::string tuple_chain_members(std::size_t size) {
    File f;
    std::size_t count = size / 7;
    f.tag('E').n(count);
    tuple_chain(f, count);
    return f.bytes();
}

// A large tuple held by every member of a set: each member's hash reaches it.
std::string shared_tuple_in_keys(std::size_t size) {
    File f;
    std::size_t big = size / 8;
    f.tag('L').n(2).tag('U', true).n(big);
    for (std::size_t i = 0; i < big; ++i) f.integer(static_cast<std::int64_t>(i));
    std::size_t count = (size - f.size()) / 8;
    f.tag('E').n(count);
    for (std::size_t i = 0; i < count; ++i) f.tag('U').n(2).ref(0).integer(static_cast<std::int64_t>(i));
    return f.bytes();
}

std::string repeated_key() {
    File f;
    f.tag('D').n(2).text("k").integer(1).text("k").integer(2);
    return f.bytes();
}

std::string nested_in_the_file(std::size_t levels) {
    File f;
    for (std::size_t i = 0; i < levels; ++i) f.tag('L').n(1);
    f.tag('N');
    return f.bytes();
}

std::string declared(char tag, std::uint64_t length) {
    File f;
    f.tag(tag).n(length).raw("abc");
    return f.bytes();
}

std::string huge_array() {
    File f;
    f.tag('A').n(2).n(std::uint64_t{1} << 62).n(4).raw(std::string(64, '\0'));
    return f.bytes();
}

// ---- the table ---------------------------------------------------------------------------------

enum class Outcome { loads, refused };

struct HostileCase {
    const char* name;
    std::function<std::string(std::size_t)> make;  // the file for about this many bytes
    Outcome outcome;
};

const std::size_t big_file = 1 << 20;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Each walk either finishes or ends with the library's error; cycles are then undone so
// that the value can be freed.
void release(Value& v);

void walk_everything(const Value& v) {
    try {
        (void)v.str();
    } catch (const kitrel::RecursionError&) {
    } catch (const std::bad_alloc&) {
        // A text larger than memory (a tuple shown once for each of many keys), refused at
        // once as CPython's MemoryError (the test runs with allocator_may_return_null).
    }
    Value copy;
    try {
        copy = v.deep_copy();
        (void)(v == copy);
    } catch (const kitrel::RecursionError&) {
    }
    release(copy);
    // Every value that loads can be saved again, and that loads once more.
    std::string again = kitrel::kitrel::serialize(v);
    Value reloaded = kitrel::kitrel::deserialize(again);
    release(reloaded);
}

const std::vector<HostileCase>& cases() {
    static const std::vector<HostileCase> table = {
        {"back_reference_chain", back_reference_chain, Outcome::loads},
        {"tuple_chain_in_a_set", tuple_chain_in_a_set, Outcome::refused},
        {"nested_list_headers", [](std::size_t s) { return nested_headers('L', s); }, Outcome::refused},
        {"nested_set_headers", [](std::size_t s) { return nested_headers('E', s); }, Outcome::refused},
        {"nested_dict_headers", [](std::size_t s) { return nested_headers('D', s); }, Outcome::refused},
        {"self_holding_wrapper", [](std::size_t) { return self_holding_wrapper(); }, Outcome::loads},
        {"wrapper_chain", wrapper_chain, Outcome::loads},
        {"truncated_self_holding_wrapper", [](std::size_t) { return truncated_self_holding_wrapper(); },
         Outcome::refused},
        {"colliding_integer_members", [](std::size_t s) { return colliding_integers('E', s); }, Outcome::loads},
        {"colliding_integer_keys", [](std::size_t s) { return colliding_integers('D', s); }, Outcome::loads},
        {"nan_members", nan_members, Outcome::loads},
        {"shared_tuple_in_keys", shared_tuple_in_keys, Outcome::loads},
        {"nan_tuple_keys", nan_tuple_keys, Outcome::loads},
        {"doubling_lists", [](std::size_t) { return doubling_lists(); }, Outcome::loads},
        {"tuple_chain_members", tuple_chain_members, Outcome::loads},
        {"repeated_key", [](std::size_t) { return repeated_key(); }, Outcome::refused},
        {"nested_1001_in_the_file", [](std::size_t) { return nested_in_the_file(1001); }, Outcome::refused},
        {"text_length_beyond_the_file", [](std::size_t) { return declared('S', std::uint64_t{1} << 62); },
         Outcome::refused},
        {"list_count_beyond_the_file", [](std::size_t) { return declared('L', std::uint64_t{1} << 40); },
         Outcome::refused},
        {"varint_past_64_bits",
         [](std::size_t) {
             File f;
             f.tag('L').raw(std::string(11, '\xff'));
             return f.bytes();
         },
         Outcome::refused},
        {"array_shape_beyond_the_file", [](std::size_t) { return huge_array(); }, Outcome::refused},
    };
    return table;
}

// The value of a case that loads, freed with its cycles undone (only a wrapper holds
// itself among the cases).
void release(Value& v) {
    if (v.is_object()) {
        v.as_object()->set_state(Value::tuple({Value::tuple(), Value::tdict()}));
    }
    v = Value();
}

TEST(HostileFiles, LoadWithinBoundsOfTimeAndMemory) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        std::string file = c.make(big_file);
        EXPECT_LE(file.size(), big_file + 64);
        const std::size_t heap_before = heap_now.load();
        heap_peak = heap_before;
        const double start = cpu_seconds();
        bool loaded = false;
        double load_time = 0;
        std::size_t load_peak = 0;
        {
            Value v;
            try {
                v = kitrel::kitrel::deserialize(file);
                loaded = true;
            } catch (const kitrel::ValueError&) {
            }
            load_time = cpu_seconds() - start;
            load_peak = heap_peak.load() - heap_before;
            if (loaded) walk_everything(v);
            release(v);
        }
        const double total = cpu_seconds() - start;
        const std::size_t peak = heap_peak.load() - heap_before;
        EXPECT_EQ(loaded, c.outcome == Outcome::loads);
        EXPECT_LT(load_time, 1.0) << "seconds to load";
        EXPECT_LT(load_peak, std::size_t{64} << 20) << "bytes of heap at the peak of the load";
        // Display, a deep copy compared with the value, saving and loading it again: the
        // slowest, the wrapper chain, takes 2.6-3.7 s under ASan (display of each wrapper
        // up to the depth limit).
        EXPECT_LT(total, 10.0) << "seconds to load, walk, save and free";
        EXPECT_LT(peak, std::size_t{256} << 20) << "bytes of heap at the peak of the walks";
        EXPECT_LE(heap_now.load(), heap_before + (256 << 10)) << "heap not returned";
        std::printf("%-32s %8zu bytes  %s  load %.3f s, heap %5.1f MB; with walks %.3f s, %5.1f MB\n", c.name,
                    file.size(), loaded ? "loaded " : "refused", load_time,
                    static_cast<double>(load_peak) / (1 << 20), total, static_cast<double>(peak) / (1 << 20));
    }
}

TEST(HostileFiles, EveryCutOfAValidFileIsRefused) {
    auto probe = kitrel::Wrapper({Value{1, "two"}, Value::tuple({3.5})}, {{"k", Value::set({1, 2})}});
    Value all{Value(probe), Value::dict({{"a", Value::bytes("\x01")}}), Value::array({1, 2})};
    std::string file = kitrel::kitrel::serialize(all);
    for (std::size_t n = 0; n < file.size(); ++n) {
        EXPECT_THROW((void)kitrel::kitrel::deserialize(file.substr(0, n)), kitrel::ValueError) << n;
    }
    EXPECT_EQ(kitrel::kitrel::deserialize(file).repr(), all.repr());
}

// The seed files kept beside this test still behave as their cases say.
TEST(HostileFiles, KeptSeedFilesBehaveAsTheirCases) {
    const std::filesystem::path dir = KITREL_HOSTILE_DIR;
    int seen = 0;
    for (const auto& c : cases()) {
        std::ifstream in(dir / (std::string(c.name) + ".kobj"), std::ios::binary);
        if (!in) continue;
        ++seen;
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        bool loaded = false;
        try {
            Value v = kitrel::kitrel::deserialize(bytes);
            loaded = true;
            walk_everything(v);
            release(v);
        } catch (const kitrel::ValueError&) {
        }
        EXPECT_EQ(loaded, c.outcome == Outcome::loads) << c.name;
    }
    EXPECT_GE(seen, 6);

    if (const char* out = std::getenv("KITREL_WRITE_HOSTILE")) {
        for (const auto& c : cases()) {
            std::ofstream(std::filesystem::path(out) / (std::string(c.name) + ".kobj"), std::ios::binary)
                << c.make(8192);
        }
    }
}

}  // namespace
