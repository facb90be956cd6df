// Picking and moving in one layer's list as the Selection and Direct Selection tools do:
// the topmost hit, hidden and locked nodes passed over, marquees, moves that leave the
// original list untouched, handle drags that keep a smooth anchor smooth, and live shapes
// that become plain paths once an anchor moves.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/vector/new_objects.h"
#include "tools/vector/object_picks.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

AppearanceItem stroke_row() {
  AppearanceItem row;
  row.kind = AppearanceRowKind::Stroke;
  return row;
}

VectorNodeRef rect(std::uint64_t id, float x0, float y0, float x1, float y1) {
  return make_vector_node(test::filled_rectangle(id, x0, y0, x1, y1, {200, 0, 0, 255}));
}

TEST(ObjectPicks, TheTopmostReachableNodeIsHit) {
  VectorObject hidden = test::filled_rectangle(3, 0, 0, 100, 100, {0, 0, 0, 255});
  hidden.hidden = true;
  VectorObject locked = test::filled_rectangle(4, 0, 0, 100, 100, {0, 0, 0, 255});
  locked.locked = true;
  const VectorNodeList nodes{rect(1, 0, 0, 50, 50), rect(2, 20, 20, 80, 80), make_vector_node(std::move(hidden)),
                             make_vector_node(std::move(locked))};
  EXPECT_EQ(top_node_at(nodes, {30, 30}, 1), 1u);
  EXPECT_EQ(top_node_at(nodes, {10, 10}, 1), 0u);
  EXPECT_FALSE(top_node_at(nodes, {95, 95}, 1));
  EXPECT_EQ(nodes_in_marquee(nodes, {45, 45, 60, 60}), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(nodes_in_marquee(nodes, {85, 85, 99, 99}), std::vector<std::uint64_t>{});
  EXPECT_EQ(leaf_object_at(nodes, {30, 30}, 1), 2u);
}

TEST(ObjectPicks, MovesEditACopyAndLeaveTheOriginal) {
  const VectorNodeList before{rect(1, 0, 0, 10, 10), rect(2, 20, 20, 30, 30)};
  VectorNodeList after = before;
  ASSERT_TRUE(transform_top_nodes(after, {2}, {1, 0, 0, 1, 5, -5}));
  EXPECT_EQ(after[0], before[0]) << "an unmoved node stays shared";
  EXPECT_EQ(nodes_bounds(after, {2}), (BoundsRect{25, 15, 35, 25}));
  EXPECT_EQ(nodes_bounds(before, {2}), (BoundsRect{20, 20, 30, 30}));
  EXPECT_FALSE(transform_top_nodes(after, {9}, {1, 0, 0, 1, 5, 5}));
}

TEST(ObjectPicks, ANodeChosenInsideAGroupIsFramedAndMovedInTheLayersSpace) {
  VectorGroup group;
  group.id = 5;
  group.transform = {1, 0, 0, 1, 100, 0};
  group.children = {rect(1, 0, 0, 10, 10), rect(2, 20, 0, 30, 10)};
  const VectorNodeList before{make_vector_node(std::move(group)), rect(3, 0, 50, 10, 60)};
  EXPECT_EQ(nodes_bounds(before, {1}), (BoundsRect{100, 0, 110, 10}));
  EXPECT_EQ(nodes_bounds(before, {1, 3}), (BoundsRect{0, 0, 110, 60}));

  VectorNodeList doubled = before;
  ASSERT_TRUE(transform_top_nodes(doubled, {1}, {2, 0, 0, 2, 0, 0}));
  EXPECT_EQ(nodes_bounds(doubled, {1}), (BoundsRect{200, 0, 220, 20})) << "the edit is made in the layer's space";
  EXPECT_EQ(nodes_bounds(doubled, {2}), (BoundsRect{120, 0, 130, 10})) << "the sibling stays";
  EXPECT_EQ(doubled[1], before[1]) << "an untouched node stays shared";
  EXPECT_EQ(nodes_bounds(before, {1}), (BoundsRect{100, 0, 110, 10})) << "the original is not changed";

  VectorNodeList whole = before;
  ASSERT_TRUE(transform_top_nodes(whole, {5, 1}, {1, 0, 0, 1, 0, 20}));
  EXPECT_EQ(nodes_bounds(whole, {1}), (BoundsRect{100, 20, 110, 30})) << "a listed group carries its children once";
}

TEST(ObjectPicks, ScaledStrokesFollowTheGeometricMeanOfTheScale) {
  VectorObject lined = test::filled_rectangle(1, 0, 0, 10, 10, {200, 0, 0, 255});
  AppearanceItem stroke = stroke_row();
  stroke.width = 2;
  stroke.dash = {4, 2};
  stroke.dash_offset = 1;
  stroke.width_profile = std::vector<std::array<float, 2>>{{0, 1}, {1, 0.5f}};
  lined.appearance.rows.push_back(stroke);
  VectorGroup group;
  group.id = 2;
  group.children = {make_vector_node(lined)};
  const VectorNodeList before{make_vector_node(std::move(group))};
  const VectorTransform stretch{4, 0, 0, 1, 0, 0};  // 4 x 1: the geometric mean is 2
  EXPECT_FLOAT_EQ(stroke_scale_of(stretch), 2.0f);
  EXPECT_FLOAT_EQ(stroke_scale_of({0, 0, 0, 0, 5, 5}), 1.0f) << "a singular edit leaves strokes alone";
  EXPECT_FLOAT_EQ(stroke_scale_of({0, 1, -1, 0, 0, 0}), 1.0f) << "a turn keeps the width";

  VectorNodeList scaled = before;
  ASSERT_TRUE(transform_top_nodes(scaled, {2}, stretch, stroke_scale_of(stretch)));
  const AppearanceItem& row = find_leaf_object_by_id(scaled, 1)->appearance.rows.back();
  EXPECT_FLOAT_EQ(row.width, 4.0f);
  EXPECT_EQ(row.dash, (std::vector<float>{8, 4}));
  EXPECT_FLOAT_EQ(row.dash_offset, 2.0f);
  EXPECT_EQ(row.width_profile, stroke.width_profile) << "profile factors are relative to the width";
  EXPECT_FLOAT_EQ(find_leaf_object_by_id(before, 1)->appearance.rows.back().width, 2.0f) << "the original is shared, not changed";

  VectorNodeList kept = before;
  ASSERT_TRUE(transform_top_nodes(kept, {2}, stretch));
  EXPECT_FLOAT_EQ(find_leaf_object_by_id(kept, 1)->appearance.rows.back().width, 2.0f);
}

TEST(ObjectPicks, HandlesShowNextToSelectedAnchorsAndOnlyWhenLongEnough) {
  VectorObject path;
  path.id = 4;
  SubPath sp;
  for (float x : {0.0f, 100.0f, 200.0f, 300.0f}) sp.anchors.push_back(Anchor{{x, 0}, {x - 20, 0}, {x + 20, 0}, AnchorKind::Smooth});
  path.subpaths = {sp};
  const std::vector<SelectedAnchorEntry> second{{4, 0, 1}};
  for (std::size_t a = 0; a < 4; ++a)
    EXPECT_EQ(anchor_handles_shown(second, 4, sp, 0, a), a <= 2) << "anchor " << a;
  sp.closed = true;
  std::vector<SelectedAnchorEntry> first{{4, 0, 0}, {2, 0, 3}};
  sort_anchor_entries(first);
  EXPECT_TRUE(anchor_handles_shown(first, 4, sp, 0, 3)) << "round the end of a closed path";
  EXPECT_FALSE(anchor_handles_shown(first, 4, sp, 0, 2));
  EXPECT_FALSE(anchor_handles_shown(first, 9, sp, 0, 0)) << "another object's selection";

  const VectorNodeList nodes{make_vector_node(path)};
  const VectorPoint out_of_second{120, 0};
  const auto pick = [&](const std::vector<SelectedAnchorEntry>& shown, float min_handle) {
    return anchor_part_at(nodes, out_of_second, 3, {4}, &shown, min_handle);
  };
  const auto hit = pick(second, 6);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->part, AnchorPartKind::OutHandle);
  EXPECT_FALSE(pick({{4, 0, 3}}, 6)) << "the handle of an anchor two away from the selection is hidden";
  EXPECT_FALSE(pick(second, 25)) << "a handle shorter than the limit is not picked";
  EXPECT_TRUE(anchor_part_at(nodes, out_of_second, 3, {4})) << "without a selection rule every handle counts";
}

