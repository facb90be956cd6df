// Records the largest single allocation made on this thread while armed, so tests can show
// that a decoder reserved no more than its cap on the word of a stored count, and the bytes
// of every allocation together, so they can show that growing a buffer did not copy it over
// and over.
#pragma once

#include <cstddef>

namespace quoril::testing {

class AllocationProbe {
 public:
  AllocationProbe();
  ~AllocationProbe();
  std::size_t largest() const;
  std::size_t total() const;
};

// Out of memory for large blocks: while it lives, every allocation of at least `min_size`
// bytes on any thread after the first `allowed` of them throws std::bad_alloc, as a process
// near its address-space limit sees it (small ones still succeed).
class LargeAllocationFailure {
 public:
  LargeAllocationFailure(std::size_t min_size, long allowed);
  ~LargeAllocationFailure();
  LargeAllocationFailure(const LargeAllocationFailure&) = delete;
  LargeAllocationFailure& operator=(const LargeAllocationFailure&) = delete;
  long failed() const;  // how many allocations it failed
};

}  // namespace quoril::testing
