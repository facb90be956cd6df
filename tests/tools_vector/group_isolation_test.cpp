// Editing inside an isolated group: the path resolves through nested, transformed groups and
// breaks on a missing, hidden, locked or non-group entry; hits, bounds, moves and new objects
// work in the layer's space while the children keep the group's.
#include <gtest/gtest.h>

#include "tools/vector/group_isolation.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

VectorNodeRef isolation_rect(std::uint64_t id, float x0, float y0, float x1, float y1) {
  return make_vector_node(test::filled_rectangle(id, x0, y0, x1, y1, {200, 0, 0, 255}));
}

// Outer group 10 (shifted by 100 in x) holds object 1 and group 20 (scaled by 2), which holds
// object 2 at 0..10 in its own space, so 100..120 on the layer; object 3 sits at the top.
VectorNodeList isolation_fixture(bool inner_hidden = false, bool inner_locked = false) {
  VectorGroup inner;
  inner.id = 20;
  inner.transform = {2, 0, 0, 2, 0, 0};
  inner.hidden = inner_hidden;
  inner.locked = inner_locked;
  inner.children = {isolation_rect(2, 0, 0, 10, 10)};
  VectorGroup outer;
  outer.id = 10;
  outer.transform = {1, 0, 0, 1, 100, 0};
  outer.children = {isolation_rect(1, 50, 50, 60, 60), make_vector_node(std::move(inner))};
  return {make_vector_node(std::move(outer)), isolation_rect(3, 0, 0, 10, 10)};
}

TEST(GroupIsolation, ThePathResolvesOnlyThroughVisibleUnlockedGroups) {
  const std::vector<std::uint64_t> deep{10, 20};
  struct Case {
    const char* what;
    VectorNodeList nodes;
    std::vector<std::uint64_t> path;
    bool holds;
  };
  const Case cases[] = {
      {"empty path", isolation_fixture(), {}, true},
      {"two levels", isolation_fixture(), deep, true},
      {"missing entry", isolation_fixture(), {10, 99}, false},
      {"an object on the path", isolation_fixture(), {10, 1}, false},
      {"a hidden group", isolation_fixture(true), deep, false},
      {"a locked group", isolation_fixture(false, true), deep, false},
      {"the inner group from the top level", isolation_fixture(), {20}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_isolation_path(c.nodes, c.path).has_value(), c.holds) << c.what;
  const auto scope = resolve_isolation_path(isolation_fixture(), deep);
  ASSERT_TRUE(scope);
  EXPECT_EQ(scope->world, (VectorTransform{2, 0, 0, 2, 100, 0}));
}

TEST(GroupIsolation, HitsAndBoundsAreInTheLayersSpace) {
  const VectorNodeList nodes = isolation_fixture();
  const std::vector<std::uint64_t> outer{10};
  const auto on_group = isolated_node_at(nodes, outer, {110, 10}, 1);
  ASSERT_TRUE(on_group);
  EXPECT_EQ(on_group->id, 20u);
  EXPECT_TRUE(on_group->group);
  const auto on_object = isolated_node_at(nodes, outer, {155, 55}, 1);
  ASSERT_TRUE(on_object);
  EXPECT_EQ(on_object->id, 1u);
  EXPECT_FALSE(on_object->group);
  EXPECT_FALSE(isolated_node_at(nodes, outer, {5, 5}, 1)) << "object 3 is outside the isolated group";
  EXPECT_EQ(isolated_nodes_bounds(nodes, std::vector<std::uint64_t>{10, 20}, {2}), (BoundsRect{100, 0, 120, 20}));
}

TEST(GroupIsolation, MovesAndNewObjectsLandInsideTheGroupAndLeaveTheOriginal) {
  const VectorNodeList before = isolation_fixture();
  const std::vector<std::uint64_t> deep{10, 20};
  VectorNodeList after = before;
  ASSERT_TRUE(transform_isolated_nodes(after, deep, {2}, {1, 0, 0, 1, 6, 4}));
  EXPECT_EQ(isolated_nodes_bounds(after, deep, {2}), (BoundsRect{106, 4, 126, 24}));
  EXPECT_EQ(isolated_nodes_bounds(before, deep, {2}), (BoundsRect{100, 0, 120, 20}));
  EXPECT_EQ(after[1], before[1]) << "nodes outside the path stay shared";
  EXPECT_FALSE(transform_isolated_nodes(after, deep, {3}, {1, 0, 0, 1, 6, 4})) << "not a child of the group";

  ASSERT_TRUE(append_to_isolated_group(after, deep, isolation_rect(4, 140, 40, 160, 60)));
  const auto scope = resolve_isolation_path(after, deep);
  ASSERT_TRUE(scope);
  ASSERT_EQ(scope->children->size(), 2u);
  EXPECT_EQ(scope->children->back()->id(), 4u);
  EXPECT_EQ(isolated_nodes_bounds(after, deep, {4}), (BoundsRect{140, 40, 160, 60})) << "it stays where it was drawn";
  EXPECT_EQ(after.size(), 2u);
  EXPECT_FALSE(append_to_isolated_group(after, std::vector<std::uint64_t>{10, 99}, isolation_rect(5, 0, 0, 1, 1)));
}

}  // namespace
}  // namespace quoril