TEST(ObjectPicks, GroupChainsClimbFromTheLeafOutward) {
  VectorGroup inner;
  inner.id = 20;
  inner.children = {rect(1, 0, 0, 10, 10), rect(2, 20, 0, 30, 10)};
  VectorGroup outer;
  outer.id = 30;
  outer.children = {make_vector_node(std::move(inner)), rect(3, 40, 0, 50, 10)};
  const VectorNodeList nodes{rect(4, 60, 0, 70, 10), make_vector_node(std::move(outer))};
  EXPECT_EQ(group_chain_of(nodes, 2), (std::vector<std::uint64_t>{2, 20, 30}));
  EXPECT_EQ(group_chain_of(nodes, 4), (std::vector<std::uint64_t>{4}));
  EXPECT_TRUE(group_chain_of(nodes, 20).empty()) << "a group is not a leaf";
  EXPECT_EQ(leaf_ids_under(nodes, 30), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(leaf_ids_under(nodes, 4), (std::vector<std::uint64_t>{4}));
  EXPECT_TRUE(leaf_ids_under(nodes, 99).empty());
}

TEST(ObjectPicks, AnchorDragsMoveAnchorsAndExpandLiveShapes) {
  const auto shape = build_live_shape_object(tool::kGraphicRectangle, {0, 0}, {40, 40}, 5, {}, {});
  ASSERT_TRUE(shape);
  VectorGroup group;
  group.id = 6;
  group.transform = {1, 0, 0, 1, 100, 0};  // the anchors' world positions are shifted
  group.children = {make_vector_node(*shape)};
  const VectorNodeList before{make_vector_node(std::move(group))};
  const auto hit = anchor_part_at(before, {140, 40}, 3, {});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->anchor, (SelectedAnchorEntry{5, 0, 2}));
  EXPECT_EQ(hit->part, AnchorPartKind::Anchor);
  EXPECT_FALSE(anchor_part_at(before, {40, 40}, 3, {})) << "the group's transform applies";
  EXPECT_EQ(anchors_in_marquee(before, {95, -5, 145, 5}).size(), 2u);
  VectorNodeList after = before;
  ASSERT_TRUE(move_anchors(after, {hit->anchor}, {10, 0}));
  const VectorObject* moved = after[0]->group()->children[0]->object();
  EXPECT_EQ(moved->subpaths[0].anchors[2].pos, (VectorPoint{50, 40}));
  EXPECT_FALSE(moved->live) << "a moved anchor ends the live shape";
  EXPECT_TRUE(before[0]->group()->children[0]->object()->live) << "the list the drag started from is untouched";
}

