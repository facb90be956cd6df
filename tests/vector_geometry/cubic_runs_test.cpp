/*
 * Checks the conversion of subpaths into runs of cubic segments, the rule that decides which
 * corners may be rounded, the path elements built from a subpath, and the bounds of an object. A
 * rounded corner is trimmed back along both edges and the gap filled with one cubic, so edges and
 * corner pieces alternate in a run. Other tests here index into that order. The bounds tests pin
 * what counts towards the box and how non-finite points are treated.
 */
#include "vector/geometry/cubic_runs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

using test::corner;
using test::polygon_path;
using test::square_path;

// Measures the chord between the two ends. It ignores the controls, so it equals the length only
// for straight segments.
float seg_len(const CubicSegment& s) { return std::hypot(s.to[0] - s.from[0], s.to[1] - s.from[1]); }

TEST(CubicRuns, RoundedSquareHasFourEdgesAndFourQuarterArcs) {
  const auto run = subpath_to_cubics(square_path(0, 0, 100, 10));
  ASSERT_TRUE(run);
  ASSERT_EQ(run->segments.size(), 8u);
  EXPECT_FLOAT_EQ(run->start[0], 10.0f);  // the trim point after anchor 0
  EXPECT_FLOAT_EQ(run->start[1], 0.0f);
  // A cubic stands for an arc of angle t when its handles are 4/3 · tan(t / 4) · radius long. For
  // a quarter turn and radius 10 that is about 5.52.
  const float k = 10.0f * (4.0f / 3.0f) * std::tan(std::numbers::pi_v<float> / 8);
  for (std::size_t i = 0; i < 8; ++i) {
    const CubicSegment& s = run->segments[i];
    // Even segments are edges, 100 - 10 - 10 = 80 long, and odd ones are the arcs between them.
    if (i % 2 == 0) {
      EXPECT_NEAR(seg_len(s), 80.0f, 1e-3) << i;
    } else {
      EXPECT_NEAR(std::hypot(s.c1[0] - s.from[0], s.c1[1] - s.from[1]), k, 1e-3) << i;
      EXPECT_NEAR(std::hypot(s.c2[0] - s.to[0], s.c2[1] - s.to[1]), k, 1e-3) << i;
    }
  }
  // Anchor 0's arc closes the run, ending where it started.
  EXPECT_EQ(run->segments.back().to, run->start);
}

TEST(CubicRuns, CornerRuleTable) {
  // A radius alone is not enough for rounding: the anchor needs two neighbours, kind Corner, and
  // retracted handles on both sides, including the neighbours' handles that face it. The variants
  // below each break one of these conditions.
  SubPath pulled = square_path(0, 0, 100, 10);
  pulled.anchors[1].out_handle = {120, 10};
  SubPath smooth = square_path(0, 0, 100, 10);
  smooth.anchors[2].kind = AnchorKind::Smooth;
  SubPath neighbour = square_path(0, 0, 100, 10);
  neighbour.anchors[3].in_handle = {0, 120};  // anchor 2's next neighbour faces it
  SubPath nan = square_path(0, 0, 100, 10);
  // A NaN position must count as not plain, or the trim points computed from it would be NaN too.
  nan.anchors[1].pos[0] = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    SubPath path;
    std::size_t i;
    bool plain;
  } cases[] = {
      {"interior of a closed square", square_path(0, 0, 100, 10), 0, true},
      {"first anchor of an open path", polygon_path({{0, 0}, {10, 0}, {10, 10}}, false), 0, false},
      {"last anchor of an open path", polygon_path({{0, 0}, {10, 0}, {10, 10}}, false), 2, false},
      {"middle of an open path", polygon_path({{0, 0}, {10, 0}, {10, 10}}, false), 1, true},
      {"two anchors", polygon_path({{0, 0}, {10, 0}}, true), 0, false},
      {"pulled handle", pulled, 1, false},
      {"smooth kind", smooth, 2, false},
      {"neighbour handle", neighbour, 2, false},
      {"NaN position", nan, 1, false},
      {"index out of range", square_path(0, 0, 10), 9, false},
  };
  for (const Case& c : cases) EXPECT_EQ(anchor_is_plain_corner(c.path, c.i), c.plain) << c.name;
}

TEST(CubicRuns, SharpWhereRoundingCannotApply) {
  // Radius 10 is set in the first three cases, yet the segment count stays that of the bare edges,
  // so no arc was inserted. The closed square has 4 because its closing edge is a segment as well.
  struct Case {
    const char* name;
    SubPath path;
    std::size_t segments;
  } cases[] = {
      {"collinear neighbours", polygon_path({{0, 0}, {50, 0}, {100, 0}}, false, 10), 2},
      {"folded back edge", polygon_path({{0, 0}, {50, 0}, {0, 0.0f}}, false, 10), 2},
      {"open path ends never round", polygon_path({{0, 0}, {50, 0}}, false, 10), 1},
      {"empty radius", square_path(0, 0, 10, 0), 4},
  };
  for (const Case& c : cases) {
    const auto run = subpath_to_cubics(c.path);
    ASSERT_TRUE(run) << c.name;
    EXPECT_EQ(run->segments.size(), c.segments) << c.name;
  }
}

TEST(CubicRuns, HugeRadiusMeetsInTheMiddleOfTheShorterEdge) {
  const auto run = subpath_to_cubics(polygon_path({{0, 0}, {10, 0}, {10, 40}, {0, 40}}, true, 1000));
  // Trims of 5 at both ends leave 30 of each 40-unit edge, and an arc between two trims spans
  // about 7.07.
  ASSERT_TRUE(run);
  // Each trim is at most half the shorter edge, so the 10-unit edges vanish into two arcs.
  for (const CubicSegment& s : run->segments) EXPECT_LE(seg_len(s), 30.0f + 1e-3f);
  // The trims from both ends of the first edge meet at its middle, (5, 0).
  EXPECT_NEAR(run->start[0], 5.0f, 1e-4);
}

