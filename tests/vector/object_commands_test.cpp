// Restacking, removal and the clipping-group check of the object commands, on small trees
// named by letters: ids 1, 2, 3, ... for A, B, C, ...
#include <gtest/gtest.h>

#include <string>

#include "vector/object_commands.h"
#include "vector/vector_fixtures.h"

// The file's own namespace around its helpers: their short names (obj, group, path, leaf)
// are other test files' too, and the files of a test program compile in batches.
namespace quoril::object_commands_test {
namespace {

VectorNodeRef leaf(std::uint64_t id, bool hidden = false, bool locked = false) {
  VectorObject o;
  o.id = id;
  o.hidden = hidden;
  o.locked = locked;
  return make_vector_node(std::move(o));
}

VectorNodeRef group(std::uint64_t id, VectorNodeList children, bool clip = false) {
  VectorGroup g;
  g.id = id;
  g.children = std::move(children);
  g.clip = clip;
  return make_vector_node(std::move(g));
}

std::string order(const VectorNodeList& nodes) {
  std::string s;
  for (const VectorNodeRef& n : nodes) {
    if (const VectorGroup* g = n->group()) {
      s += "(" + order(g->children) + ")";
    } else {
      s += char('A' + n->id() - 1);
    }
  }
  return s;
}

TEST(ObjectArrange, RestacksTheSelectedNodesAmongTheirSiblings) {
  using D = ArrangeDirection;
  struct Case {
    D direction;
    std::set<std::uint64_t> ids;
    std::string after;
  };
  // A B C D, all visible.
  const Case cases[] = {
      {D::Backward, {2, 3}, "BCAD"},  // a block steps down as a block
      {D::Front, {2, 3}, "ADBC"},
      {D::Back, {2, 3}, "BCAD"},
      {D::Forward, {2, 3}, "ADBC"},
      {D::Backward, {1}, "ABCD"},  // already at the bottom
      {D::Forward, {4}, "ABCD"},
      {D::Front, {1, 3}, "BDAC"},  // the moving nodes keep their relative order
  };
  for (const Case& c : cases) {
    VectorNodeList nodes = {leaf(1), leaf(2), leaf(3), leaf(4)};
    const bool changed = arrange_in_list(nodes, c.ids, c.direction);
    EXPECT_EQ(order(nodes), c.after) << int(c.direction);
    EXPECT_EQ(changed, c.after != "ABCD") << int(c.direction);
  }
}

TEST(ObjectArrange, HiddenAndLockedNodesStayAndGroupsKeepTheirChildren) {
  // A selected object steps over a hidden neighbour in one step; a selected hidden one stays.
  VectorNodeList nodes = {leaf(1, true), leaf(2), leaf(3, false, true)};
  EXPECT_TRUE(arrange_in_list(nodes, {2, 3}, ArrangeDirection::Backward));
  EXPECT_EQ(order(nodes), "BAC");

  // Inside a group the object moves among the group's children only; the group keeps its
  // place, and the untouched sibling stays the very same node.
  const VectorNodeRef outside = leaf(5);
  VectorNodeList tree = {outside, group(10, {leaf(1), leaf(2), leaf(3)})};
  const VectorNodeList before = tree;
  EXPECT_TRUE(arrange_in_list(tree, {1}, ArrangeDirection::Front));
  EXPECT_EQ(order(tree), "E(BCA)");
  EXPECT_EQ(tree[0], outside);
  EXPECT_EQ(order(before), "E(ABC)") << "the layer's own list is left as it was";

  // A locked group is not entered.
  VectorGroup locked;
  locked.id = 11;
  locked.locked = true;
  locked.children = {leaf(1), leaf(2)};
  VectorNodeList closed = {make_vector_node(locked)};
  EXPECT_FALSE(arrange_in_list(closed, {1}, ArrangeDirection::Front));
}

TEST(ObjectArrange, OneRowStepsPastAnyNeighbourButNotOutOfItsList) {
  struct Case {
    std::uint64_t id;
    bool forward;
    std::string after;
  };
  // A, hidden B, a group of C and D, E; F in a locked group.
  const Case cases[] = {
      {1, true, "BA(CD)E[F]"},    // past a hidden neighbour
      {3, true, "AB(DC)E[F]"},    // inside its group
      {4, true, "AB(CD)E[F]"},    // the top row of a group stays
      {10, false, "A(CD)BE[F]"},  // a group moves whole
      {1, false, "AB(CD)E[F]"},   // already at the bottom
      {2, true, "AB(CD)E[F]"},    // a hidden row does not move
      {6, false, "AB(CD)E[F]"},   // nor one inside a locked group
  };
  for (const Case& c : cases) {
    VectorGroup locked;
    locked.id = 11;
    locked.locked = true;
    locked.children = {leaf(6)};
    VectorNodeList nodes = {leaf(1), leaf(2, true), group(10, {leaf(3), leaf(4)}), leaf(5), make_vector_node(locked)};
    const bool changed = step_node_in_list(nodes, c.id, c.forward);
    std::string shown = order(nodes);
    shown.replace(shown.rfind('('), 1, "[").replace(shown.rfind(')'), 1, "]");
    EXPECT_EQ(shown, c.after) << c.id;
    EXPECT_EQ(changed, c.after != "AB(CD)E[F]") << c.id;
  }
}

TEST(ObjectIsolation, PathsRunThroughVisibleUnlockedGroupsUpToTheLimit) {
  // Groups 1..65 nested, 1 outermost.
  const VectorNodeList deep = test::nested_groups(65, true);
  auto to64 = isolation_path_to(deep, 64);
  ASSERT_TRUE(to64);
  EXPECT_EQ(to64->size(), 64u);
  EXPECT_EQ(to64->front(), 1u);
  EXPECT_FALSE(isolation_path_to(deep, 65)) << "a 65th level is not entered";
  EXPECT_FALSE(isolation_path_to(deep, 1000)) << "an object is not a group to enter";

  VectorGroup hidden;
  hidden.id = 2;
  hidden.hidden = true;
  hidden.children = {group(3, {leaf(1)})};
  VectorNodeList tree = {group(1, {make_vector_node(hidden)}), leaf(4)};
  const std::vector<std::uint64_t> path{1, 2, 3};
  EXPECT_EQ(valid_isolation_depth(tree, path), 1u);
  EXPECT_EQ(isolated_children(tree, path), nullptr);
  EXPECT_FALSE(isolation_path_to(tree, 3)) << "inside a hidden group";

  // An edit inside the isolated group copies only the way down to it.
  VectorNodeList open = {group(1, {group(3, {leaf(1), leaf(2)})}), leaf(4)};
  const VectorNodeList before = open;
  EXPECT_TRUE(edit_isolated_children(open, std::vector<std::uint64_t>{1, 3}, [](VectorNodeList& list) {
    std::swap(list[0], list[1]);
    return true;
  }));
  EXPECT_EQ(order(open), "((BA))D");
  EXPECT_EQ(order(before), "((AB))D");
  EXPECT_EQ(open[1], before[1]);
}

TEST(ObjectRemoval, TakesNodesOutAtAnyDepth) {
  VectorNodeList nodes = {leaf(1), group(10, {leaf(2), group(11, {leaf(3), leaf(4)})}), leaf(5)};
  const VectorNodeList before = nodes;
  EXPECT_TRUE(remove_nodes_by_id(nodes, {1, 4}));
  EXPECT_EQ(order(nodes), "(B(C))E");
  EXPECT_EQ(order(before), "A(B(CD))E");
  EXPECT_FALSE(remove_nodes_by_id(nodes, {99}));
  EXPECT_TRUE(remove_nodes_by_id(nodes, {10}));
  EXPECT_EQ(order(nodes), "E");
}

TEST(ObjectRemoval, VisibleUnlockedIdsSkipHiddenAndLockedNodesAndDoNotEnterGroups) {
  const VectorNodeList nodes = {leaf(1), leaf(2, true), group(10, {leaf(3)}), leaf(4, false, true)};
  EXPECT_EQ(visible_unlocked_ids(nodes), (std::vector<std::uint64_t>{1, 10}));
}

VectorNodeRef moved_group(std::uint64_t id, VectorNodeList children, float dx) {
  VectorGroup g;
  g.id = id;
  g.children = std::move(children);
  g.transform = {1, 0, 0, 1, dx, 0};
  return make_vector_node(std::move(g));
}

TEST(ObjectGrouping, GroupsInTheSharedListOrAtTheTopLevelKeepingEveryPlace) {
  // Siblings: the group takes the place of the last one.
  const VectorNodeList flat = {leaf(1), leaf(2), leaf(3), leaf(4)};
  auto grouped = group_nodes(flat, {1, 3}, 57);
  ASSERT_TRUE(grouped) << grouped.error();
  EXPECT_EQ(order(*grouped), "B(AC)D");
  EXPECT_EQ((*grouped)[1]->group()->name, "Group 57");
  EXPECT_EQ(order(flat), "ABCD");

  // Inside one group: the new group stays inside it.
  const VectorNodeList nested = {leaf(5), group(10, {leaf(1), leaf(2), leaf(3)})};
  grouped = group_nodes(nested, {2, 3}, 58);
  ASSERT_TRUE(grouped);
  EXPECT_EQ(order(*grouped), "E(A(BC))");

  // From two different groups: to the top level, above the last group that gave a node, each
  // node keeping its place on the canvas (the shifted group's offset goes with its child).
  const VectorNodeList spread = {group(10, {leaf(1), leaf(2)}), moved_group(11, {leaf(3)}, 40), leaf(4)};
  grouped = group_nodes(spread, {2, 3}, 59);
  ASSERT_TRUE(grouped);
  EXPECT_EQ(order(*grouped), "(A)()(BC)D");
  const VectorNodeList& gathered = (*grouped)[2]->group()->children;
  EXPECT_EQ(gathered[1]->object()->transform[4], 40.0f);
  EXPECT_EQ(gathered[0]->object()->transform[4], 0.0f);

  // Hidden nodes are not gathered; nothing reachable is refused.
  const VectorNodeList hidden = {leaf(1, true), leaf(2)};
  grouped = group_nodes(hidden, {1, 2}, 60);
  ASSERT_TRUE(grouped);
  EXPECT_EQ(order(*grouped), "A(B)");
  EXPECT_EQ(group_nodes(hidden, {1}, 61).error(), kNothingToGroup);
}

TEST(ObjectGrouping, RefusesToNestPastTheLimit) {
  const auto chain = [](int depth) {
    VectorNodeList list = {leaf(1), leaf(2)};
    for (int i = depth; i >= 1; --i) list = {group(100 + std::uint64_t(i), std::move(list))};
    return list;
  };
  // Objects under 126 groups sit at level 127; a new group there opens level 128.
  auto fits = group_nodes(chain(126), {1, 2}, 9);
  EXPECT_TRUE(fits) << fits.error();
  auto refused = group_nodes(chain(127), {1, 2}, 9);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kGroupTooDeep);
}

TEST(ObjectGrouping, UngroupReleasesChildrenInPlaceWithTheGroupsTransform) {
  VectorNodeList nodes = {leaf(5), moved_group(10, {leaf(1), leaf(2)}, 30), leaf(6)};
  std::vector<std::uint64_t> released;
  EXPECT_TRUE(ungroup_nodes(nodes, {10}, released));
  EXPECT_EQ(order(nodes), "EABF");
  EXPECT_EQ(released, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(nodes[1]->object()->transform[4], 30.0f);

  // Deeper groups are found; hidden or locked ones stay.
  VectorGroup locked;
  locked.id = 12;
  locked.locked = true;
  locked.children = {leaf(3)};
  VectorNodeList deep = {group(11, {make_vector_node(locked), group(13, {leaf(4)})})};
  released.clear();
  EXPECT_TRUE(ungroup_nodes(deep, {12, 13}, released));
  EXPECT_EQ(order(deep), "((C)D)");
  EXPECT_EQ(released, (std::vector<std::uint64_t>{4}));
  EXPECT_FALSE(ungroup_nodes(deep, {12}, released));
}

TEST(ClipGroupIntegrity, RefusesEditsThatMoveOrRemoveTheMaskOrTheLastContent) {
  // (content A, content B, mask C) in a clipping group, beside D.
  const VectorNodeList before = {group(10, {leaf(1), leaf(2), leaf(3)}, true), leaf(4)};
  const auto after = [&](auto edit) {
    VectorNodeList nodes = before;
    edit(nodes);
    return check_clip_group_integrity(before, nodes);
  };
  EXPECT_EQ(after([](VectorNodeList& n) { remove_nodes_by_id(n, {1}); }), std::nullopt) << "one content path goes";
  EXPECT_EQ(after([](VectorNodeList& n) { remove_nodes_by_id(n, {10}); }), std::nullopt) << "the whole group goes";
  EXPECT_EQ(after([](VectorNodeList& n) { remove_nodes_by_id(n, {3}); }), kClipGroupIntegrity) << "the mask goes";
  EXPECT_EQ(after([](VectorNodeList& n) { remove_nodes_by_id(n, {1, 2}); }), kClipGroupIntegrity)
      << "the last content goes";
  EXPECT_EQ(after([](VectorNodeList& n) { arrange_in_list(n, {3}, ArrangeDirection::Back); }), kClipGroupIntegrity)
      << "the mask moves below its content";
  EXPECT_EQ(after([](VectorNodeList& n) { arrange_in_list(n, {1}, ArrangeDirection::Front); }), kClipGroupIntegrity)
      << "content moves above the mask";
  EXPECT_EQ(after([](VectorNodeList& n) { arrange_in_list(n, {1}, ArrangeDirection::Forward); }), std::nullopt);
  EXPECT_EQ(after([](VectorNodeList& n) { (void)release_clip_groups(n, {10}); }), std::nullopt)
      << "a released group is a plain group and may lose anything";

  // A group holding only its mask C may take content below the mask, never above it; an
  // empty clipping group may not take any.
  const VectorNodeList lone = {group(10, {leaf(3)}, true), group(11, {}, true)};
  const auto changed = [&](VectorNodeList nodes) { return check_clip_group_integrity(lone, nodes); };
  EXPECT_EQ(changed({group(10, {leaf(1), leaf(3)}, true), group(11, {}, true)}), std::nullopt);
  EXPECT_EQ(changed({group(10, {leaf(3), leaf(1)}, true), group(11, {}, true)}), kClipGroupIntegrity);
  EXPECT_EQ(changed({group(10, {leaf(3)}, true), group(11, {leaf(1)}, true)}), kClipGroupIntegrity);
  EXPECT_EQ(changed({group(10, {leaf(3)}, true)}), std::nullopt) << "the empty group is gone whole";
}

}  // namespace
}  // namespace quoril::object_commands_test