TEST(ObjectPicks, AnchorAlignmentAndSpacing) {
  // Four anchors of a path drawn 10 units right of where its points are stored, with
  // handles that must travel with their anchors.
  VectorObject path;
  path.id = 3;
  path.transform = {1, 0, 0, 1, 10, 0};
  SubPath sp;
  sp.anchors = {Anchor{{0, 0}, {0, 0}, {5, 5}}, Anchor{{30, 10}, {30, 10}, {30, 10}},
                Anchor{{40, 30}, {40, 30}, {40, 30}}, Anchor{{90, 26}, {90, 26}, {90, 26}}};
  path.subpaths = {sp};
  path.appearance.rows = {stroke_row()};
  const VectorNodeList before{make_vector_node(std::move(path))};
  const std::vector<SelectedAnchorEntry> all{{3, 0, 0}, {3, 0, 1}, {3, 0, 2}, {3, 0, 3}};
  struct Case {
    const char* name;
    std::uint8_t mode;
    std::vector<SelectedAnchorEntry> anchors;
    std::vector<VectorPoint> stored;  // empty: nothing moves
  };
  const std::vector<Case> cases = {
      {"Align X to the mean x", 1, {{3, 0, 0}, {3, 0, 3}}, {{45, 0}, {30, 10}, {40, 30}, {45, 26}}},
      {"Align Y to the mean y", 4, {{3, 0, 1}, {3, 0, 2}}, {{0, 0}, {30, 20}, {40, 20}, {90, 26}}},
      {"Space X between the outermost", 6, all, {{0, 0}, {30, 10}, {60, 30}, {90, 26}}},
      {"Space Y keeps the order along y", 7, all, {{0, 0}, {30, 10}, {40, 30}, {90, 20}}},
      {"one anchor cannot align", 1, {{3, 0, 0}}, {}},
      {"two anchors cannot space", 6, {{3, 0, 0}, {3, 0, 1}}, {}},
      {"an unknown mode", 2, all, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VectorNodeList after = before;
    ASSERT_EQ(align_anchors(after, c.anchors, c.mode), !c.stored.empty());
    if (c.stored.empty()) continue;
    const auto& anchors = after[0]->object()->subpaths[0].anchors;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
      EXPECT_NEAR(anchors[i].pos[0], c.stored[i][0], 1e-4f) << i;
      EXPECT_NEAR(anchors[i].pos[1], c.stored[i][1], 1e-4f) << i;
    }
    const Anchor& first = anchors[0];
    const Anchor& was = before[0]->object()->subpaths[0].anchors[0];
    EXPECT_NEAR(first.out_handle[0] - first.pos[0], was.out_handle[0] - was.pos[0], 1e-4f) << "the handle travels along";
  }
}

