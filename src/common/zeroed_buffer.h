// A zero-filled work buffer that may be too large for the machine: the request is checked
// against the memory available now (Linux would otherwise promise it and kill the process
// later) and an allocation failure comes back as an error, so the caller can show its
// working-memory notice with nothing lost.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

namespace quoril {

struct OutOfMemory {
  std::uint64_t requested = 0;
};

// n zero bytes; n = 0 gives an empty buffer.
std::expected<std::vector<std::uint8_t>, OutOfMemory> try_zeroed_buffer(std::uint64_t n);

}  // namespace quoril