TEST(CubicRuns, ChamferAndInvertedStayInsideTheCornerTriangle) {
  for (CornerStyle style : {CornerStyle::Chamfer, CornerStyle::Inverted}) {
    SubPath s = square_path(0, 0, 100, 10);
    for (Anchor& a : s.anchors) a.corner_style = style;
    const auto run = subpath_to_cubics(s);
    ASSERT_TRUE(run);
    // Segment 0 is the edge from (10, 0) to (90, 0), so segment 1 is the corner piece from (90, 0)
    // to (100, 10).
    const CubicSegment& arc = run->segments[1];  // anchor 1 at (100, 0)
    EXPECT_NEAR(arc.from[0], 90, 1e-4);
    EXPECT_NEAR(arc.to[1], 10, 1e-4);
    if (style == CornerStyle::Chamfer) {
      // Controls lying on the ends make the cubic a straight line.
      EXPECT_EQ(arc.c1, arc.from);
      EXPECT_EQ(arc.c2, arc.to);
    } else {
      // The concave arc bulges towards the anchor's inside: controls move away from (100, 0).
      EXPECT_LT(arc.c1[1], 10.0f);
      EXPECT_GT(arc.c1[1], 0.0f);
    }
  }
}

TEST(CubicRuns, BezPathElements) {
  BezPath empty;
  append_subpath_to_bezpath(SubPath{}, kIdentityTransform, empty);
  EXPECT_TRUE(empty.empty());

  BezPath lone;
  // A single anchor gives a Move and no Close, although the path is marked closed.
  append_subpath_to_bezpath(polygon_path({{3, 4}}, true), kIdentityTransform, lone);
  ASSERT_EQ(lone.elements.size(), 1u);
  EXPECT_EQ(lone.elements[0].kind, PathElementKind::Move);

  BezPath sq;
  append_subpath_to_bezpath(square_path(0, 0, 10), VectorTransform{2, 0, 0, 2, 5, 0}, sq);
  // One Move, four curves and a Close: the closing edge is written out rather than left to the
  // Close.
  ASSERT_EQ(sq.elements.size(), 6u);
  EXPECT_EQ(sq.elements.back().kind, PathElementKind::Close);
  EXPECT_EQ(sq.elements[0].p[0], (Vec2d{5, 0}));
  // Element 2 is the second edge, whose end point sits in p[2]. Anchor (10, 10) maps to (10 · 2 +
  // 5, 10 · 2).
  EXPECT_EQ(sq.elements[2].p[2], (Vec2d{25, 20}));
}

TEST(ObjectBounds, Table) {
  VectorObject empty;
  // With nothing to measure there is no box at all, not an empty one at the origin.
  EXPECT_FALSE(object_bounds(empty, kIdentityTransform));

  VectorObject handles;
  SubPath s = polygon_path({{0, 0}, {10, 0}}, false);
  // Handles count in full, so this is the box of the control points and may be larger than the
  // drawn curve.
  s.anchors[1].out_handle = {50, -20};
  handles.subpaths = {s};
  EXPECT_EQ(object_bounds(handles, kIdentityTransform), (BoundsRect{0, -20, 50, 0}));
  EXPECT_EQ(object_bounds(handles, VectorTransform{1, 0, 0, 1, 1, 1}), (BoundsRect{1, -19, 51, 1}));

  VectorObject text;
  text.live = LiveText{};
  // Text without content still has a place: a box of zero size at the transform's translation.
  EXPECT_EQ(object_bounds(text, VectorTransform{1, 0, 0, 1, 7, 8}), (BoundsRect{7, 8, 7, 8}));

  VectorObject on_path;
  LiveText t;
  t.text = "x";
  t.layout = TextLayoutKind::OnPath;
  // Only the first 16,384 baseline points are read, which is why the box ends at x = 16383 and not
  // at 19999.
  for (int i = 0; i < 20000; ++i) t.baseline.push_back({float(i), 0});
  t.baseline[3] = {std::numeric_limits<float>::infinity(), 0};  // dropped whole
  on_path.live = std::move(t);
  EXPECT_EQ(object_bounds(on_path, kIdentityTransform), (BoundsRect{0, 0, 16383, 0}));

  VectorObject offset;
  offset.subpaths = {square_path(0, 0, 10)};
  offset.live = LiveOffset{{square_path(-5, -5, 20)}, 1, 5};
  // The expected box is that of the square held in the LiveOffset, wider than the object's own
  // subpath from 0 to 10.
  EXPECT_EQ(object_bounds(offset, kIdentityTransform), (BoundsRect{-5, -5, 15, 15}));

  VectorObject inf;
  inf.subpaths = {polygon_path({{0, 0}, {std::numeric_limits<float>::infinity(), 2}}, false)};
  const auto box = object_bounds(inf, kIdentityTransform);
  ASSERT_TRUE(box);
  // Unlike on a text baseline, an infinite anchor stays in the box, so callers must be ready for
  // infinite edges.
  EXPECT_TRUE(std::isinf((*box)[2]));

  // The affine map spreads a NaN to both coordinates (0 · NaN), so the point drops out.
  VectorObject half_nan;
  half_nan.subpaths = {polygon_path({{std::numeric_limits<float>::quiet_NaN(), 3}, {1, 4}}, false)};
  EXPECT_EQ(object_bounds(half_nan, kIdentityTransform), (BoundsRect{1, 4, 1, 4}));
}

}  // namespace
}  // namespace quoril
