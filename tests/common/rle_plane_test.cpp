#include "common/rle_plane.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

TEST(RlePlane, RoundTripsBothFormsAndRefusesBadPlanes) {
  // Flat: runs; noise: raw; empty: runs with none.
  std::vector<std::uint8_t> flat(4 * 1000, 7), noise(4 * 64);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 37 + 11);
  for (const auto& plane : {flat, noise, std::vector<std::uint8_t>{}}) {
    const auto packed = encode_rle_u32_plane(plane);
    EXPECT_LE(packed.size(), plane.size() + 1);
    EXPECT_EQ(decode_rle_u32_plane(packed, plane.size() / 4).value(), plane);
  }
  EXPECT_EQ(encode_rle_u32_plane(flat).front(), 1);
  EXPECT_EQ(encode_rle_u32_plane(noise).front(), 0);
  EXPECT_EQ(encode_rle_u32_plane(flat).size(), 9u);
  EXPECT_EQ(encode_rle_u32_plane(std::vector<std::uint8_t>{}), std::vector<std::uint8_t>{0});
  EXPECT_EQ(encode_rle_u32_plane(std::vector<std::uint8_t>{1, 2, 3, 4}).size(), 5u);  // one run costs more
  EXPECT_EQ(decode_rle_u32_plane(std::vector<std::uint8_t>{1}, 0).value(), std::vector<std::uint8_t>{});

  const auto packed = encode_rle_u32_plane(flat);
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint64_t values;
  } bad[] = {
      {{}, 0},
      {{2, 0, 0, 0, 0}, 1},                   // unknown form
      {packed, 999},                          // more values than expected
      {packed, 1001},                         // fewer
      {{1, 1, 0, 0, 0, 9}, 1},                // a run cut short
      {{1, 0, 0, 0, 0, 9, 9, 9, 9, 1, 0, 0, 0, 9, 9, 9, 9}, 1},  // an empty run before a full one
      {{1, 1, 0, 0, 0, 9, 9, 9, 9, 5, 5, 5}, 1},             // three stray bytes after the last run
      {{0, 1, 2, 3, 4, 5}, 1},                // raw plane one byte too long
      {{0, 1, 2, 3}, 1},                      // raw plane too short
      {{1, 255, 255, 255, 255, 0, 0, 0, 0}, 1ull << 61},  // far too large a plane
  };
  for (const Case& c : bad) EXPECT_FALSE(decode_rle_u32_plane(c.bytes, c.values)) << c.values;
}

}  // namespace
}  // namespace quoril