// The path points' fields: positions on the canvas of the anchors in selection order, and
// each anchor placed at a typed position with its handles; a locked object's anchors are
// neither listed nor moved, and an anchor listed twice moves once.
TEST(ObjectPicks, AnchorsArePlacedAtCanvasPositions) {
  VectorObject path;
  path.id = 3;
  path.transform = {2, 0, 0, 2, 10, 0};
  SubPath sp;
  sp.anchors = {Anchor{{0, 0}, {0, 0}, {5, 5}}, Anchor{{30, 10}, {30, 10}, {30, 10}}};
  path.subpaths = {sp};
  path.appearance.rows = {stroke_row()};
  VectorObject locked = test::filled_rectangle(4, 0, 0, 10, 10, {0, 0, 0, 255});
  locked.locked = true;
  const VectorNodeList before{make_vector_node(std::move(path)), make_vector_node(std::move(locked))};
  const std::vector<SelectedAnchorEntry> picked{{3, 0, 1}, {4, 0, 0}, {3, 0, 0}, {3, 5, 0}};
  const auto at = selected_anchor_positions(before, picked);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[0], (AnchorPosition{{3, 0, 1}, {70, 20}}));
  EXPECT_EQ(at[1], (AnchorPosition{{3, 0, 0}, {10, 0}}));

  VectorNodeList after = before;
  ASSERT_TRUE(place_anchors(after, {{{3, 0, 0}, {20, 4}}, {{3, 0, 0}, {20, 4}}, {{4, 0, 0}, {50, 50}},
                                    {{3, 0, 1}, {70, 20}}}));
  const auto& anchors = after[0]->object()->subpaths[0].anchors;
  EXPECT_EQ(anchors[0].pos, (VectorPoint{5, 2})) << "stored in the object's own space";
  EXPECT_EQ(anchors[0].out_handle, (VectorPoint{10, 7})) << "the handle travels along";
  EXPECT_EQ(anchors[1].pos, (VectorPoint{30, 10})) << "placed where it was: unmoved";
  EXPECT_EQ(after[1], before[1]) << "a locked object is left alone";
  VectorNodeList same = before;
  EXPECT_FALSE(place_anchors(same, at)) << "every anchor where it stands: nothing moves";
  EXPECT_FALSE(place_anchors(same, {{{3, 0, 0}, {NAN, 4}}}));
}

