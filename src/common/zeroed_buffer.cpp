/*
 * Allocates zero-filled byte buffers and reports failure as a value carrying the requested size.
 */
#include "common/zeroed_buffer.h"

#include <limits>
#include <new>
#include <stdexcept>

#include "common/memory_guard.h"

namespace quoril {

std::expected<std::vector<std::uint8_t>, OutOfMemory> try_zeroed_buffer(std::uint64_t n) {
  if (n == 0) return std::vector<std::uint8_t>{};
  // Tested before allocating; a request that passes can still fail, hence the handlers below.
  if (n > std::numeric_limits<std::size_t>::max() / 2 || !allocation_may_succeed(n))
    return std::unexpected(OutOfMemory{n});
  try {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(n), 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(OutOfMemory{n});
  } catch (const std::length_error&) {
    return std::unexpected(OutOfMemory{n});
  }
}

}  // namespace quoril
