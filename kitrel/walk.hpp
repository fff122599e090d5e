#pragma once
// Bounds of the library's recursive walks over values and the per-process hash seed
// (private to the library).
#include <cstddef>
#include <cstdint>

#include "kitrel/value.hpp"

namespace kitrel::kitrel::detail {

// One level of a recursive walk (display, ==, ordering, hashing, deep copy). The levels of
// every walk on a thread count together, so a walk that starts another one (an object's
// display showing its arguments) is bounded as well. Past MAX_NESTING levels: RecursionError.
class WalkLevel {
public:
    explicit WalkLevel(const char* walk) {
        if (++depth_ > MAX_NESTING) too_deep(walk);
    }
    ~WalkLevel() { --depth_; }
    WalkLevel(const WalkLevel&) = delete;
    WalkLevel& operator=(const WalkLevel&) = delete;

    // RecursionError unless `levels` more fit below the current one (a walk that knows the
    // height of what it would go through).
    static void require(std::size_t levels, const char* walk) {
        if (depth_ + levels > MAX_NESTING) {
            ++depth_;
            too_deep(walk);
        }
    }

private:
    [[noreturn]] static void too_deep(const char* walk);
    static thread_local std::size_t depth_;
};

// Random per process, so that keys chosen in advance cannot be made to collide in the
// tables' index. Read inline: every table operation mixes it in.
std::uint64_t make_hash_seed() noexcept;
inline std::uint64_t hash_seed() noexcept {
    static const std::uint64_t seed = make_hash_seed();
    return seed;
}

// Mixes all bits of h with the seed (murmur3's finaliser over h ^ seed).
inline std::uint64_t seeded_mix(std::uint64_t h) noexcept {
    h ^= hash_seed();
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// Keyed hash of a byte string (SipHash-1-3 with the per-process key).
std::uint64_t keyed_hash(const void* data, std::size_t size) noexcept;

}  // namespace kitrel::kitrel::detail
