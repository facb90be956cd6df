#include "io/native/container/zip_layout.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace quoril {

std::uint32_t zip_crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
  // zlib's crc32 gives the same values as the byte-at-a-time table and is far faster; feed
  // it in pieces its length type can hold.
  uLong crc = previous;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  constexpr std::size_t kChunk = std::numeric_limits<uInt>::max() / 2 + 1;
  while (left > 0) {
    const std::size_t n = std::min(left, kChunk);
    crc = crc32(crc, p, static_cast<uInt>(n));
    p += n;
    left -= n;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace quoril
