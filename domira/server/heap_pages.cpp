#include "domira/server/heap_pages.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace domira {
namespace {

constexpr std::uintptr_t huge_page = 2u << 20;
constexpr int growth_step = 32 << 20;

std::uintptr_t heap_end() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

}  // namespace

HeapGrowth::HeapGrowth() : advised_end_(heap_end()) { mallopt(M_TOP_PAD, growth_step); }

void HeapGrowth::advise() {
    const std::uintptr_t end = heap_end();
    if (end < advised_end_) advised_end_ = end;  // trimmed
    if (end - advised_end_ < huge_page) return;
    // From the huge page that holds the old end: its part below the old end is in use
    // already, and the kernel only gives a huge page to a whole aligned range anyway.
    const std::uintptr_t start = advised_end_ & ~(huge_page - 1);
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    advised_end_ = end;
}

}  // namespace domira
