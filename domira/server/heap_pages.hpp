#pragma once
// Huge pages for the heap that holds the kit's pages. Every page request builds a page that
// stays registered for the life of the process, so the heap grows with the requests served;
// backing that growth with transparent huge pages replaces hundreds of page faults by one.

namespace domira {

// Grows the heap in large steps from now on (kept for later growth).
void prepare_heap_growth();

// Asks the kernel for huge pages over the heap grown since the last call. Cheap when the
// heap has not grown; does nothing where transparent huge pages are not available.
void advise_heap_growth();

}  // namespace domira
