// What Direct Selection grabs besides anchors: corner-radius widgets and segments of the
// focused path, and their drags: a straight segment moves whole, a curved one bends so its
// grabbed point follows the pointer, a live rectangle's corner keeps it live, and other
// live shapes become plain paths.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/vector/direct_parts.h"
#include "tools/vector/new_objects.h"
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

}  // namespace
}  // namespace quoril
