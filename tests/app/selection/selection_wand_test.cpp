// The Magic Wand's coverage: the region around the click with hard edges at tolerance 0, the
// regions around each symmetric copy of the click, and nothing from a copy off the canvas.
#include <gtest/gtest.h>

#include "app/selection/selection_wand.h"
#include "tools/fill/fill_region.h"
#include "vector/symmetry_map.h"

namespace quoril {
namespace {

constexpr std::uint32_t kWandW = 20, kWandH = 10;

// White, with two black 6 x 6 squares mirrored across x = 10: x 2..7 and 12..17, y 2..7.
std::vector<std::uint8_t> two_squares() {
  std::vector<std::uint8_t> px(std::size_t{kWandW} * kWandH * 4, 255);
  for (std::uint32_t y = 2; y < 8; ++y)
    for (std::uint32_t x : {2u, 3u, 4u, 5u, 6u, 7u, 12u, 13u, 14u, 15u, 16u, 17u})
      for (int c = 0; c < 3; ++c) px[(std::size_t{y} * kWandW + x) * 4 + c] = 0;
  return px;
}

TEST(SelectionWand, RegionsOfTheClickAndItsSymmetricCopies) {
  SymmetrySettings mirror;
  mirror.mode = 1;  // across the vertical line through the centre
  mirror.centre = {10.0f, 5.0f};
  SymmetrySettings off_canvas = mirror;
  off_canvas.centre = {1.0f, 5.0f};  // the copy of a click at x = 3 lands at x = -1
  struct Case {
    const char* what;
    std::uint32_t x, y;
    bool contiguous;
    SymmetrySettings symmetry;
    bool left, right, background;
  };
  const Case cases[] = {
      {"the clicked square only", 3, 3, true, {}, true, false, false},
      {"its mirrored copy too", 3, 3, true, mirror, true, true, false},
      {"a copy off the canvas is skipped", 3, 3, true, off_canvas, true, false, false},
      {"every matching pixel without contiguity", 3, 3, false, {}, true, true, false},
      {"the background around both", 0, 0, true, mirror, false, false, true},
  };
  const auto px = two_squares();
  for (const Case& c : cases) {
    FillRegionOptions options;
    options.contiguous = c.contiguous;
    const WandCoverage wand = magic_wand_coverage(px, kWandW, kWandH, false, c.x, c.y, 0, options, c.symmetry);
    ASSERT_TRUE(wand.found) << c.what;
    ASSERT_EQ(wand.coverage.size(), std::size_t{kWandW} * kWandH) << c.what;
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return int(wand.coverage[std::size_t{y} * kWandW + x]); };
    // Tolerance 0: full or nothing, edges included.
    EXPECT_EQ(at(2, 2), c.left ? 255 : 0) << c.what;
    EXPECT_EQ(at(7, 7), c.left ? 255 : 0) << c.what;
    EXPECT_EQ(at(12, 7), c.right ? 255 : 0) << c.what;
    EXPECT_EQ(at(1, 2), c.background ? 255 : 0) << c.what;
    EXPECT_EQ(at(19, 9), c.background ? 255 : 0) << c.what;
  }
}

TEST(SelectionWand, OutOfRangeInputGivesNothing) {
  const auto px = two_squares();
  EXPECT_TRUE(magic_wand_coverage(px, kWandW, kWandH, false, kWandW, 0, 0, {}, {}).coverage.empty());
  EXPECT_TRUE(magic_wand_coverage(std::span(px).first(10), kWandW, kWandH, false, 0, 0, 0, {}, {}).coverage.empty());
}

}  // namespace
}  // namespace quoril
