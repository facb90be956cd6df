// What Direct Selection grabs besides anchors: corner-radius widgets and segments of the
// focused path, and their drags: a straight segment moves whole, a curved one bends so its
// grabbed point follows the pointer, a live rectangle's corner keeps it live, and other
// live shapes become plain paths. A press on the focused path takes its nearest part (a
// handle only where it shows), an unselected live shape's corner widget still catches, and a
// layer's vector-mask point is the nearest one in reach.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/vector/direct_parts.h"
#include "tools/vector/new_objects.h"
#include "tools/vector/object_picks.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/tree_copies.h"

namespace quoril {
namespace {

VectorNodeList live_square_in_group() {
  auto shape = build_live_shape_object(tool::kGraphicRectangle, {0, 0}, {100, 100}, 5, {}, {});
  EXPECT_TRUE(shape);
  VectorGroup group;
  group.id = 6;
  group.transform = {1, 0, 0, 1, 200, 0};
  group.children = {make_vector_node(*shape)};
  return {make_vector_node(std::move(group))};
}

VectorPoint cubic_at(const Anchor& a, const Anchor& b, float t) {
  const float u = 1 - t;
  VectorPoint out{};
  for (int k = 0; k < 2; ++k)
    out[k] = u * u * u * a.pos[k] + 3 * u * u * t * a.out_handle[k] + 3 * u * t * t * b.in_handle[k] + t * t * t * b.pos[k];
  return out;
}

TEST(DirectParts, SegmentsAreGrabbedAwayFromTheirEnds) {
  const VectorNodeList nodes = live_square_in_group();
  const auto mid = segment_at(nodes, 5, {250, 1}, 3);
  ASSERT_TRUE(mid);
  EXPECT_EQ(mid->subpath, 0u);
  EXPECT_NEAR(mid->t, 0.5f, 1e-3);
  // A straight segment's handles lie on its anchors, so the parameter runs slowly near the
  // ends: t = 0.02 is 0.12 of the 100 units along. Pressed there, the anchor is meant.
  EXPECT_FALSE(segment_at(nodes, 5, {200.12f, 0}, 3));
  EXPECT_TRUE(segment_at(nodes, 5, {203, 0}, 3)) << "t is near 0.1 here";
  EXPECT_FALSE(segment_at(nodes, 5, {250, 10}, 3)) << "out of reach";
  EXPECT_FALSE(segment_at(nodes, 9, {250, 0}, 3)) << "another object";
}

TEST(DirectParts, AStraightSegmentMovesWholeAndACurvedOneBendsThroughThePointer) {
  const VectorNodeList before = live_square_in_group();
  const auto grab = segment_at(before, 5, {250, 0}, 3);
  ASSERT_TRUE(grab);
  VectorNodeList after = before;
  ASSERT_TRUE(bend_segment(after, *grab, {250, 0}, {250, -20}));
  const VectorObject* moved = find_leaf_object_by_id(after, 5);
  ASSERT_TRUE(moved);
  const auto& a = moved->subpaths[0].anchors;
  EXPECT_EQ(a[grab->segment].pos[1], -20.0f);
  EXPECT_EQ(a[(grab->segment + 1) % 4].pos[1], -20.0f);
  EXPECT_FALSE(moved->live) << "the rectangle is a plain path now";
  EXPECT_TRUE(find_leaf_object_by_id(before, 5)->live) << "the press-time list is untouched";

  // A curve bent at t = 0.5 by d moves each facing handle by 4/3 d and passes the pointer.
  VectorObject curve;
  curve.id = 8;
  curve.subpaths = {SubPath{{Anchor{{0, 0}, {0, 0}, {30, 0}, AnchorKind::Corner},
                             Anchor{{100, 0}, {70, 0}, {100, 0}, AnchorKind::Corner}},
                            false}};
  curve.subpaths[0].anchors[0].out_handle = {30, 10};  // not straight
  VectorNodeList curved{make_vector_node(curve)};
  const SegmentGrab bend{8, 0, 0, 0.5f};
  const VectorPoint was = cubic_at(curve.subpaths[0].anchors[0], curve.subpaths[0].anchors[1], 0.5f);
  ASSERT_TRUE(bend_segment(curved, bend, was, {was[0], was[1] + 30}));
  const auto& c = find_leaf_object_by_id(curved, 8)->subpaths[0].anchors;
  EXPECT_NEAR(c[0].out_handle[1], 10 + 40, 1e-3);
  EXPECT_NEAR(c[1].in_handle[1], 40, 1e-3);
  EXPECT_EQ(c[0].pos, (VectorPoint{0, 0}));
  EXPECT_NEAR(cubic_at(c[0], c[1], 0.5f)[1], was[1] + 30, 1e-3);
  EXPECT_FALSE(bend_segment(curved, SegmentGrab{8, 0, 1, 0.5f}, was, {0, 0})) << "an open path has no closing segment";
}

TEST(DirectParts, CornerWidgetsRoundTheCornerAndKeepALiveRectangleLive) {
  const VectorNodeList before = live_square_in_group();
  const VectorObject* square = find_leaf_object_by_id(before, 5);
  const auto spots = corner_widget_spots(*square, {1, 0, 0, 1, 200, 0}, 2);
  ASSERT_EQ(spots.size(), 4u);
  // A plain corner's widget sits inside the corner along its bisector.
  const CornerWidgetSpot& first = spots[0];
  const VectorPoint corner = square->subpaths[0].anchors[first.anchor].pos;
  EXPECT_GT(std::hypot(first.point[0] - (corner[0] + 200), first.point[1] - corner[1]), 2.8f);
  const auto grab = corner_widget_at(before, 5, first.point, 2);
  ASSERT_TRUE(grab);
  EXPECT_EQ(grab->anchor, first.anchor);
  EXPECT_FALSE(corner_widget_at(before, 5, {250, 50}, 2));

  VectorNodeList after = before;
  const VectorPoint inward{corner[0] + 200 + (corner[0] < 50 ? 30.0f : -30.0f), corner[1] + (corner[1] < 50 ? 30.0f : -30.0f)};
  ASSERT_TRUE(drag_corner_radius(after, *grab, inward, {}));
  const VectorObject* rounded = find_leaf_object_by_id(after, 5);
  ASSERT_TRUE(rounded->live && std::holds_alternative<LiveRect>(*rounded->live));
  const LiveRect& r = std::get<LiveRect>(*rounded->live);
  EXPECT_GT(r.corner[grab->anchor], 10.0f);
  EXPECT_EQ(r.corner[(grab->anchor + 1) % 4], 0.0f) << "only the grabbed corner";
  EXPECT_EQ(rounded->subpaths[0].anchors[grab->anchor].corner_radius, r.corner[grab->anchor]);
  // The other selected corners of the object take the same radius.
  VectorNodeList both = before;
  const std::size_t other = (grab->anchor + 2) % 4;
  ASSERT_TRUE(drag_corner_radius(both, *grab, inward, std::vector<SelectedAnchorEntry>{{5, 0, other}}));
  EXPECT_EQ(std::get<LiveRect>(*find_leaf_object_by_id(both, 5)->live).corner[other], r.corner[grab->anchor]);
}

// An open path: a0 (0, 0) with its out handle at (20, 0), a1 (100, 0) with its in handle at
// (80, 0), a2 (110, 0), and a3 (200, 0) whose out handle stands only 3 units out.
VectorNodeList handles_path() {
  VectorObject path;
  path.id = 7;
  SubPath sp;
  sp.anchors = {Anchor{{0, 0}, {0, 0}, {20, 0}, AnchorKind::Corner}, Anchor{{100, 0}, {80, 0}, {100, 0}, AnchorKind::Corner},
                Anchor{{110, 0}, {110, 0}, {110, 0}, AnchorKind::Corner}, Anchor{{200, 0}, {200, 0}, {203, 0}, AnchorKind::Corner}};
  path.subpaths = {sp};
  return {make_vector_node(path)};
}

TEST(DirectParts, TheFocusedPathGivesItsNearestPartAndAHandleOnlyWhereItShows) {
  const VectorNodeList nodes = handles_path();
  using Shown = std::vector<SelectedAnchorEntry>;
  struct Case {
    VectorPoint press;
    Shown shown;
    std::optional<std::size_t> anchor;
    AnchorPart part;
    bool hidden;
    const char* what;
  };
  const Case cases[] = {
      {{3, 0}, {{7, 0, 0}}, 0, AnchorPart::Anchor, false, "the anchor is nearer than its handle"},
      {{19, 0}, {{7, 0, 0}}, 0, AnchorPart::OutHandle, false, "the handle of a selected anchor"},
      {{19, 0}, {{7, 0, 1}}, 0, AnchorPart::OutHandle, false, "the handle next to a selected anchor"},
      {{19, 0}, {}, 0, AnchorPart::OutHandle, true, "a nearest handle that does not show"},
      {{105, 0}, {}, 1, AnchorPart::Anchor, false, "a tie keeps the anchor visited first"},
      {{203, 0}, {{7, 0, 3}}, 3, AnchorPart::Anchor, false, "a handle shorter than the limit is never taken"},
      {{150, 0}, {}, std::nullopt, AnchorPart::Anchor, false, "nothing in reach"},
  };
  for (const Case& c : cases) {
    Shown shown = c.shown;
    sort_anchor_entries(shown);
    const auto got = focused_part_at(nodes, 7, c.press, 8, 6, shown);
    ASSERT_EQ(got.has_value(), c.anchor.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->anchor, *c.anchor) << c.what;
    EXPECT_EQ(got->part, c.part) << c.what;
    EXPECT_EQ(got->hidden, c.hidden) << c.what;
  }
  EXPECT_FALSE(focused_part_at(nodes, 9, {3, 0}, 8, 6, {})) << "another object is not the focused one";
}

TEST(DirectParts, CornerWidgetsCatchFartherOutAndALiveShapesCatchUnselected) {
  const VectorNodeList square = live_square_in_group();
  const VectorObject* shape = find_leaf_object_by_id(square, 5);
  const auto spots = corner_widget_spots(*shape, {1, 0, 0, 1, 200, 0}, 8);
  ASSERT_EQ(spots.size(), 4u);
  const VectorPoint corner{shape->subpaths[0].anchors[spots[0].anchor].pos[0] + 200,
                           shape->subpaths[0].anchors[spots[0].anchor].pos[1]};
  // 10 units out from the widget, away from its corner: past the 8-unit reach, within 1.4 times it.
  const VectorPoint w = spots[0].point;
  const float len = std::hypot(w[0] - corner[0], w[1] - corner[1]);
  const VectorPoint beyond{w[0] + (w[0] - corner[0]) / len * 10, w[1] + (w[1] - corner[1]) / len * 10};
  const auto widget = focused_part_at(square, 5, beyond, 8, 6, {});
  ASSERT_TRUE(widget);
  EXPECT_EQ(widget->part, AnchorPart::CornerRadius);
  EXPECT_EQ(widget->anchor, spots[0].anchor);

  const auto any = live_corner_widget_at(square, beyond, 8);
  ASSERT_TRUE(any) << "a live shape's widget catches without the shape being selected";
  EXPECT_EQ(any->object_id, 5u);
  EXPECT_EQ(any->anchor, spots[0].anchor);
  EXPECT_FALSE(live_corner_widget_at(square, {250, 50}, 8));
  // The same outline as a plain path offers no widget to a press that did not select it.
  VectorObject plain = *shape;
  plain.live.reset();
  const VectorNodeList path{make_vector_node(plain)};
  EXPECT_FALSE(live_corner_widget_at(path, {beyond[0] - 200, beyond[1]}, 8));
}

TEST(DirectParts, AVectorMaskPressTakesTheNearestPointAndOnlyHandlesThatStandOut) {
  SubPath sp;
  sp.anchors = {Anchor{{10, 10}, {10, 10}, {13, 10}, AnchorKind::Corner}, Anchor{{50, 10}, {40, 10}, {50, 10}, AnchorKind::Smooth}};
  const std::vector<SubPath> mask{sp};
  const VectorTransform shifted{1, 0, 0, 1, 100, 0};  // the mask path moved 100 to the right
  struct Case {
    VectorPoint press;
    std::optional<std::size_t> anchor;
    AnchorPart part;
    const char* what;
  };
  const Case cases[] = {
      {{113, 10}, 0, AnchorPart::Anchor, "a 3-unit handle is not taken: its anchor is"},
      {{141, 10}, 1, AnchorPart::InHandle, "the handle nearer than its anchor"},
      {{145, 10}, 1, AnchorPart::Anchor, "a tie keeps the anchor"},
      {{158, 10}, 1, AnchorPart::Anchor, "at the reach"},
      {{159, 10}, std::nullopt, AnchorPart::Anchor, "past the reach"},
      {{13, 10}, std::nullopt, AnchorPart::Anchor, "the path's own space is not the canvas"},
  };
  for (const Case& c : cases) {
    const auto got = mask_point_at(mask, shifted, c.press, 8, 4);
    ASSERT_EQ(got.has_value(), c.anchor.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->anchor, *c.anchor) << c.what;
    EXPECT_EQ(got->part, c.part) << c.what;
  }
}

// A vector-masked layer's mask is the path's coverage times the painted plane, each pixel
// to the nearest 8-bit step; planes of another size are refused and leave the coverage.
TEST(DirectParts, AMaskIsThePathsCoverageTimesThePaintedPlane) {
  std::vector<std::uint8_t> coverage{255, 255, 255, 0, 128, 255};
  const std::vector<std::uint8_t> painted{128, 255, 1, 200, 128, 0};
  ASSERT_TRUE(multiply_mask_planes(coverage, painted));
  EXPECT_EQ(coverage, (std::vector<std::uint8_t>{128, 255, 1, 0, 64, 0}));
  std::vector<std::uint8_t> kept{255, 128};
  EXPECT_FALSE(multiply_mask_planes(kept, painted));
  EXPECT_EQ(kept, (std::vector<std::uint8_t>{255, 128}));
}

}  // namespace
}  // namespace quoril
