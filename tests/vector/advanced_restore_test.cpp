#include <gtest/gtest.h>

#include "vector/advanced_restore.h"

namespace quoril {
namespace {

VectorNodeRef square(std::uint64_t id) {
  VectorObject o;
  o.id = id;
  o.name = "S" + std::to_string(id);
  SubPath sp;
  for (VectorPoint p : {VectorPoint{0, 0}, {1, 0}, {1, 1}, {0, 1}}) sp.anchors.push_back({p, p, p});
  o.subpaths = {sp};
  return make_vector_node(std::move(o));
}

// A builder whose output is the source outline; a mesh of 9 points is refused.
std::expected<AdvancedLive, std::string> build(const VectorObject& o, const AdvParameters& p) {
  if (const auto* m = std::get_if<AdvMesh>(&p); m && m->points.size() == 9) return std::unexpected("mesh too fine");
  AdvancedLive live;
  live.output = o.subpaths;
  live.parameters = p;
  return live;
}

TEST(AdvancedRestore, BudgetWarningsAndFirstFailure) {
  std::vector<AdvancedObject> entries{{1, AdvPerspective{}}, {2, AdvMesh{3, 3, std::vector<MeshPoint>(9)}},
                                      {3, AdvEffects{std::vector<AdvEffect>(2)}}, {10, AdvPerspective{}}};
  AdvancedIndex index = index_advanced_parameters(entries);
  VectorGroup g;
  g.id = 10;
  g.children = {square(3)};
  VectorNodeList tree{square(1), square(2), make_vector_node(g)};
  VectorNodeList before = tree;

  // Perspective: 32 x 4 + 48 + 512 = 688; effects: 32 x 4 + 40 + 512 = 680.
  std::uint64_t budget = 688 + 680;
  std::vector<std::string> warnings;
  ASSERT_TRUE(restore_procedural_appearances(tree, index, budget, &warnings, build).has_value());
  EXPECT_EQ(budget, 0u) << "exactly the estimate is accepted";
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "object 2 (S2): its Mesh Gradient settings could not be rebuilt (mesh too fine); its retained source path "
            "is available as an ordinary path; the procedural appearance was not restored");
  EXPECT_TRUE(tree[0]->object()->live.has_value());
  EXPECT_FALSE(tree[1]->object()->live.has_value());
  EXPECT_EQ(tree[1], before[1]) << "a failed object is not copied";
  EXPECT_EQ(tree_advanced_bytes(tree), 688u + 680u);
  std::vector<AdvancedObject> collected;
  collect_advanced_parameters(tree, collected);
  ASSERT_EQ(collected.size(), 2u);
  EXPECT_EQ(collected[1].id, 3u);

  budget = 688;
  tree = before;
  auto first = restore_procedural_appearances(tree, index, budget, nullptr, build);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), "mesh too fine");
  EXPECT_EQ(budget, 0u);

  tree = {square(3)};
  budget = 100;
  EXPECT_EQ(restore_procedural_appearances(tree, index, budget, nullptr, build).error(),
            "advanced geometry exceeds the document memory budget");
  EXPECT_EQ(budget, 100u) << "a refused object leaves the budget";
}

// The estimate counts the output and the generated pieces, not the source path: a perspective
// of one 100-anchor contour is 512 + 3,200 + 48; three steps of four anchors each add 32 x 12.
TEST(AdvancedRestore, TheEstimateCountsGeneratedPieces) {
  VectorObject o = *square(1)->object();
  AdvancedLive live;
  live.output = {SubPath{std::vector<Anchor>(100), true}};
  live.parameters = AdvPerspective{};
  o.live = AdvancedBox(live);
  EXPECT_EQ(advanced_object_estimate(o, live.parameters), 3'760u);
  for (int i = 0; i < 3; ++i) live.pieces.push_back({o.subpaths, o.appearance.rows, 1.0f, BlendMode::Normal});
  o.live = AdvancedBox(live);
  EXPECT_EQ(advanced_object_estimate(o, live.parameters), 3'760u + 32u * 12u);
}

}  // namespace
}  // namespace quoril
