/*
 * Checks when two paints count as equal and whether a copied paint is independent of its source,
 * over solid, gradient, pattern and empty paints, with NaN and signed zero as the edge cases.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vector/vector_paint.h"

namespace quoril {
namespace {

GradientPaint two_stop_gradient() {
  GradientPaint g;
  g.ramp.stops = {{0.0f, {1, 2, 3}, 255, false}, {1.0f, {4, 5, 6}, 128, true}};
  return g;
}

TEST(VectorPaint, EqualityComparesKindsAndEveryField) {
  EXPECT_TRUE(paint_eq(NoPaint{}, NoPaint{}));
  EXPECT_FALSE(paint_eq(NoPaint{}, SolidPaint{}));
  SolidPaint linked{{9, 9, 9, 255}, 7, 1.0f};
  SolidPaint plain{{9, 9, 9, 255}, std::nullopt, 1.0f};
  EXPECT_FALSE(paint_eq(linked, plain)) << "a swatch link is part of the paint";
  EXPECT_TRUE(paint_eq(plain, clone_paint(plain)));
  // -0.0f and 0.0f compare equal as floats although their bits differ, so a bytewise comparison
  // would fail here.
  SolidPaint negative_zero = plain;
  negative_zero.tint = -0.0f;
  plain.tint = 0.0f;
  EXPECT_TRUE(paint_eq(plain, negative_zero));

  GradientPaint a = two_stop_gradient(), b = two_stop_gradient();
  EXPECT_TRUE(paint_eq(a, b));
  std::swap(b.ramp.stops[0], b.ramp.stops[1]);
  EXPECT_FALSE(paint_eq(a, b)) << "stop order counts";
  b = two_stop_gradient();
  a.link = 1;
  b.link = 2;
  EXPECT_FALSE(gradient_paint_eq(a, b));
  b.link = 1;
  EXPECT_TRUE(gradient_paint_eq(a, b));
  b.focal[1] = 0.5f;
  EXPECT_FALSE(gradient_paint_eq(a, b));
  // Put back first, so that the focal radius is the one field left to tell the two apart.
  b.focal[1] = a.focal[1];
  b.focal_radius = 0.25f;
  EXPECT_FALSE(gradient_paint_eq(a, b)) << "the focal circle counts";
}

TEST(VectorPaint, ANaNIsNeverEqualEvenToItsOwnCopy) {
  PatternPaint p;
  p.opacity = std::nanf("");
  const VectorPaint copy = clone_paint(p);
  EXPECT_FALSE(paint_eq(p, copy));
  GradientPaint g = two_stop_gradient();
  g.xform[2] = std::nanf("");
  EXPECT_FALSE(paint_eq(g, clone_paint(g)));
}

TEST(VectorPaint, ACopyOwnsItsStops) {
  GradientPaint g = two_stop_gradient();
  VectorPaint copy = clone_paint(g);
  // Writing through the copy would also change the source if both held the same stop list.
  std::get<GradientPaint>(copy).ramp.stops[0].alpha = 1;
  EXPECT_EQ(g.ramp.stops[0].alpha, 255);
}

}  // namespace
}  // namespace quoril
