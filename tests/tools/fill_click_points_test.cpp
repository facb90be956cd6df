#include "tools/fill/fill_click_points.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

using Pixels = std::vector<std::array<std::uint32_t, 2>>;

SymmetrySettings symmetry(std::uint8_t mode, std::array<float, 2> centre, std::uint32_t sectors = 0,
                          std::uint8_t mirror = 0) {
  SymmetrySettings s;
  s.mode = mode;
  s.centre = centre;
  s.sectors = sectors;
  s.mirror = mirror;
  return s;
}

// A click stands for the pixel under each symmetric copy of its centre, the click first; copies
// that leave the canvas or land on a pixel already taken are dropped.
TEST(FillClickPoints, EachSymmetricCopyOnTheCanvasOnce) {
  struct Case {
    const char* what;
    SymmetrySettings s;
    std::uint32_t x, y;
    Pixels want;
  };
  const Case cases[] = {
      {"symmetry off", symmetry(0, {50, 50}), 10, 20, {{10, 20}}},
      {"mirror across the vertical axis", symmetry(1, {50, 50}), 10, 20, {{10, 20}, {89, 20}}},
      {"mirror across the horizontal axis", symmetry(2, {50, 50}), 10, 20, {{10, 20}, {10, 79}}},
      {"four-way", symmetry(3, {50, 50}), 10, 20, {{10, 20}, {89, 20}, {10, 79}, {89, 79}}},
      {"four-way on the centre pixel: one fill", symmetry(3, {50.5f, 50.5f}), 50, 50, {{50, 50}}},
      {"the mirror copy off the canvas", symmetry(1, {90, 50}), 10, 20, {{10, 20}}},
      {"radial, two sectors counted as two", symmetry(4, {50, 50}, 1), 10, 20, {{10, 20}, {89, 79}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(symmetric_click_pixels(c.s, c.x, c.y, 100, 100), c.want) << c.what;
  EXPECT_EQ(symmetric_click_pixels(symmetry(4, {50, 50}, 6, 1), 10, 50, 100, 100).size(), 12u)
      << "radial mirror doubles the sectors";
}

}  // namespace
}  // namespace quoril
