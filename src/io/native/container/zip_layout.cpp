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

std::uint32_t zip_crc32_combine(std::uint32_t first, std::uint32_t second,
                                std::uint64_t second_length) {
  static_assert(sizeof(z_off_t) >= 8, "zlib takes 64-bit lengths on this platform");
  const auto length = static_cast<z_off_t>(std::min<std::uint64_t>(
      second_length, static_cast<std::uint64_t>(std::numeric_limits<z_off_t>::max())));
  return static_cast<std::uint32_t>(
      crc32_combine(first, second, length));
}

}  // namespace quoril
