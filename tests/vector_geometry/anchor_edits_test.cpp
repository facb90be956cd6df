/*
 * Exercises edits on selected anchors, given as pairs of subpath and anchor index, and a few
 * helpers for appearance rows and node lists. The anchor edits change the object in place and
 * report through a bool reference whether anything changed. Selections here hold duplicates and
 * indices that do not exist, which the edits must tolerate.
 */
#include "vector/geometry/anchor_edits.h"

#include <gtest/gtest.h>

#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

using Sel = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(AnchorEdits, MoveCutKindTransform) {
  VectorObject o;
  o.id = 7;
  o.subpaths = {test::polygon_path({{0, 0}, {10, 0}, {20, 0}}, false)};
  o.subpaths[0].anchors[1].kind = AnchorKind::Auto;
  o.live = LiveRect{20, 1, {}};
  // The key is object id 7, subpath 0, anchor 2; the delta is 30 units down in world space.
  const AnchorDeltas deltas = {{{7, 0, 2}, {0, 30}}};
  bool changed = false;
  VectorObject flat = o;
  flat.subpaths[0].anchors[1].kind = AnchorKind::Corner;
  // A matrix that flattens y has no inverse, so the world delta cannot be turned into a local one
  // and the object must stay as it was.
  flat.transform = VectorTransform{1, 0, 0, 0, 0, 0};  // zero scale on y
  move_selected_anchors(flat, Sel{{0, 2}}, deltas, flat.transform, changed);
  EXPECT_FALSE(changed);

  // The scale of 2 turns the world delta of 30 into a local 15, and the pair {5, 5} names no
  // subpath and is skipped.
  move_selected_anchors(o, Sel{{0, 2}, {5, 5}}, deltas, VectorTransform{2, 0, 0, 2, 0, 0}, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(o.subpaths[0].anchors[2].pos, (VectorPoint{20, 15}));
  // The neighbours are now (0, 0) and (20, 15), a direction of (0.8, 0.6). The handle is a third
  // of the distance to the next anchor, hypot(10, 15), hence the 0.6 for y.
  EXPECT_NEAR(o.subpaths[0].anchors[1].out_handle[1], 0.6f * std::hypot(10.0f, 15.0f) / 3, 1e-4) << "the Auto anchor re-aims at its neighbours";
  EXPECT_FALSE(o.live) << "a live shape became a plain path";

  VectorObject sq;
  sq.subpaths = {test::square_path(0, 0, 10)};
  bool cut_changed = false;
  // One cut opens the ring without splitting it, and the cut anchor then stands at both ends.
  // Naming it twice must not cut again.
  cut_at_selected_anchors(sq, Sel{{0, 1}, {0, 1}}, cut_changed);
  ASSERT_EQ(sq.subpaths.size(), 1u);
  EXPECT_FALSE(sq.subpaths[0].closed);
  EXPECT_EQ(sq.subpaths[0].anchors.front().pos, sq.subpaths[0].anchors.back().pos);
  VectorObject sq2;
  sq2.subpaths = {test::square_path(0, 0, 10)};
  // Two different cuts split the ring into two pieces, whatever order they are listed in.
  cut_at_selected_anchors(sq2, Sel{{0, 3}, {0, 1}}, cut_changed);
  EXPECT_EQ(sq2.subpaths.size(), 2u);

  VectorObject offset;
  offset.subpaths = {test::square_path(0, 0, 10)};
  offset.live = LiveOffset{{}, 5, 2};
  bool kind_changed = false;
  set_selected_anchor_kind(offset, Sel{{0, 0}}, AnchorKind::Corner, kind_changed);
  EXPECT_FALSE(kind_changed) << "nothing differs";
  EXPECT_TRUE(offset.live) << "a live offset keeps its kind";

  bool moved = false;
  transform_selected_anchors(offset, Sel{{0, 1}, {0, 1}}, kIdentityTransform, VectorTransform{1, 0, 0, 1, 5, 0}, moved);
  EXPECT_TRUE(moved);
  // Applying the shift of 5 for each mention would put the anchor at x = 20.
  EXPECT_EQ(offset.subpaths[0].anchors[1].pos, (VectorPoint{15, 0})) << "duplicates move once";
}

TEST(AnchorEdits, AppearanceUtilities) {
  AppearanceItem grad;
  grad.kind = AppearanceRowKind::Stroke;
  grad.paint = GradientPaint{};
  AppearanceItem solid;
  solid.kind = AppearanceRowKind::Stroke;
  solid.paint = SolidPaint{{1, 2, 3, 4}};
  AppearanceItem fill;
  fill.kind = AppearanceRowKind::Fill;
  fill.paint = PatternPaint{};
  // The fill is passed over and the first stroke decides: its gradient gives a mid grey, and the
  // solid stroke behind it is not consulted.
  EXPECT_EQ(first_stroke_swatch_colour(std::nullopt, std::vector{fill, grad, solid}), (Rgba8Bytes{128, 128, 128, 255}));
  EXPECT_EQ(first_stroke_swatch_colour(std::nullopt, std::vector{fill}), std::nullopt);
  // A colour passed in wins over the rows.
  EXPECT_EQ(first_stroke_swatch_colour(Rgba8Bytes{9, 9, 9, 9}, std::vector{solid}), (Rgba8Bytes{9, 9, 9, 9}));

  Appearance a;
  a.rows = {fill, grad, solid};
  const Appearance moved = transform_appearance_paints(a, VectorTransform{1, 0, 0, 1, 10, 0});
  EXPECT_EQ(std::get<PatternPaint>(moved.rows[0].paint).xform[4], 10.0f);
  EXPECT_EQ(std::get<GradientPaint>(moved.rows[1].paint).xform[4], 10.0f);
  EXPECT_EQ(std::get<SolidPaint>(moved.rows[2].paint).rgba, (Rgba8Bytes{1, 2, 3, 4}));
  remove_stroke_rows(a.rows);
  ASSERT_EQ(a.rows.size(), 1u);

  VectorObject o;
  const VectorNodeRef n = make_vector_node(o), other = make_vector_node(o);
  // The node is listed twice, and both mentions have to go.
  VectorNodeList list = {n, other, n};
  remove_object_ref(list, n.get());
  EXPECT_EQ(list, VectorNodeList{other});
}

}  // namespace
}  // namespace quoril
