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

}  // namespace quoril::testing
