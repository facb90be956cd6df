/*
 * Checks the mask run-length coding against exact bytes, then by round trip and with damaged
 * input.
 */
#include "edit/undo_payloads.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

TEST(MaskRle, PacksRunsAndLiterals) {
  std::vector<std::uint8_t> run130(130, 9), run131(131, 9);
  EXPECT_EQ(pack_mask_rle(run130), (std::vector<std::uint8_t>{255, 9}));
  EXPECT_EQ(pack_mask_rle(run131), (std::vector<std::uint8_t>{255, 9, 0, 9}));
  EXPECT_TRUE(pack_mask_rle({}).empty());
  std::vector<std::uint8_t> mixed = {1, 2, 3, 3, 3, 4};
  // Literals store their length minus one, and runs their length plus 125: 1, 2 become 1, 1, 2,
  // three 3s become 128, 3, and the last 4 becomes 0, 4.
  EXPECT_EQ(pack_mask_rle(mixed), (std::vector<std::uint8_t>{1, 1, 2, 128, 3, 0, 4}));
}

TEST(MaskRle, RoundTripsAndRefusesDamage) {
  std::vector<std::uint8_t> plane(1000);
  for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = std::uint8_t((i / 7) % 3 == 0 ? 255 : i);
  auto packed = pack_mask_rle(plane);
  EXPECT_EQ(unpack_mask_rle(packed, plane.size()), plane);
  EXPECT_FALSE(unpack_mask_rle(packed, plane.size() - 1));
  EXPECT_FALSE(unpack_mask_rle(packed, plane.size() + 1));
  std::vector<std::uint8_t> missing_value = {255};
  EXPECT_FALSE(unpack_mask_rle(missing_value, 130));
  // The header 3 promises four literal bytes, but two follow.
  std::vector<std::uint8_t> short_literal = {3, 1, 2};
  EXPECT_FALSE(unpack_mask_rle(short_literal, 4));
}

}  // namespace
}  // namespace quoril
