// The Vector Eraser: a covered filled square goes, a bite leaves one notched square under
// its id, a cut across an unfilled line leaves two pieces (the first keeping the id), a
// path beside the eraser stays, and the radius has its limits.
#include <gtest/gtest.h>

#include "tools/vector/vector_erase.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

VectorNodeRef square(std::uint64_t id) { return make_vector_node(test::filled_rectangle(id, 0, 0, 20, 20, {0, 0, 0, 255})); }

VectorNodeRef unfilled_line(std::uint64_t id) {
  VectorObject o;
  o.id = id;
  SubPath sp;
  sp.anchors = {Anchor{{0, 50}, {0, 50}, {0, 50}}, Anchor{{100, 50}, {100, 50}, {100, 50}}};
  o.subpaths = {sp};
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  o.appearance.rows = {stroke};
  return make_vector_node(std::move(o));
}

TEST(VectorErase, FilledPathsLoseTheSweptArea) {
  std::uint64_t next = 10;
  const VectorNodeList nodes{square(1)};
  const std::vector<std::uint64_t> selected{1};
  const auto gone = erase_with_gesture(nodes, selected, std::vector<VectorPoint>{{-5, 10}, {25, 10}}, 20, next);
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_TRUE(gone->nodes.empty()) << "the eraser covered the whole square";
  const auto bitten = erase_with_gesture(nodes, selected, std::vector<VectorPoint>{{20, 10}}, 5, next);
  ASSERT_TRUE(bitten);
  ASSERT_EQ(bitten->nodes.size(), 1u);
  EXPECT_EQ(bitten->nodes[0]->id(), 1u);
  EXPECT_GT(bitten->nodes[0]->object()->subpaths[0].anchors.size(), 4u) << "a notch in the edge";
  const auto beside = erase_with_gesture(nodes, selected, std::vector<VectorPoint>{{60, 60}}, 5, next);
  ASSERT_TRUE(beside);
  EXPECT_FALSE(beside->changed);
  EXPECT_EQ(beside->nodes[0], nodes[0]);
}

TEST(VectorErase, UnfilledPathsAreCutWhereTheyMeetIt) {
  std::uint64_t next = 10;
  const VectorNodeList nodes{unfilled_line(3)};
  const std::vector<std::uint64_t> selected{3};
  const auto cut = erase_with_gesture(nodes, selected, std::vector<VectorPoint>{{50, 30}, {50, 70}}, 5, next);
  ASSERT_TRUE(cut) << cut.error();
  ASSERT_EQ(cut->nodes.size(), 2u);
  EXPECT_EQ(cut->nodes[0]->id(), 3u);
  EXPECT_EQ(cut->nodes[1]->id(), 10u);
  EXPECT_EQ(next, 11u);
  const auto left = object_bounds(*cut->nodes[0]->object(), kIdentityTransform);
  ASSERT_TRUE(left);
  EXPECT_NEAR((*left)[2], 45, 0.5f);
  const auto whole = erase_with_gesture(nodes, selected, std::vector<VectorPoint>{{50, 50}}, 80, next);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->nodes.empty()) << "a line wholly under the eraser is removed by its probe point";
}

TEST(VectorErase, ASelectedGroupIsErasedInsideAndAnEmptiedGroupGoes) {
  std::uint64_t next = 10;
  // Group 5 moves its square 100 right; group 6, not selected, holds a square the eraser
  // crosses too.
  VectorGroup moved;
  moved.id = 5;
  moved.transform = {1, 0, 0, 1, 100, 0};
  moved.children = {square(1)};
  VectorGroup other;
  other.id = 6;
  other.children = {square(2)};
  const VectorNodeList nodes{make_vector_node(moved), make_vector_node(other)};
  const std::vector<std::uint64_t> selected{5};
  // A bite out of the moved square's left edge, where it lies on the canvas.
  const auto bitten = erase_with_gesture(nodes, selected, std::vector<VectorPoint>{{100, 10}}, 5, next);
  ASSERT_TRUE(bitten) << bitten.error();
  ASSERT_TRUE(bitten->changed);
  EXPECT_EQ(bitten->selection, (std::vector<std::uint64_t>{5}));
  const VectorObject* notched = bitten->nodes[0]->group()->children[0]->object();
  EXPECT_GT(notched->subpaths[0].anchors.size(), 4u);
  EXPECT_EQ(bitten->nodes[1], nodes[1]) << "the unselected group is untouched";
  // Wholly erased, the group goes with its square.
  const auto gone = erase_with_gesture(nodes, selected, std::vector<VectorPoint>{{95, 10}, {125, 10}}, 20, next);
  ASSERT_TRUE(gone) << gone.error();
  ASSERT_EQ(gone->nodes.size(), 1u);
  EXPECT_EQ(gone->nodes[0]->id(), 6u);
  // A square listed inside a group (the selection of an isolated group) is reached too.
  const auto nested = erase_with_gesture(nodes, std::vector<std::uint64_t>{2}, std::vector<VectorPoint>{{0, 10}}, 5, next);
  ASSERT_TRUE(nested && nested->changed);
  EXPECT_EQ(nested->selection, (std::vector<std::uint64_t>{2}));
}

TEST(VectorErase, TheRadiusHasLimits) {
  std::uint64_t next = 10;
  const VectorNodeList nodes{square(1)};
  const std::vector<std::uint64_t> selected{1};
  for (float r : {0.4f, 5000.0f})
    EXPECT_EQ(erase_with_gesture(nodes, selected, std::vector<VectorPoint>{{0, 0}}, r, next).error(),
              "Choose an eraser radius between 0.5 and 4096 pixels.");
  EXPECT_TRUE(erase_with_gesture(nodes, selected, std::vector<VectorPoint>{{0, 0}}, 0.5f, next));
  EXPECT_TRUE(erase_with_gesture(nodes, selected, std::vector<VectorPoint>{{0, 0}}, 4096, next));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(VectorErase, ShiftMakesOneStraightStrokeIn45DegreeSteps) {
  struct Case {
    VectorPoint pointer;
    VectorPoint end;
  };
  const Case cases[] = {
      {{110, 3}, {110.4403f, 0}},           // nearly level: snapped flat, the length kept
      {{108, 6}, {107.0711f, 7.0711f}},     // 37 degrees: the nearest step is 45
      {{100.0005f, 0}, {100.0005f, 0}},     // within 0.001 of the start: the raw end
      {{97, -8}, {100, -8.5440f}},          // nearly straight up
  };
  for (const Case& c : cases) {
    const std::vector<VectorPoint> g = constrained_eraser_gesture({100, 0}, c.pointer);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0], (VectorPoint{100, 0}));
    EXPECT_NEAR(g[1][0], c.end[0], 1e-3f) << c.pointer[0] << "," << c.pointer[1];
    EXPECT_NEAR(g[1][1], c.end[1], 1e-3f) << c.pointer[0] << "," << c.pointer[1];
  }
}

}  // namespace
}  // namespace quoril
