/*
 * Checks lines of drawn points on small strokes: their padded bounds, the width and dynamics at a
 * parameter, and the flattening into short centerline pieces. The parameter counts points, so 2 is
 * the third point and 2.5 lies halfway to the next. Each test builds its own stroke and shares
 * nothing with the others.
 */
#include "brush/strokes/stroke_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vector_strokes/stroke_fixtures.h"

namespace quoril {
namespace {

using test::at;
using test::line;

TEST(StrokeLine, EmptyAndOnePointLines) {
  // The brush pointer is null here, and the width is still expected to come out, taken from the
  // default preset.
  const VectorStroke empty = new_vector_stroke({}, 1, false, nullptr, {0, 0, 0}, 1);
  EXPECT_EQ(empty.bounds, (StrokeBounds{0, 0, 0, 0}));
  const StrokeDynamics d = stroke_dynamics_at(empty, 3);
  EXPECT_EQ(d.pressure, 1);
  EXPECT_EQ(d.width_factor, 1);
  EXPECT_EQ(stroke_point_at(empty, 2), StrokePoint{});
  // The default brush follows pressure; at pressure 1 its size is whole.
  EXPECT_FLOAT_EQ(stroke_width_at(empty, 0), 0.5f * default_brush_preset().size);

  const VectorStroke one = line({at(5, 7)});
  // Half-width 5 times 1.5 gives 7.5, then the document margin and 2 more. The bounds are compared
  // exactly, so this float expression has to round as the bounds code does.
  const float pad = 1.5f * 0.5f * 10 + kStrokeDocumentMargin + 2;
  EXPECT_EQ(one.bounds, (StrokeBounds{5 - pad, 7 - pad, 5 + pad, 7 + pad}));
  for (float s : {-1.0f, 0.0f, 5.0f}) EXPECT_EQ(stroke_point_at(one, s), one.points[0]);
  EXPECT_TRUE(flatten_stroke_centerline(one).empty());
}

TEST(StrokeLine, ThinnestLineAndItsPad) {
  const VectorStroke thin = line({at(0, 0, 0), at(10, 0, 0)});
  // A width factor of 0 does not make the line vanish: the width stops at 0.5.
  EXPECT_EQ(stroke_width_at(thin, 0.5f), 0.5f);
  const float pad = 1.5f * 0.5f * 10 * 0.01f + kStrokeDocumentMargin + 2;  // width factor counts as 0.01
  EXPECT_NEAR(thin.bounds.min_x, -pad, 1e-5);
  EXPECT_NEAR(thin.bounds.max_x, 10 + pad, 1e-5);
}

TEST(StrokeLine, WrappingAndTheCenterlineChain) {
  struct Case {
    const char* name;
    VectorStroke stroke;
    // Last parameter of the line. Four open points end at 3; closing them adds the segment from
    // point 3 back to point 0, so the end is 4.
    float end;
  };
  const Case cases[] = {
      {"open", line({at(0, 0), at(20, 5), at(40, -5), at(60, 0)}), 3},
      {"closed square wraps", line({at(0, 0), at(20, 0), at(20, 20), at(0, 20)}, true), 4},
      {"closed pair does not wrap", line({at(0, 0), at(20, 0)}, true), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stroke_end_param(c.stroke), c.end);
    const auto pieces = flatten_stroke_centerline(c.stroke);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.front().t0, 0);
    EXPECT_FLOAT_EQ(pieces.back().t1, c.end);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      // The painted line stays inside the bounds, and the pieces form one rising chain.
      for (Vec2 p : {pieces[i].from, pieces[i].to}) {
        EXPECT_GE(p.x, c.stroke.bounds.min_x);
        EXPECT_LE(p.x, c.stroke.bounds.max_x);
        EXPECT_GE(p.y, c.stroke.bounds.min_y);
        EXPECT_LE(p.y, c.stroke.bounds.max_y);
      }
      EXPECT_LT(pieces[i].t0, pieces[i].t1);
      if (i > 0) {
        // Exact equality: a piece starts at the very values its predecessor ended on, so rounding
        // leaves no gap.
        EXPECT_EQ(pieces[i].from, pieces[i - 1].to);
        EXPECT_EQ(pieces[i].t0, pieces[i - 1].t1);
      }
    }
    // Whole parameters sit on the points the line was drawn through.
    for (std::size_t i = 0; i < c.stroke.points.size(); ++i) {
      const StrokePoint p = stroke_point_at(c.stroke, float(i));
      EXPECT_NEAR(p.x, c.stroke.points[i].x, 1e-3);
      EXPECT_NEAR(p.y, c.stroke.points[i].y, 1e-3);
    }
  }
}

TEST(StrokeLine, DynamicsInterpolateAcrossTheClosingSegment) {
  VectorStroke square = line({at(0, 0), at(20, 0), at(20, 20), at(0, 20)}, true);
  square.points[3].pressure = 0.2f;
  square.points[0].pressure = 0.6f;
  // Halfway along the closing segment, between point 3 (0.2) and point 0 (0.6): 0.2 + 0.5 x 0.4 =
  // 0.4.
  EXPECT_FLOAT_EQ(stroke_dynamics_at(square, 3.5f).pressure, 0.4f);
  const StrokePoint back = stroke_point_at(square, 4);
  EXPECT_FLOAT_EQ(back.pressure, 0.6f);
  EXPECT_NEAR(back.x, 0, 1e-4);
  EXPECT_NEAR(back.y, 0, 1e-4);
  // Past either end the parameter is clamped.
  EXPECT_FLOAT_EQ(stroke_dynamics_at(square, -2).pressure, 0.6f);
  // NaN reads as the start of the line, like -2.
  EXPECT_FLOAT_EQ(stroke_dynamics_at(square, std::numeric_limits<float>::quiet_NaN()).pressure, 0.6f);
}

TEST(StrokeLine, UnusablePositionsLeaveNoPieces) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const VectorStroke s = line({at(0, 0), at(10, 0), at(nan, 3), at(30, 0), at(40, 0)});
  for (const CenterlinePiece& p : flatten_stroke_centerline(s)) {
    EXPECT_TRUE(std::isfinite(p.from.x) && std::isfinite(p.from.y) && std::isfinite(p.to.x) && std::isfinite(p.to.y));
  }
  EXPECT_TRUE(std::isfinite(s.bounds.min_x) && std::isfinite(s.bounds.max_x));
  // A point needs both coordinates finite to count; the second one has a usable y but no x, so
  // nothing is left to bound.
  EXPECT_FALSE(stroke_samples_bounds(std::vector{at(nan, nan), at(nan, 1)}, false).has_value());
}

}  // namespace
}  // namespace quoril
