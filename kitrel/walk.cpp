// Walk depth bound, the per-process hash seed and the keyed byte hash.
#include "kitrel/walk.hpp"

#include <sys/random.h>

#include <chrono>
#include <cstring>
#include <string>

#include "kitrel/errors.hpp"

namespace kitrel::kitrel::detail {

// Each thread counts its own open levels, so walks on different threads never use up each other's
// allowance.
thread_local std::size_t WalkLevel::depth_ = 0;

void WalkLevel::too_deep(const char* walk) {
    // A constructor that throws gets no destructor call, so the level it counted is taken back
    // here; otherwise each refusal would leave the thread one level short.
    --depth_;
    throw RecursionError(std::string("maximum recursion depth exceeded ") + walk);
}

namespace {

struct Key {
    std::uint64_t k0, k1;
};

Key make_key() noexcept {
    Key k{};
    // An error (-1) and a short read both take the fallback, which overwrites both halves.
    if (::getrandom(&k, sizeof k, 0) != static_cast<ssize_t>(sizeof k)) {
        // No entropy source: the clock and an address still differ between runs.
        auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        k.k0 = t * 0x9e3779b97f4a7c15ULL ^ reinterpret_cast<std::uintptr_t>(&k);
        k.k1 = (t >> 17) * 0xc2b2ae3d27d4eb4fULL;
    }
    return k;
}

const Key& key() noexcept {
    // Made once, on first use, even with several threads calling; a key that changed would make
    // earlier hashes disagree with later ones.
    static const Key k = make_key();
    return k;
}

// b must lie within 1 to 63, since shifting by 64 is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct Sip {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

}  // namespace

std::uint64_t make_hash_seed() noexcept { return key().k0; }

std::uint64_t keyed_hash(const void* data, std::size_t size) noexcept {
    const Key& k = key();
    Sip s{k.k0 ^ 0x736f6d6570736575ULL, k.k1 ^ 0x646f72616e646f6dULL, k.k0 ^ 0x6c7967656e657261ULL,
          k.k1 ^ 0x7465646279746573ULL};
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t n = size;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t m;
        std::memcpy(&m, p, 8);
        s.compress(m);
    }
    // The last word carries the length's low byte on top and up to 7 leftover bytes below: for 11
    // bytes, one full block, then 11 << 56 with p[0] to p[2] in the low 24 bits.
    std::uint64_t last = static_cast<std::uint64_t>(size) << 56;
    for (std::size_t i = 0; i < n; ++i) last |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    s.compress(last);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace kitrel::kitrel::detail
