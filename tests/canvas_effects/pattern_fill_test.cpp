// The pattern fill: placement, scaling, wrap-around and the refusals that leave the buffer alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/pattern_fill.h"

namespace quoril {
namespace {

std::vector<std::uint8_t> pattern_2x2() {
  // (0,0) red, (1,0) green, (0,1) blue, (1,1) white; all opaque.
  return {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
}

std::array<std::uint8_t, 4> px(const std::vector<std::uint8_t>& buf, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * w + x) * 4;
  return {buf[i], buf[i + 1], buf[i + 2], buf[i + 3]};
}

TEST(PatternFill, PlacementAndWrap) {
  const auto pat = pattern_2x2();
  std::vector<std::uint8_t> out(5 * 3 * 4, 7);
  fill_with_pattern_tile(out, 5, 3, {2, 2, pat}, {100, 0, 0});
  EXPECT_EQ(px(out, 5, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(out, 5, 3, 1), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(px(out, 5, 4, 2), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // 200 %: odd columns average two pattern pixels, the half rounded up.
  fill_with_pattern_tile(out, 5, 3, {2, 2, pat}, {200, 0, 0});
  EXPECT_EQ(px(out, 5, 2, 0), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(px(out, 5, 1, 0), (std::array<std::uint8_t, 4>{128, 128, 0, 255}));
  // An offset of one column shows the pattern's last column first.
  fill_with_pattern_tile(out, 5, 3, {2, 2, pat}, {100, 1, 0});
  EXPECT_EQ(px(out, 5, 0, 0), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
}

TEST(PatternFill, RefusedInputLeavesTheBufferAlone) {
  const auto pat = pattern_2x2();
  const std::vector<std::uint8_t> before(4 * 4 * 4, 9);
  struct Case {
    PatternTile tile;
    PatternPlacement at;
  };
  std::vector<std::uint8_t> short_pat(pat.begin(), pat.end() - 1);
  const std::vector<Case> cases = {
      {{2, 2, pat}, {0.5, 0, 0}},  {{2, 2, pat}, {1001, 0, 0}}, {{2, 2, pat}, {100, 1000001, 0}},
      {{2, 2, pat}, {100, NAN, 0}}, {{8193, 1, pat}, {100, 0, 0}}, {{2, 2, short_pat}, {100, 0, 0}},
  };
  for (const Case& c : cases) {
    auto out = before;
    fill_with_pattern_tile(out, 4, 4, c.tile, c.at);
    EXPECT_EQ(out, before);
  }
  std::vector<std::uint8_t> none;
  fill_with_pattern_tile(none, 0, 3, {2, 2, pat}, {100, 0, 0});  // width 0 passes, writes nothing
}

}  // namespace
}  // namespace quoril
