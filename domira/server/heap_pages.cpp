#include "domira/server/heap_pages.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace domira {
namespace {

constexpr std::uintptr_t huge_page = 2u << 20;
constexpr int growth_step = 32 << 20;

// The end of the heap as last advised; 0 before the first call. Used on the loop's thread.
std::uintptr_t advised_end = 0;

}  // namespace

void prepare_heap_growth() { mallopt(M_TOP_PAD, growth_step); }

void advise_heap_growth() {
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  if (advised_end == 0 || end < advised_end) advised_end = end;  // first call, or trimmed
  if (end - advised_end < huge_page) return;
  // From the huge page that holds the old end: its part below the old end is in use
  // already, and the kernel only gives a huge page to a whole aligned range anyway.
  const std::uintptr_t start = advised_end & ~(huge_page - 1);
  madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  advised_end = end;
}

}  // namespace domira
