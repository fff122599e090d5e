#pragma once
// Huge pages for the heap that holds the kit's pages. Every page request builds a page that
// stays until its socket closes or it is released unclaimed (up to 10,000 of those wait), so
// the heap grows by megabytes while pages accumulate; backing that growth with transparent
// huge pages replaces hundreds of page faults by one.
#include <cstdint>

namespace domira {

class HeapGrowth {
public:
    // From now on the heap grows in large steps (a process-wide allocator setting).
    HeapGrowth();

    // Asks the kernel for huge pages over the heap grown since the last call. Cheap when the
    // heap has not grown; without transparent huge pages the kernel ignores the advice.
    void advise();

private:
    std::uintptr_t advised_end_;  // the end of the heap as last advised
};

}  // namespace domira
