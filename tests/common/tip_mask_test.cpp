// Brush tip masks from pictures: the reduced size, darkness versus transparency, and the
// refusals of malformed pictures.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/tip_mask.h"

namespace quoril {
namespace {

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t grey, std::uint8_t alpha) {
  std::vector<std::uint8_t> px;
  for (std::uint64_t i = 0; i < std::uint64_t{w} * h; ++i) px.insert(px.end(), {grey, grey, grey, alpha});
  return px;
}

TEST(TipMask, ReducedSizesKeepTheAspect) {
  struct Case {
    std::uint32_t w, h, mw, mh;
  };
  for (const Case& c : {Case{1024, 256, 512, 128}, Case{4000, 3, 512, 1}, Case{512, 300, 512, 300}, Case{3, 700, 2, 467},
                        Case{1, 1, 1, 1}}) {
    auto mask = tip_mask_from_image(c.w, c.h, solid(c.w, c.h, 0, 255));
    ASSERT_TRUE(mask) << mask.error();
    EXPECT_EQ(mask->width, c.mw) << c.w << "x" << c.h;
    EXPECT_EQ(mask->height, c.mh) << c.w << "x" << c.h;
    EXPECT_EQ(mask->coverage.size(), std::size_t{c.mw} * c.mh);
    // A reduced black picture stays black: the tent weights sum to one.
    EXPECT_TRUE(std::ranges::all_of(mask->coverage, [](std::uint8_t v) { return v == 255; }));
  }
}

TEST(TipMask, TentFilterAveragesNeighbours) {
  // Black and white columns halved: inside, taps 2i-1..2i+2 weigh 1/4, 3/4, 3/4, 1/4 and give
  // grey 127.5, rounded to 128; the first sample has no left tap and keeps 255 x 0.75 / 1.75.
  std::vector<std::uint8_t> px = solid(1024, 1, 0, 255);
  for (std::size_t x = 1; x < 1024; x += 2) px[x * 4] = px[x * 4 + 1] = px[x * 4 + 2] = 255;
  auto mask = tip_mask_from_image(1024, 1, px);
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->coverage[0], 146);  // 255 - 109 + 0.5
  EXPECT_EQ(mask->coverage[1], 127);  // 255 - 128 + 0.5
}

TEST(TipMask, DarknessWhenOpaqueElseTransparency) {
  EXPECT_EQ(tip_mask_from_image(2, 2, solid(2, 2, 255, 255))->coverage, std::vector<std::uint8_t>(4, 0));
  EXPECT_EQ(tip_mask_from_image(2, 2, solid(2, 2, 0, 255))->coverage, std::vector<std::uint8_t>(4, 255));
  EXPECT_EQ(tip_mask_from_image(1, 1, solid(1, 1, 128, 255))->coverage[0], 127);  // 255 - 128 + 0.5
  // One pixel at alpha 249 makes the whole mask come from alpha, opaque pixels included.
  std::vector<std::uint8_t> px = solid(2, 1, 255, 255);
  px[7] = 249;
  EXPECT_EQ(tip_mask_from_image(2, 1, px)->coverage, (std::vector<std::uint8_t>{255, 249}));
  px[7] = 250;
  EXPECT_EQ(tip_mask_from_image(2, 1, px)->coverage, (std::vector<std::uint8_t>{0, 0}));
}

TEST(TipMask, MalformedPicturesAreRefused) {
  EXPECT_EQ(tip_mask_from_image(0, 4, {}).error(), "the tip picture is empty (0 x 4)");
  EXPECT_EQ(tip_mask_from_image(2, 2, std::vector<std::uint8_t>(15)).error(), "the tip picture has 15 bytes; 2 x 2 needs 16");
}

}  // namespace
}  // namespace quoril
