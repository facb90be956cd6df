/*
 * Checks four independent parts of vector geometry: outlines generated from live shapes,
 * transforms built from one typed number, path simplification, and the offsets that align or
 * distribute boxes. The tests share no state, so their order does not matter. Expected numbers
 * follow from round inputs, with a tolerance where trigonometry or curve fitting rounds. Many
 * cases feed zero, negative, NaN or oversized values and pin down whether these are clamped,
 * ignored or answered with an empty result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vector/geometry/live_shapes.h"
#include "vector/geometry/numeric_transform.h"

namespace quoril {
namespace {

// Counts the anchors of the first subpath alone. An empty result counts as 0, so a missing shape
// shows up as a wrong count instead of an out-of-range read.
std::size_t anchors_of(const LiveData& live) {
  const auto s = live_shape_subpaths(live, {0, 0}, {100, 100});
  return s.empty() ? 0 : s[0].anchors.size();
}

TEST(LiveShapes, CountsTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    LiveData live;
    // A spiral has 8 anchors per turn plus the starting one: 0.25 turns give 2 + 1 = 3, 50 give
    // 401, and NaN falls back to 3 turns, 24 + 1 = 25. A star has an outer and an inner anchor per
    // point, so the minimum of 3 points gives 6. Equal arc angles, 30 and 30, mean a full turn
    // rather than an empty arc.
    std::size_t anchors;
  } cases[] = {
      {"polygon of 0 sides is a triangle", LivePolygon{0, 10, 0}, 3},
      {"star of 2 points has 3", LiveStar{2, 10, 5, 0}, 6},
      {"polygon sides from a file are capped", LivePolygon{4000000000u, 10, 0}, kMaxShapeCount},
      {"spiral of a quarter turn", LiveSpiral{0.25f, 0, 10}, 3},
      {"spiral of 50 turns", LiveSpiral{50, 0, 10}, 401},
      {"spiral of NaN turns gets 3", LiveSpiral{nan, 0, 10}, 25},
      {"arc 0 to 90", LiveArc{0, 0, 10, 10, 0, 90, 0}, 2},
      {"arc 0 to 90 as a slice", LiveArc{0, 0, 10, 10, 0, 90, 2}, 3},
      {"whole arc", LiveArc{0, 0, 10, 10, 30, 30, 0}, 4},
      {"line", LiveLine{0}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(anchors_of(c.live), c.anchors) << c.name;
  // Absent live data and a clone both give an empty list, so callers must not index the result
  // unchecked.
  EXPECT_TRUE(live_shape_subpaths(std::nullopt, {0, 0}, {1, 1}).empty());
  EXPECT_TRUE(live_shape_subpaths(LiveData{LiveClone{}}, {0, 0}, {1, 1}).empty());
}

TEST(LiveShapes, Geometry) {
  // An arc from 350 to 10 degrees sweeps 20 degrees: one segment ending at 10 degrees.
  const auto arc = live_shape_subpaths(LiveData{LiveArc{0, 0, 10, 10, 350, 10, 0}}, {0, 0}, {1, 1});
  // The count matters as much as the end point: a sweep of 10 - 350 = -340 degrees would end at
  // the same place but need more segments.
  ASSERT_EQ(arc[0].anchors.size(), 2u);
  EXPECT_NEAR(arc[0].anchors[1].pos[1], 10 * std::sin(10 * std::numbers::pi / 180), 1e-4);
  EXPECT_FALSE(arc[0].closed);

  const auto whole = live_shape_subpaths(LiveData{LiveArc{0, 0, 10, 10, 30, 30, 1}}, {0, 0}, {1, 1});
  EXPECT_TRUE(whole[0].closed);
  EXPECT_EQ(whole[0].anchors[0].kind, AnchorKind::Smooth);

  // Stars: a tiny outer radius takes ratio 0.5, an inner radius past the outer one 0.95.
  const auto tiny = live_shape_subpaths(LiveData{LiveStar{5, 0.0005f, 9, 0}}, {0, 0}, {0, 0});
  // Anchor 1 is an inner point. At ratio 0.5 its distance of 0.05 means an outer radius of 0.1, so
  // the 0.0005 passed in was raised.
  EXPECT_NEAR(std::hypot(tiny[0].anchors[1].pos[0], tiny[0].anchors[1].pos[1]), 0.05f, 1e-5);
  const auto fat = live_shape_subpaths(LiveData{LiveStar{5, 10, 30, 0}}, {0, 0}, {0, 0});
  // 10 * 0.95 = 9.5; the inner radius of 30 would otherwise turn the star inside out.
  EXPECT_NEAR(std::hypot(fat[0].anchors[1].pos[0], fat[0].anchors[1].pos[1]), 9.5f, 1e-4);
  EXPECT_NEAR(fat[0].anchors[0].pos[1], -10, 1e-5);  // the first point is at the top

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The far corner comes from the origin plus the live size, (10 + 50, 10 + 20) = (60, 30), and
  // not from the second point passed. Negative and NaN corner radii become 0.
  const auto rect = live_shape_subpaths(LiveData{LiveRect{50, 20, {-3, nan, 4, 0}}}, {10, 10}, {0, 0});
  ASSERT_EQ(rect[0].anchors.size(), 4u);
  EXPECT_EQ(rect[0].anchors[2].pos, (VectorPoint{60, 30}));
  EXPECT_EQ(rect[0].anchors[0].corner_radius, 0.0f);
  EXPECT_EQ(rect[0].anchors[1].corner_radius, 0.0f);
  EXPECT_EQ(rect[0].anchors[2].corner_radius, 4.0f);

  const auto line = live_shape_subpaths(LiveData{LiveLine{0}}, {0, 0}, {10, 10});
  // A length of 0 becomes 0.1, which keeps the two ends apart. The second point passed, (10, 10),
  // does not set the length.
  EXPECT_NEAR(line[0].anchors[1].pos[0], 0.1f, 1e-6);

  const SubPath e = ellipse_subpath({0, 0}, {20, 10});
  // The outline starts at the rightmost point, level with the centre (10, 5). The outgoing handle
  // leads towards larger y, by the vertical radius 5 times kappa.
  EXPECT_EQ(e.anchors[0].pos, (VectorPoint{20, 5}));
  EXPECT_NEAR(e.anchors[0].out_handle[1], 5 + 5 * kEllipseKappa, 1e-5);

  VectorObject arc_object;
  arc_object.live = LiveArc{nan, 0, 5, 5, 0, 90, 0};
  // A NaN centre gives no handles at all, while a finite arc gives one pair.
  EXPECT_FALSE(arc_angle_handles(arc_object));
  arc_object.live = LiveArc{1, 2, 5, 5, 0, 90, 0};
  ASSERT_TRUE(arc_angle_handles(arc_object));
  EXPECT_EQ(arc_angle_handles(arc_object)->handles.size(), 2u);
}

VectorPoint map(const VectorTransform& t, VectorPoint p) { return apply_transform(t, p); }

TEST(NumericTransform, Table) {
  // The box has its centre at (50, 25). Reference indices run row by row over a 3 by 3 grid: 0 is
  // the top left, 4 the centre and 8 the bottom right.
  const VectorPoint mn{0, 0}, mx{100, 50};
  auto t = [&](TransformField f, std::uint8_t r, KeepProportions k, float v) {
    const auto m = numeric_transform(f, mn, mx, r, k, v);
    // A missing transform is recorded as a failure here, and the identity returned below lets the
    // remaining checks run without reading an empty optional.
    EXPECT_TRUE(m);
    return m.value_or(kIdentityTransform);
  };
  // The value is the new position of the reference point, not a distance: the centre goes from x
  // 50 to 100.
  EXPECT_NEAR(map(t(TransformField::X, 4, KeepProportions::No, 100), {50, 25})[0], 100, 1e-4);
  EXPECT_NEAR(map(t(TransformField::Y, 8, KeepProportions::No, 0), {100, 50})[1], 0, 1e-4);
  // Width 0 scales by 0.0001, never 0; the bottom-right corner stays put.
  const VectorTransform w0 = t(TransformField::Width, 8, KeepProportions::No, 0);
  EXPECT_FLOAT_EQ(w0[0], 0.0001f);
  EXPECT_EQ(map(w0, {100, 50}), (VectorPoint{100, 50}));
  // Keep proportions scales both axes; any index past 8 pins the bottom-right corner.
  const VectorTransform h = t(TransformField::Height, 200, KeepProportions::Yes, 100);
  // Elements 0 and 3 are the x and y scales. Height 50 to 100 gives 2, and width follows although
  // only height was set.
  EXPECT_FLOAT_EQ(h[0], 2.0f);
  EXPECT_FLOAT_EQ(h[3], 2.0f);
  EXPECT_NEAR(map(h, {100, 50})[0], 100, 1e-3);
  // A zero-width box counts as 0.001 wide.
  const auto line = numeric_transform(TransformField::Width, {5, 0}, {5, 10}, 0, KeepProportions::No, 200);
  ASSERT_TRUE(line);
  // 200 / 0.001 = 200000; dividing by the true width of 0 would give infinity.
  EXPECT_FLOAT_EQ((*line)[0], 200000.0f);
  // Rotation turns clockwise on screen about the reference point.
  const VectorTransform rot = t(TransformField::Rotation, 0, KeepProportions::No, 90);
  const VectorPoint turned = map(rot, {10, 0});
  // With y growing downwards, (10, 0) turning to (0, 10) is clockwise.
  EXPECT_NEAR(turned[0], 0, 1e-4);
  EXPECT_NEAR(turned[1], 10, 1e-4);
  // Shear past 85 degrees acts as 85; the row through the reference point stays.
  const VectorTransform sh = t(TransformField::Shear, 4, KeepProportions::No, 90);
  // Element 2 is how far x moves per unit of y, about 11.43 here. The reference row is y = 25, so
  // (30, 25) keeps its x.
  EXPECT_NEAR(sh[2], std::tan(85 * std::numbers::pi / 180), 1e-2);
  EXPECT_NEAR(map(sh, {30, 25})[0], 30, 1e-3);
  // NaN in the value or in the box gives no transform, so it cannot spread into the artwork's
  // coordinates.
  EXPECT_FALSE(numeric_transform(TransformField::X, mn, mx, 0, KeepProportions::No, std::nanf("")));
  EXPECT_FALSE(numeric_transform(TransformField::X, {0, 0}, {std::nanf(""), 1}, 0, KeepProportions::No, 3));
}

}  // namespace
}  // namespace quoril

#include "vector/geometry/path_simplify.h"

namespace quoril {
namespace {

// Builds a closed circle of cubic segments. The handle length is 4/3 * tan(a / 4) * r for a
// segment angle a, here 2 pi / anchors; 16 anchors at radius 100 give about 13.1.
SubPath sampled_circle(int anchors, float r) {
  SubPath s;
  s.closed = true;
  const float k = 4.0f / 3.0f * std::tan(std::numbers::pi_v<float> / (2 * anchors)) * r;
  for (int i = 0; i < anchors; ++i) {
    const float a = 2 * std::numbers::pi_v<float> * float(i) / float(anchors);
    // The tangent t is subtracted for the incoming handle and added for the outgoing one, so both
    // lie on one line through p and the anchor is truly smooth.
    const VectorPoint p{r * std::cos(a), r * std::sin(a)}, t{-std::sin(a) * k, std::cos(a) * k};
    s.anchors.push_back(Anchor{p, {p[0] - t[0], p[1] - t[1]}, {p[0] + t[0], p[1] + t[1]}, AnchorKind::Smooth, 0,
                               CornerStyle::Round});
  }
  return s;
}

TEST(SimplifySubpaths, Table) {
  const SubPath circle = sampled_circle(16, 100);
  const auto out = simplify_subpaths(std::vector{circle}, 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_LT(out[0].anchors.size(), 16u);
  EXPECT_TRUE(out[0].closed);
  for (const Anchor& a : out[0].anchors) {
    EXPECT_EQ(a.kind, AnchorKind::Smooth);
    // Anchors may drift from the circle by no more than the tolerance of 1 passed above.
    EXPECT_NEAR(std::hypot(a.pos[0], a.pos[1]), 100, 1.0);
  }
  // A rectangle keeps its corners, so it cannot get fewer anchors and comes back as it was.
  SubPath rect{{}, true};
  for (VectorPoint p : {VectorPoint{0, 0}, {50, 0}, {50, 30}, {0, 30}})
    rect.anchors.push_back(Anchor{p, p, p, AnchorKind::Corner, 0, CornerStyle::Round});
  EXPECT_EQ(simplify_subpaths(std::vector{rect}, 1)[0], rect);
  SubPath two{{rect.anchors[0], rect.anchors[1]}, false};
  EXPECT_EQ(simplify_subpaths(std::vector{two}, 1)[0], two);
  // Tolerances 0, negative and 0.05 act alike; NaN and infinity act as 1.
  const auto a = simplify_subpaths(std::vector{circle}, 0)[0];
  EXPECT_EQ(simplify_subpaths(std::vector{circle}, -4)[0], a);
  EXPECT_EQ(simplify_subpaths(std::vector{circle}, 0.05f)[0], a);
  // The result computed with tolerance 1 is the reference here, and equality is exact.
  EXPECT_EQ(simplify_subpaths(std::vector{circle}, std::nanf(""))[0], out[0]);
  EXPECT_EQ(simplify_subpaths(std::vector{circle}, std::numeric_limits<float>::infinity())[0], out[0]);
}

}  // namespace
}  // namespace quoril

#include "vector/geometry/align.h"

namespace quoril {
namespace {

TEST(Align, Table) {
  // Boxes are left, top, right, bottom. Results hold one offset per box, in input order.
  const std::vector<AlignRect> items = {{10, 10, 20, 20}, {40, 0, 60, 5}, {100, 50, 110, 70}};
  const AlignRect ref{0, 0, 200, 100};
  struct Case {
    std::uint8_t mode;
    // Mode 1 brings each horizontal centre to the reference's 100: 100 - 15 = 85. Mode 5 matches
    // bottoms: 100 - 20 = 80. Mode 12 moves nothing.
    std::vector<AlignOffset> offsets;
  } cases[] = {
      {0, {{-10, 0}, {-40, 0}, {-100, 0}}},
      {1, {{85, 0}, {50, 0}, {-5, 0}}},
      {5, {{0, 80}, {0, 95}, {0, 30}}},
      {6, {{0, 0}, {10, 0}, {0, 0}}},    // centres 15, 50, 105: the middle goes to 60
      {8, {{0, 0}, {10, 0}, {0, 0}}},    // spans 10..110, sizes 40: gaps of 30
      {12, {{0, 0}, {0, 0}, {0, 0}}},
  };
  // The cast makes a failure print the mode as a number; a std::uint8_t would print as a
  // character.
  for (const Case& c : cases) EXPECT_EQ(alignment_offsets(items, c.mode, ref), c.offsets) << int(c.mode);
  // Two items never move when distributed; a fixed gap below zero packs edge to edge.
  EXPECT_EQ(alignment_offsets(std::span(items).first(2), 6, ref), (std::vector<AlignOffset>{{0, 0}, {0, 0}}));
  // The first box stays and ends at 20, so the second moves from 40 to 20 and ends at 40, where
  // the third arrives from 100.
  EXPECT_EQ(distribute_spacing_offsets(items, 0, SpacingMode::Fixed, -5),
            (std::vector<AlignOffset>{{0, 0}, {-20, 0}, {-60, 0}}));
  // Wider than their span: a negative gap overlaps them evenly.
  const std::vector<AlignRect> wide = {{0, 0, 50, 1}, {10, 0, 60, 1}, {20, 0, 70, 1}};
  // The span is 70 and the sizes add up to 150, so each gap is (70 - 150) / 2 = -40. The boxes
  // already overlap by 40, hence no movement.
  EXPECT_EQ(distribute_spacing_offsets(wide, 0, SpacingMode::Equal, 0),
            (std::vector<AlignOffset>{{0, 0}, {0, 0}, {0, 0}}));
  const std::vector<AlignRect> nan_item = {{std::nanf(""), 0, 5, 5}};
  // A box with a NaN edge still gets its entry, a zero offset.
  EXPECT_EQ(alignment_offsets(nan_item, 0, ref), (std::vector<AlignOffset>{{0, 0}}));
  // Equal centres keep input order.
  const std::vector<AlignRect> same = {{0, 0, 10, 1}, {0, 0, 10, 1}, {100, 0, 110, 1}};
  // Centres 5, 5 and 105 put the middle one at 55. The second box in the input is the one that
  // moves by 50.
  EXPECT_EQ(alignment_offsets(same, 6, ref), (std::vector<AlignOffset>{{0, 0}, {50, 0}, {0, 0}}));
}

}  // namespace
}  // namespace quoril
