/*
 * Exercises editing of brush strokes: finding the nearest position, hit testing with a circle,
 * inserting a point, and cutting a stroke into pieces that become strokes again. Positions are
 * parameters whose whole part is the segment and whose fraction is the place within it. Cutting
 * returns plain points, and stroke_from_piece then gives them the identity and brush of the source
 * stroke.
 */
#include "brush/strokes/stroke_edits.h"

#include <gtest/gtest.h>

#include "vector_strokes/stroke_fixtures.h"

namespace quoril {
namespace {

using test::at;
using test::line;

// Points lie on y = 0, one every step pixels. The first stroke only supplies a brush; the result
// is built anew once all points are in place.
VectorStroke straight(int points, float step = 10) {
  VectorStroke s = line({});
  for (int i = 0; i < points; ++i) s.points.push_back(at(float(i) * step, 0));
  return new_vector_stroke(s.points, 7, false, s.brush, {1, 2, 3}, 1);
}

TEST(StrokeEdits, NearestParameter) {
  const VectorStroke s = straight(3);
  const StrokeNearest n = nearest_stroke_param(s, {15, 3});
  ASSERT_TRUE(n.found);
  // x = 15 is halfway through the second segment, hence 1.5.
  EXPECT_NEAR(n.param, 1.5, 0.02);
  EXPECT_NEAR(n.distance, 3, 1e-3);
  const StrokeNearest one = nearest_stroke_param(line({at(1, 1)}), {4, 5});
  EXPECT_TRUE(one.found);
  // A single point has no segment, so the parameter is 0 and the distance is plain, here 3-4-5.
  EXPECT_EQ(one.param, 0);
  EXPECT_FLOAT_EQ(one.distance, 5);
  EXPECT_FALSE(nearest_stroke_param(line({}), {0, 0}).found);
}

// The circle touches when its distance from the line is within its radius plus the local
// half-width. At distance 7, radius 2.5 reaches (5 + 2.5) and 1.5 does not (6.5). The widening
// line shows that testing the nearest point is not enough: there 12 exceeds 1 + 1, but the end,
// about 17 away, paints 25 px out.
TEST(StrokeEdits, CircleTouchesThePaintedBody) {
  const VectorStroke even = straight(3);  // half-width 5 everywhere
  // The line widens from 1 to 25 px over its second segment.
  const VectorStroke widening = line({at(0, 0, 0.2f), at(10, 0, 0.2f), at(20, 0, 5)});
  const VectorStroke narrow = line({at(0, 0, 0.2f), at(10, 0, 0.2f), at(20, 0, 0.2f)});
  const VectorStroke dot = line({at(0, 0)});
  struct Case {
    const char* name;
    const VectorStroke* stroke;
    Vec2 centre;
    float radius;
    bool touches;
  };
  const Case cases[] = {
      {"width and radius reach", &even, {15, 7}, 2.5f, true},
      {"just short", &even, {15, 7}, 1.5f, false},
      {"far outside the bounds", &even, {500, 500}, 3, false},
      // Nearest to the thin part, but the wide end further along reaches the circle.
      {"a wider stretch further along", &widening, {8, 12}, 1, true},
      {"no wider stretch", &narrow, {8, 12}, 1, false},
      {"one point", &dot, {6, 0}, 1.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stroke_touches_circle(*c.stroke, c.centre, c.radius), c.touches);
  }
}

TEST(StrokeEdits, InsertAndPointsBetween) {
  const VectorStroke s = straight(5);
  // Parameters beyond either end are clamped to 0 and 4. The new point goes after the segment's
  // start, so index 0 is not displaced even for -3.
  EXPECT_EQ(insert_stroke_point(s, -3).index, 1u);
  EXPECT_EQ(insert_stroke_point(s, 9).index, 5u);
  const InsertedStrokePoint mid = insert_stroke_point(s, 1.5f);
  EXPECT_EQ(mid.index, 2u);
  EXPECT_EQ(mid.points.size(), 6u);
  EXPECT_EQ(mid.points[2], stroke_point_at(s, 1.5f));

  // A range this short yields no piece, so the optional must be checked.
  EXPECT_FALSE(stroke_points_between(s, 2, 2.00005f).has_value());
  const auto between = stroke_points_between(s, 1.5f, 3);
  ASSERT_TRUE(between.has_value());
  // An interpolated start, the stored point 2, and the end at 3.
  ASSERT_EQ(between->size(), 3u);
  EXPECT_EQ((*between)[0], stroke_point_at(s, 1.5f));
  EXPECT_EQ((*between)[1], s.points[2]);
  EXPECT_NEAR((*between)[2].x, s.points[3].x, 1e-3);
}

TEST(StrokeEdits, SplitSimplifyAndPieces) {
  EXPECT_FALSE(split_stroke_at(line({at(0, 0), at(1, 0)}), 0.5f).has_value());  // halves of 0.5
  const VectorStroke s = straight(5);
  const auto halves = split_stroke_at(s, 1.5f);
  ASSERT_TRUE(halves.has_value());
  EXPECT_EQ(halves->first.front(), s.points.front());
  // The cut point belongs to both halves, so they meet without a gap.
  EXPECT_EQ(halves->first.back(), halves->second.front());
  EXPECT_NEAR(halves->second.back().x, s.points.back().x, 1e-3);

  const std::vector two{at(0, 0), at(0.1f, 0)};
  // Two points are returned as they are, even when the tolerance exceeds their distance.
  EXPECT_EQ(simplify_stroke_points(two, 1e6f), two);
  EXPECT_EQ(simplify_stroke_points(s.points, 0.5f).size(), 2u);

  const VectorStroke head = stroke_from_piece(s, halves->first);
  // The flags tell whether a piece still has the source's own start or end; a cut end does not
  // count.
  EXPECT_TRUE(head.starts_at_origin);
  EXPECT_FALSE(head.ends_at_origin);
  EXPECT_EQ(head.id, s.id);
  EXPECT_EQ(head.brush, s.brush);
  const VectorStroke middle = stroke_from_piece(s, *stroke_points_between(s, 1.2f, 2.8f));
  EXPECT_FALSE(middle.starts_at_origin || middle.ends_at_origin);
  VectorStroke closed = s;
  closed.closed = true;
  // A closed source has no ends of its own, so even a piece with all its points sets neither flag,
  // and the piece is open.
  const VectorStroke from_closed = stroke_from_piece(closed, s.points);
  EXPECT_FALSE(from_closed.starts_at_origin || from_closed.ends_at_origin || from_closed.closed);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(StrokeEdits, HugeAndTinyLines) {
  // Far out on the canvas the kernels still find the line; a line shorter than a usable piece
  // cannot be split.
  const VectorStroke far = line({at(1e7f, 1e7f), at(1e7f + 40, 1e7f), at(1e7f + 80, 1e7f)});
  // Floats near 1e7 are 1 apart, so offsets of 40 and 3 are still exact.
  const StrokeNearest n = nearest_stroke_param(far, {1e7f + 40, 1e7f + 3});
  ASSERT_TRUE(n.found);
  EXPECT_NEAR(n.param, 1, 0.05);
  // 8 is within 5 + 4.
  EXPECT_TRUE(stroke_touches_circle(far, {1e7f + 40, 1e7f + 8}, 4));
  EXPECT_TRUE(split_stroke_at(far, 1).has_value());

  const VectorStroke tiny = line({at(0, 0), at(0.0001f, 0), at(0.0002f, 0)});
  EXPECT_FALSE(split_stroke_at(tiny, 1).has_value());
  EXPECT_TRUE(stroke_touches_circle(tiny, {0, 5}, 0.5f));  // the brush still paints 5 px round it
}

}  // namespace
}  // namespace quoril
