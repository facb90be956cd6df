// The selection's outlines on the screen: the selected objects and those inside a selected
// group, through the groups' transforms and the start transform, hidden nodes left out, and a
// point budget that stops the walk where it runs out.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/vector/selection_outlines.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

// Object 1 at the top level, objects 2 and 3 (hidden) in group 10 moved by (100, 0).
VectorNodeList outline_nodes() {
  VectorGroup group;
  group.id = 10;
  group.transform = {1, 0, 0, 1, 100, 0};
  VectorObject hidden = test::filled_rectangle(3, 0, 0, 5, 5, {0, 0, 0, 255});
  hidden.hidden = true;
  group.children = {make_vector_node(test::filled_rectangle(2, 0, 0, 10, 10, {0, 0, 0, 255})),
                    make_vector_node(std::move(hidden))};
  return {make_vector_node(test::filled_rectangle(1, 0, 0, 10, 20, {0, 0, 0, 255})), make_vector_node(std::move(group))};
}

TEST(SelectionOutlines, SelectedObjectsAndGroupsThroughTheirTransforms) {
  const VectorTransform twice{2, 0, 0, 2, 5, 5};
  struct Case {
    const char* what;
    std::set<std::uint64_t> selected;
    std::vector<VectorPoint> first_points;  // each outline's first point, in order
  };
  const Case cases[] = {
      {"one object", {1}, {{5, 5}}},
      {"a group's visible objects", {10}, {{205, 5}}},
      {"a hidden object", {3}, {}},
      {"both, in tree order", {10, 1}, {{5, 5}, {205, 5}}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<VectorPoint>> out;
    std::size_t budget = kSelectionOutlinePointBudget;
    ASSERT_TRUE(collect_selection_outlines(outline_nodes(), twice, c.selected, out, budget));
    std::vector<VectorPoint> firsts;
    std::size_t points = 0;
    for (const auto& line : out) {
      firsts.push_back(line.front());
      EXPECT_EQ(line.front(), line.back()) << "closed";
      points += line.size();
    }
    EXPECT_EQ(firsts, c.first_points);
    EXPECT_EQ(kSelectionOutlinePointBudget - budget, points) << "every point is paid for";
  }
}

TEST(SelectionOutlines, TheBudgetStopsTheWalkWhereItRunsOut) {
  std::vector<std::vector<VectorPoint>> whole;
  std::size_t budget = kSelectionOutlinePointBudget;
  ASSERT_TRUE(collect_selection_outlines(outline_nodes(), kIdentityTransform, {1, 2}, whole, budget));
  ASSERT_EQ(whole.size(), 2u);
  const std::size_t first = whole[0].size(), all = first + whole[1].size();

  std::vector<std::vector<VectorPoint>> exact;
  budget = all;
  EXPECT_TRUE(collect_selection_outlines(outline_nodes(), kIdentityTransform, {1, 2}, exact, budget))
      << "a budget spent to the last point is not exceeded";
  EXPECT_EQ(exact, whole);
  EXPECT_EQ(budget, 0u);

  std::vector<std::vector<VectorPoint>> cut;
  budget = first + 2;
  const auto refused = collect_selection_outlines(outline_nodes(), kIdentityTransform, {1, 2}, cut, budget);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kSelectionOutlinesTooLarge);
  EXPECT_EQ(budget, 0u);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0], whole[0]);
  EXPECT_EQ(cut[1], (std::vector<VectorPoint>(whole[1].begin(), whole[1].begin() + 2))) << "what fitted stays";

  // A layer walked after the budget ran out adds nothing and says so again.
  std::vector<std::vector<VectorPoint>> after;
  EXPECT_FALSE(collect_selection_outlines(outline_nodes(), kIdentityTransform, {1}, after, budget));
  EXPECT_TRUE(after.empty());
}

// A selection of many objects, flattened a batch at a time, comes out in tree order, and a
// budget that runs out in a later batch cuts the walk at the same point as anywhere else.
TEST(SelectionOutlines, ManyObjectsComeOutInTreeOrderUnderTheBudget) {
  constexpr std::size_t kMany = 1200;
  VectorGroup group;
  group.id = 1'000'000;
  for (std::size_t i = 0; i < kMany; ++i) {
    const float x = float(i % 40) * 10, y = float(i / 40) * 10;
    group.children.push_back(make_vector_node(test::filled_rectangle(i + 1, x, y, x + 5, y + 5, {0, 0, 0, 255})));
  }
  const VectorNodeList nodes{make_vector_node(std::move(group))};
  std::vector<std::vector<VectorPoint>> whole;
  std::size_t budget = kSelectionOutlinePointBudget;
  ASSERT_TRUE(collect_selection_outlines(nodes, kIdentityTransform, {1'000'000}, whole, budget));
  ASSERT_EQ(whole.size(), kMany);
  for (std::size_t i = 0; i < kMany; ++i) {
    const VectorPoint corner{float(i % 40) * 10, float(i / 40) * 10};
    ASSERT_TRUE(std::ranges::find(whole[i], corner) != whole[i].end()) << "outline " << i << " out of order";
  }
  const std::size_t per_line = whole[0].size();
  std::vector<std::vector<VectorPoint>> cut;
  budget = per_line * 700 + 3;
  EXPECT_FALSE(collect_selection_outlines(nodes, kIdentityTransform, {1'000'000}, cut, budget));
  EXPECT_EQ(budget, 0u);
  ASSERT_EQ(cut.size(), 701u);
  EXPECT_TRUE(std::equal(cut.begin(), cut.end() - 1, whole.begin()));
  EXPECT_EQ(cut.back(), (std::vector<VectorPoint>(whole[700].begin(), whole[700].begin() + 3)));
}

}  // namespace
}  // namespace quoril
