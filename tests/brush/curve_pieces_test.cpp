/*
 * Checks the path from polyline points to flattened strokes: four neighbouring points give
 * Catmull-Rom knots, the knots and points give one Bezier piece, and a flatten job hands that
 * piece out as short line segments. The job carries its own stack of pieces, so callers draw from
 * it until nothing is left. Splitting and polyline simplification are tested on their own. The
 * inputs lean towards degenerate shapes, such as coincident points, closed loops and parameters
 * out of range, where a division by zero or a wrong neighbour would show.
 */
#include "brush/curve_pieces.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quoril;

TEST(CurvePieces, CoincidentPointsGiveAFinitePiece) {
  const Vec2 p{3, 4};
  const CatmullRomKnots k = catmull_rom_knots(p, p, p, {5, 4});
  // Three equal points would make the first knot gap zero, and the tangents divide by such gaps.
  // The gap is held at 0.0001, which keeps the control points finite.
  EXPECT_FLOAT_EQ(k.k1, 0.0001f);
  const CurvePiece c = catmull_rom_to_bezier_piece(k, p, p, p, {5, 4});
  for (Vec2 v : {c.p0, c.p1, c.p2, c.p3}) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

// Collinear points give the straight line between P1 and P2, also where a coincident pair
// makes a knot gap of 0.0001 and far from the origin, where floats are coarse.
TEST(CurvePieces, CollinearPointsGiveTheStraightPieceAnywhere) {
  // A unit vector, so a step of 5 lands on (3, 4) and the projections below read directly as
  // distances in pixels.
  const Vec2 dir{0.6f, 0.8f};
  for (float step : {5.0f, 20.0f}) {  // steps that keep every point exact in floats
    for (float origin : {0.0f, 3000.0f, 8000.0f}) {
      const auto at = [&](float s) { return Vec2{origin + dir.x * s, origin + dir.y * s}; };
      const Vec2 shapes[][4] = {{at(0), at(0), at(step), at(2 * step)},
                                {at(0), at(step), at(2 * step), at(2 * step)},
                                {at(0), at(step), at(step), at(2 * step)}};
      for (const auto& p : shapes) {
        SCOPED_TRACE(::testing::Message() << "step " << step << " origin " << origin);
        const CurvePiece c =
            catmull_rom_to_bezier_piece(catmull_rom_knots(p[0], p[1], p[2], p[3]), p[0], p[1],
                                        p[2], p[3]);
        for (Vec2 v : {c.p1, c.p2}) {
          // The dot product with the direction measures progress along the line, and the cross
          // product below measures the distance from it. Both inner control points must stay on
          // the line and between P1 and P2, or the curve would bulge or double back.
          const float along = (v.x - origin) * dir.x + (v.y - origin) * dir.y;
          const float across = (v.x - origin) * dir.y - (v.y - origin) * dir.x;
          EXPECT_NEAR(across, 0.0f, 0.002f);
          const float lo = (p[1].x - origin) * dir.x + (p[1].y - origin) * dir.y;
          const float hi = (p[2].x - origin) * dir.x + (p[2].y - origin) * dir.y;
          EXPECT_GE(along, lo - 0.002f);
          EXPECT_LE(along, hi + 0.002f);
        }
      }
    }
  }
}

TEST(CurvePieces, PolylineSegmentNeighbours) {
  const std::vector<Vec2> pts{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  struct Case {
    std::size_t n;
    bool closed;
    std::size_t k;
    Vec2 before, start, end, after;
  };
  // At the end of an open line the missing neighbour repeats the end point, while a closed one
  // wraps round: segment 2 of four points takes point 0 as its after.
  const Case cases[] = {
      {2, true, 0, pts[0], pts[0], pts[1], pts[1]},  // two points are never closed
      {4, true, 0, pts[0], pts[0], pts[1], pts[2]},
      {4, true, 2, pts[1], pts[2], pts[3], pts[0]},
      {4, true, 3, pts[2], pts[3], pts[0], pts[0]},
      {4, false, 2, pts[1], pts[2], pts[3], pts[3]},
  };
  for (const Case& c : cases) {
    const std::span<const Vec2> span(pts.data(), c.n);
    FlattenJob job = smooth_polyline_segment(span, c.closed, c.k);
    ASSERT_EQ(job.count, 1u);
    const CurvePiece want = catmull_rom_to_bezier_piece(
        catmull_rom_knots(c.before, c.start, c.end, c.after), c.before, c.start, c.end, c.after);
    EXPECT_EQ(job.stack[0].p1, want.p1) << c.k;
    EXPECT_EQ(job.stack[0].p2, want.p2) << c.k;
    EXPECT_EQ(job.stack[0].p3, c.end);
  }
  // Two points have no closing segment, so index 1 is out of range even with closed set, and one
  // point has no segment at all. Both give an empty job.
  EXPECT_EQ(smooth_polyline_segment(std::span<const Vec2>(pts.data(), 2), true, 1).count, 0u);
  EXPECT_EQ(smooth_polyline_segment(std::span<const Vec2>(pts.data(), 1), false, 0).count, 0u);
}

TEST(CurvePieces, SplitClampsItsParameter) {
  const CurvePiece c{{0, 0}, {1, 2}, {3, 2}, {4, 0}, 0.25f, 0.75f, 0};
  // The parameter 2 is limited to 1, so the second half shrinks to the end point and both of its
  // ends carry t = 0.75.
  const auto halves = split_curve_piece(c, 2.0f);
  EXPECT_EQ(halves[1].p0, c.p3);
  EXPECT_EQ(halves[1].p1, c.p3);
  EXPECT_FLOAT_EQ(halves[1].t0, 0.75f);
  EXPECT_FLOAT_EQ(halves[1].t1, 0.75f);
  EXPECT_EQ(halves[0].depth, 1);
}

TEST(CurvePieces, FlattenerWalksTheCurveInOrder) {
  const std::vector<Vec2> pts{{0, 0}, {40, 0}, {40, 40}, {0, 40}};
  for (bool shape : {false, true}) {
    FlattenJob job = smooth_polyline_segment(pts, false, 1);
    job.shape_varies = shape;
    job.attributes_vary = true;
    float last_t = 0.0f;
    int pieces = 0;
    Vec2 end;
    // Each call takes one segment off the job, so t must rise strictly and the final point must be
    // exactly the segment's end, or joined segments would leave gaps.
    while (auto f = next_flattened_segment(job)) {
      EXPECT_GT(f->t, last_t);
      last_t = f->t;
      end = f->point;
      ++pieces;
    }
    EXPECT_EQ(end, pts[2]);
    EXPECT_FLOAT_EQ(last_t, 1.0f);
    if (shape) {
      // A varying shape forces fine steps even where the curve is nearly flat.
      EXPECT_GE(pieces, 32);
    }
  }
}

TEST(CurvePieces, SimplifyPolyline) {
  std::vector<Vec2> line;
  for (int i = 0; i < 100; ++i) line.push_back({float(i), 2.0f * i});
  EXPECT_EQ(simplify_polyline(line, 0.5f), (std::vector<std::size_t>{0, 99}));
  EXPECT_EQ(simplify_polyline(std::vector<Vec2>{{1, 1}}, 0.5f), (std::vector<std::size_t>{0}));
  const std::vector<Vec2> zigzag{{0, 0}, {5, 5}, {10, 0}, {15, 5}, {20, 0}, {20.1f, 0.1f}};
  // Index 4 goes because (20, 0) lies about 0.14 from the line between (15, 5) and (20.1, 0.1),
  // under the tolerance of 0.5.
  EXPECT_EQ(simplify_polyline(zigzag, 0.5f), (std::vector<std::size_t>{0, 1, 2, 3, 5}));
  // A closed loop measures interior points by their distance from the first point.
  const std::vector<Vec2> loop{{0, 0}, {3, 0}, {10, 0}, {0, 0.1f}, {0, 0}};
  // The ends coincide, so there is no line to measure from. Point 2 is 10 away and stays; after
  // that the others lie within 0.1 of the lines to it and go.
  EXPECT_EQ(simplify_polyline(loop, 5.0f), (std::vector<std::size_t>{0, 2, 4}));
}
