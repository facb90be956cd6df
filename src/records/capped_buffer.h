// A byte sink with a hard size limit for encoding a whole document into memory: an
// oversized document fails with a clear message instead of exhausting memory. Each write
// appends all of its bytes or none; a failed write leaves the buffer as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quoril {

inline constexpr std::uint64_t kDocumentBlobLimit = 134217728;  // 128 MiB

struct CappedWriteError {
  std::string message;
};

struct CappedDocumentBuffer {
  std::vector<std::uint8_t> bytes;
  std::uint64_t limit = kDocumentBlobLimit;
};

// Errors: "document exceeds the {} MiB safety limit" (a total equal to the limit passes) and
// "not enough memory to encode document". Storage grows geometrically up to the limit, so
// many small writes stay linear in time.
std::expected<void, CappedWriteError> capped_write(CappedDocumentBuffer& buffer,
                                                   std::span<const std::uint8_t> data);

}  // namespace quoril
