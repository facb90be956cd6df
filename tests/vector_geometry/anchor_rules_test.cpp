/*
 * Tests how an anchor's kind governs its handles, first by setting the kind directly and then
 * through drag steps. A drag takes a world point, maps it back through the object's transform and
 * applies it to one part of an anchor: the anchor itself, a handle or its corner radius. The drags
 * of the anchor and its handles start from a saved state, since a step may change the kind that
 * the next one would see.
 */
#include "vector/geometry/anchor_rules.h"

#include <gtest/gtest.h>

#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

TEST(AnchorRules, KindsTable) {
  const SubPath line = test::polygon_path({{0, 0}, {30, 0}, {60, 30}}, false);
  {
    SubPath s = line;
    set_anchor_kind(s, 1, AnchorKind::Smooth);  // both handles retracted: Auto-style handles
    EXPECT_EQ(s.anchors[1].kind, AnchorKind::Smooth);
    EXPECT_NE(s.anchors[1].out_handle, s.anchors[1].pos);
  }
  {
    SubPath s = line;
    s.anchors[1].out_handle = {40, 0};
    set_anchor_kind(s, 1, AnchorKind::Smooth);  // one retracted: unchanged but for the kind
    EXPECT_EQ(s.anchors[1].in_handle, (VectorPoint{30, 0}));
    EXPECT_EQ(s.anchors[1].out_handle, (VectorPoint{40, 0}));
    // Both handles are now 10 long, so length cannot decide. Mirroring the out-handle (40, 0)
    // about (30, 0) gives (20, 0).
    s.anchors[1].in_handle = {30, 10};
    set_anchor_kind(s, 1, AnchorKind::Symmetric);  // equal lengths: the out-handle wins
    EXPECT_EQ(s.anchors[1].in_handle, (VectorPoint{20, 0}));
    set_anchor_kind(s, 1, AnchorKind::Corner);
    // Going back to Corner retracts the handles onto the anchor.
    EXPECT_EQ(s.anchors[1].in_handle, s.anchors[1].pos);
    set_anchor_kind(s, 9, AnchorKind::Smooth);  // past the end: nothing
  }
  {
    SubPath s = line;
    update_auto_handles(s, 0);  // open end: the outward handle stays retracted
    EXPECT_EQ(s.anchors[0].in_handle, s.anchors[0].pos);
    // The handle reaches a third of the way to the neighbour 30 units off.
    EXPECT_NEAR(s.anchors[0].out_handle[0], 10, 1e-5);
  }
}

TEST(AnchorRules, DragSteps) {
  VectorObject o;
  o.subpaths = {test::polygon_path({{0, 0}, {30, 0}, {60, 30}}, false)};
  o.subpaths[0].anchors[1].kind = AnchorKind::Auto;
  o.subpaths[0].anchors[1].in_handle = {20, 0};
  o.subpaths[0].anchors[1].out_handle = {45, 0};
  const VectorObject pressed = o;

  drag_anchor_part(o, 0, 1, AnchorPart::InHandle, {30, 10}, BreakHandles::No, {});
  EXPECT_EQ(o.subpaths[0].anchors[1].kind, AnchorKind::Smooth);
  // The in-handle now points straight along +y, so the out-handle, 15 long before, ends at (30,
  // -15).
  EXPECT_NEAR(o.subpaths[0].anchors[1].out_handle[1], -15, 1e-4) << "the out-handle swings opposite, length kept";

  o = pressed;
  // Breaking frees the pair: the other handle stays put and the anchor becomes a Corner.
  drag_anchor_part(o, 0, 1, AnchorPart::OutHandle, {30, 50}, BreakHandles::Yes, {});
  EXPECT_EQ(o.subpaths[0].anchors[1].kind, AnchorKind::Corner);
  EXPECT_EQ(o.subpaths[0].anchors[1].in_handle, (VectorPoint{20, 0}));

  o = pressed;
  o.transform = VectorTransform{2, 0, 0, 2, 100, 0};
  // Undoing the transform gives ((140 - 100) / 2, 20 / 2) = (20, 10). The anchor moved by (-10,
  // 10), and its in-handle travels with it from (20, 0) to (10, 10).
  drag_anchor_part(o, 0, 1, AnchorPart::Anchor, {140, 20}, BreakHandles::No, {});
  EXPECT_EQ(o.subpaths[0].anchors[1].pos, (VectorPoint{20, 10}));
  EXPECT_EQ(o.subpaths[0].anchors[1].in_handle, (VectorPoint{10, 10}));

  o = pressed;
  o.transform = VectorTransform{0, 0, 0, 0, 5, 5};  // singular: the world point is used as it is
  drag_anchor_part(o, 0, 0, AnchorPart::Anchor, {7, 8}, BreakHandles::No, {});
  EXPECT_EQ(o.subpaths[0].anchors[0].pos, (VectorPoint{7, 8}));

  // Corner radius: inside the corner along the bisector, capped at half the shorter edge.
  VectorObject sq;
  sq.subpaths = {test::square_path(0, 0, 100), test::polygon_path({{0, 0}, {5, 5}}, false),
                 test::square_path(200, 0, 10)};
  // The extra anchors take the dragged radius too. The list also names the dragged anchor itself,
  // and an end of an open path, which cannot be rounded and keeps 0.
  const std::vector<std::pair<std::size_t, std::size_t>> extra = {{2, 0}, {1, 0}, {0, 0}};
  drag_anchor_part(sq, 0, 0, AnchorPart::CornerRadius, {10, 10}, BreakHandles::No, extra);
  EXPECT_NEAR(sq.subpaths[0].anchors[0].corner_radius, std::hypot(10.0f, 10.0f), 1e-3);
  // The extra anchor gets the same 14.14 although its own edges are only 10 long: the cap is taken
  // from the dragged corner alone.
  EXPECT_NEAR(sq.subpaths[2].anchors[0].corner_radius, sq.subpaths[0].anchors[0].corner_radius, 1e-6);
  EXPECT_EQ(sq.subpaths[1].anchors[0].corner_radius, 0.0f);
  drag_anchor_part(sq, 0, 0, AnchorPart::CornerRadius, {-10, -10}, BreakHandles::No, {});
  EXPECT_EQ(sq.subpaths[0].anchors[0].corner_radius, 0.0f) << "outside the corner";
  drag_anchor_part(sq, 0, 0, AnchorPart::CornerRadius, {1000, 1000}, BreakHandles::No, {});
  // Half of the 100-unit edge.
  EXPECT_NEAR(sq.subpaths[0].anchors[0].corner_radius, 50, 1e-3);
}

}  // namespace
}  // namespace quoril
