// Prefetching, for work on objects that left the processor's caches long ago (a page built
// thousands of requests earlier): asking for all the memory such work reads before reading
// any of it lets the waits for memory overlap instead of coming one after another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace domira {

inline constexpr std::size_t cache_line = 64;

// Asks for the cache line that holds `address`. Nothing is read: any address will do.
inline void prefetch_line(std::uintptr_t address) {
#if defined(__x86_64__)
  // A statement the compiler keeps: it drops a call to a function whose only effect is
  // __builtin_prefetch.
  asm volatile("prefetcht0 (%0)" : : "r"(address));
#else
  __builtin_prefetch(reinterpret_cast<const void*>(address));
#endif
}
inline void prefetch_line(const void* address) { prefetch_line(reinterpret_cast<std::uintptr_t>(address)); }

// Asks for every cache line of the `size` bytes from `address`.
inline void prefetch_bytes(std::uintptr_t address, std::size_t size) {
  for (std::uintptr_t line = address & ~std::uintptr_t{cache_line - 1}; line < address + size; line += cache_line)
    prefetch_line(line);
}

// Asks for a shared object made by std::make_shared: its counts, just before it, and itself.
template <class T>
void prefetch_shared(const T* object, std::size_t size = sizeof(T)) {
  constexpr std::size_t counts = 2 * sizeof(void*);
  prefetch_bytes(reinterpret_cast<std::uintptr_t>(object) - counts, counts + size);
}

}  // namespace domira