TEST(ObjectPicks, HandleDragsKeepSmoothAnchorsSmooth) {
  VectorObject path;
  path.id = 1;
  SubPath sp;
  sp.anchors = {Anchor{{0, 0}, {0, 0}, {0, 0}}, Anchor{{50, 0}, {40, 0}, {60, 0}, AnchorKind::Smooth},
                Anchor{{100, 0}, {100, 0}, {100, 0}}};
  path.subpaths = {sp};
  path.appearance.rows = {stroke_row()};
  const VectorNodeList before{make_vector_node(std::move(path))};
  EXPECT_FALSE(anchor_part_at(before, {60, 0}, 2, {}) && anchor_part_at(before, {60, 0}, 2, {})->part != AnchorPartKind::Anchor)
      << "handles show only on selected objects";
  const auto hit = anchor_part_at(before, {60, 0}, 2, {1});
  ASSERT_TRUE(hit);
  ASSERT_EQ(hit->part, AnchorPartKind::OutHandle);
  VectorNodeList after = before;
  ASSERT_TRUE(move_handle(after, *hit, {0, 10}));
  const Anchor& a = after[0]->object()->subpaths[0].anchors[1];
  EXPECT_EQ(a.out_handle, (VectorPoint{60, 10}));
  // The in-handle turns to stay opposite, keeping its own length of 10.
  EXPECT_NEAR(a.in_handle[0], 50 - 10 / std::sqrt(2.0f), 1e-4f);
  EXPECT_NEAR(a.in_handle[1], -10 / std::sqrt(2.0f), 1e-4f);

  // An Auto anchor turns Smooth before its partner follows, so the partner turns too.
  VectorNodeList automatic = before;
  (void)edit_node_by_id(automatic, 1, [](VectorNode& node) {
    node.object()->subpaths[0].anchors[1].kind = AnchorKind::Auto;
  });
  ASSERT_TRUE(move_handle(automatic, *hit, {0, 10}));
  const Anchor& b = automatic[0]->object()->subpaths[0].anchors[1];
  EXPECT_EQ(b.kind, AnchorKind::Smooth);
  EXPECT_NEAR(b.in_handle[1], -10 / std::sqrt(2.0f), 1e-4f) << "the other handle stays opposite";
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(ObjectPicks, PathPointsAndLassosFindTheirObjects) {
  VectorObject line;
  line.id = 7;
  SubPath sp;
  sp.anchors = {Anchor{{0, 0}, {0, 0}, {0, 0}}, Anchor{{100, 0}, {100, 0}, {100, 0}}};
  line.subpaths = {sp};
  line.transform = {1, 0, 0, 1, 0, 50};
  line.appearance.rows = {stroke_row()};
  const VectorNodeList nodes{make_vector_node(std::move(line)), rect(8, 200, 200, 220, 220)};
  const auto hit = path_point_at(nodes, {25, 53}, 4);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->object_id, 7u);
  EXPECT_EQ(hit->segment, 0u);
  // Retracted handles: x(t) = 100 (3t^2 - 2t^3) reaches 25 at t = 0.3264.
  EXPECT_NEAR(hit->t, 0.3264f, 1e-3f);
  EXPECT_FALSE(path_point_at(nodes, {25, 58}, 4));
  const std::vector<VectorPoint> around_line{{-10, 40}, {50, 40}, {50, 60}, {-10, 60}};
  std::uint64_t budget = kLassoWorkBudget;
  EXPECT_EQ(nodes_in_lasso(nodes, around_line, budget), std::vector<std::uint64_t>{7});
  const std::vector<VectorPoint> inside_rect{{205, 205}, {215, 205}, {210, 215}};
  EXPECT_EQ(nodes_in_lasso(nodes, inside_rect, budget), std::vector<std::uint64_t>{8})
      << "a lasso inside a filled shape";
  EXPECT_TRUE(nodes_in_lasso(nodes, std::vector<VectorPoint>{{0, 0}, {1, 1}}, budget)->empty())
      << "two points are no lasso";
  EXPECT_LT(budget, kLassoWorkBudget) << "the lassos spent from the shared budget";
  std::uint64_t scant = 10;
  const auto refused = nodes_in_lasso(nodes, around_line, scant);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kLassoTooComplex);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(ObjectPicks, PenPressesFindAnchorsOpenEndsAndSegments) {
  VectorObject open;
  open.id = 3;
  SubPath sp;
  sp.anchors = {Anchor{{0, 0}, {0, 0}, {0, 0}}, Anchor{{50, 0}, {50, 0}, {50, 0}}, Anchor{{100, 0}, {100, 0}, {100, 0}}};
  open.subpaths = {sp};
  open.appearance.rows = {stroke_row()};
  const VectorNodeList nodes{make_vector_node(std::move(open))};
  const auto end = pen_hit_test(nodes, {1, 1}, 3, 2);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->kind, PenHit::Kind::OpenEnd);
  EXPECT_TRUE(end->first);
  const auto last = pen_hit_test(nodes, {99, 0}, 3, 2);
  ASSERT_TRUE(last);
  EXPECT_FALSE(last->first);
  EXPECT_EQ(pen_hit_test(nodes, {50, 2}, 3, 2)->kind, PenHit::Kind::Anchor);
  const auto segment = pen_hit_test(nodes, {75, 1}, 3, 2);
  ASSERT_TRUE(segment);
  EXPECT_EQ(segment->kind, PenHit::Kind::Segment);
  EXPECT_EQ(segment->index, 1u);
  EXPECT_FALSE(pen_hit_test(nodes, {75, 5}, 3, 2));
}

}  // namespace
}  // namespace quoril
