/*
 * Checks the overlapping fill and stroke chips: which one a point hits, what their tooltips say,
 * and which chip and glyph colours a paint gives.
 */
#include <gtest/gtest.h>

#include "ui/tools/paint_target_chips.h"

namespace quoril {
namespace {

TEST(PaintTargetChips, TheFillTakesTheOverlapAndTheStrokeItsOwnCorner) {
  // The options bar's pair: 15-point chips 7 points apart.
  const ChipSquares chips = chip_squares({100, 50}, 15, 7);
  struct Case {
    UiPoint at;
    std::optional<std::uint8_t> target;
  };
  const Case cases[] = {
      {{101, 51}, 0},  {{110, 60}, 0},  // the overlap
      {{120, 70}, 1},  {{121, 52}, std::nullopt}, {{101, 70}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(chip_target_at(chips, c.at), c.target) << c.at.x << "," << c.at.y;
}

TEST(PaintTargetChips, TooltipsNameTheBoundChord) {
  EXPECT_EQ(target_chip_tooltip(false, "X"), "Fill. Click to target it, then pick in the Color panel (X)");
  EXPECT_EQ(target_chip_tooltip(true, std::nullopt), "Stroke. Click to target it, then pick in the Color panel");
  EXPECT_EQ(swap_paint_tooltip(std::nullopt), "Swap fill and stroke");
  EXPECT_EQ(default_paint_tooltip("D"), "Default paint: white fill, black stroke (D)");
}

TEST(PaintTargetChips, ColourAndGlyphFollowThePaint) {
  PaintSummary none;
  // Without paint the stored colour is ignored and the chip is white.
  none.has_paint = false;
  none.color = {10, 10, 10, 255};
  EXPECT_EQ(chip_color(none), opaque(255, 255, 255));
  PaintSummary half;
  half.color = {200, 10, 10, 40};
  EXPECT_EQ(chip_color(half), opaque(200, 10, 10));  // shown opaque
  EXPECT_FALSE(chip_glyph_black(opaque(0, 0, 0)));
  EXPECT_TRUE(chip_glyph_black(opaque(255, 255, 255)));
  EXPECT_FALSE(chip_glyph_black(opaque(140, 140, 140)));  // luminance 140 is not above it
  EXPECT_TRUE(chip_glyph_black(opaque(141, 141, 141)));
}

}  // namespace
}  // namespace quoril
