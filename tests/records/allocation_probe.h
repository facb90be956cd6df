// Records the largest single allocation made on this thread while armed, so tests can show
// that a decoder reserved no more than its cap on the word of a stored count.
#pragma once

#include <cstddef>

namespace quoril::testing {

class AllocationProbe {
 public:
  AllocationProbe();
  ~AllocationProbe();
  std::size_t largest() const;
};

}  // namespace quoril::testing
