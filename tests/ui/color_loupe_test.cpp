// Where the colour loupe goes beside a held finger: above it, below it near the top, clamped
// into the free area, smaller in a small one, and nowhere in one too small.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/color_loupe.h"

namespace quoril {
namespace {

TEST(ColorLoupe, SitsBesideTheFingerInsideTheFreeArea) {
  const UiRect screen = UiRect::from_min_size(0, 0, 1920, 1080);
  const UiRect canvas = UiRect::from_min_max(100, 100, 900, 700);  // free area 108..892 x 108..692
  struct Case {
    const char* what;
    UiRect canvas;
    std::array<float, 2> pointer;
    float ppp;
    std::optional<UiPoint> center;
    float radius;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {"above the finger", canvas, {400, 400}, 1, UiPoint{400, 328}, 42},
      {"below it near the top", canvas, {400, 150}, 1, UiPoint{400, 222}, 42},
      {"clamped in at the bottom right", canvas, {890, 690}, 1, UiPoint{850, 618}, 42},
      {"clamped in at the left", canvas, {110, 400}, 1, UiPoint{150, 328}, 42},
      {"device pixels become points", canvas, {800, 800}, 2, UiPoint{400, 328}, 42},
      {"a small area shrinks it to half its smaller side",
       UiRect::from_min_max(100, 100, 160, 400), {130, 300}, 1, UiPoint{130, 248}, 22},
      {"an area under 24 points shows none", UiRect::from_min_max(100, 100, 139, 400), {120, 300}, 1, std::nullopt, 0},
      {"a position that is not a number takes the middle", canvas, {nan, 400}, 1, UiPoint{500, 328}, 42},
  };
  for (const Case& c : cases) {
    const auto at = loupe_layout(c.canvas, screen, c.pointer, c.ppp);
    ASSERT_EQ(at.has_value(), c.center.has_value()) << c.what;
    if (!at) continue;
    EXPECT_EQ(at->center, *c.center) << c.what;
    EXPECT_FLOAT_EQ(at->radius, c.radius) << c.what;
    EXPECT_EQ(at->clip, c.canvas.shrink(8)) << c.what;
  }
}

}  // namespace
}  // namespace quoril
