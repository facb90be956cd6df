#include "common/bytes_digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace quoril {
namespace {

std::uint64_t digest_of(const std::vector<std::uint8_t>& bytes) {
  BytesDigest d;
  d.bytes(bytes.data(), bytes.size());
  return d.digest();
}

// A frame is drawn again only when its digest changes: every byte of every lane and of the
// tail counts, and so does the length (a list one zero byte longer is another list).
TEST(BytesDigest, EveryByteAndTheLengthCount) {
  std::set<std::uint64_t> seen;
  std::size_t digests = 0;
  for (std::size_t size : {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 70}) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i * 37 + 11);
    const std::uint64_t plain = digest_of(bytes);
    EXPECT_EQ(plain, digest_of(bytes)) << size;
    seen.insert(plain);
    ++digests;
    for (std::size_t i = 0; i < size; ++i)
      for (const std::uint8_t flip : {0x01, 0x80}) {
        std::vector<std::uint8_t> changed = bytes;
        changed[i] ^= flip;
        seen.insert(digest_of(changed));
        ++digests;
      }
    std::vector<std::uint8_t> zeros(size), longer = bytes;
    longer.push_back(0);
    seen.insert(digest_of(zeros));
    seen.insert(digest_of(longer));
    digests += 2;
  }
  // Two lists come twice: the empty one (as itself and as no zeros) and one zero byte (the
  // empty list made longer, and one zero).
  EXPECT_EQ(seen.size(), digests - 2);
}

}  // namespace
}  // namespace quoril
