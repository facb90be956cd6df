/*
 * Exercises editing and walking of shared node trees. An edit finds its node by id, copies the
 * nodes on the way down that another list still holds and leaves the rest shared, so tests keep a
 * second list as a snapshot and compare pointers with it. The bounded walks take a level and a
 * budget variable, which is set again before each call because a walk draws it down. Other tests
 * cover anchor splitting, id allocation, clone sources, symbol references and the transforms
 * handed down to leaves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vector/tree_walk.h"
#include "vector/vector_node.h"

// The file's own namespace around its helpers: their short names (obj, group, path, leaf)
// are other test files' too, and the files of a test program compile in batches.
namespace quoril::vector_tree_test {
namespace {

// Builds a closed path of four anchors whose handles lie on the anchors themselves, which makes
// the edges straight. The solid fill takes appearance row 0, so a stroke added by a test lands in
// row 1.
VectorObject square(std::uint64_t id, float x = 0, float y = 0, float side = 10) {
  VectorObject o;
  o.id = id;
  SubPath sp;
  for (VectorPoint p : {VectorPoint{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}})
    sp.anchors.push_back({p, p, p});
  sp.closed = true;
  o.subpaths.push_back(sp);
  AppearanceItem fill;
  fill.paint = SolidPaint{{255, 0, 0, 255}, std::nullopt, 1.0f};
  o.appearance.rows.push_back(fill);
  return o;
}

VectorNodeRef group(std::uint64_t id, VectorNodeList children) {
  VectorGroup g;
  g.id = id;
  g.children = std::move(children);
  return make_vector_node(std::move(g));
}

// Root list: [object 1, group 10 [object 2, group 11 [object 3, object 4]]].
VectorNodeList sample_tree() {
  return {make_vector_node(square(1)),
          group(10, {make_vector_node(square(2)), group(11, {make_vector_node(square(3)), make_vector_node(square(4))})})};
}

TEST(VectorTree, EditCopiesOnlyThePathToTheTargetAndSnapshotsKeepOldValues) {
  VectorNodeList tree = sample_tree();
  VectorNodeList snapshot = clone_shared_list(tree);
  // The snapshot holds a second reference to the tree, so group 10, group 11 and object 3 must be
  // copied before the flag is changed. Object 1, object 2 and object 4 are off that path.
  EXPECT_TRUE(toggle_hidden_by_id(tree, 3).found);

  const VectorGroup& outer_new = *tree[1]->group();
  const VectorGroup& outer_old = *snapshot[1]->group();
  EXPECT_EQ(tree[0], snapshot[0]) << "untouched sibling stays shared";
  EXPECT_NE(tree[1], snapshot[1]);
  EXPECT_EQ(outer_new.children[0], outer_old.children[0]);
  EXPECT_NE(outer_new.children[1], outer_old.children[1]);
  const VectorGroup& inner_new = *outer_new.children[1]->group();
  const VectorGroup& inner_old = *outer_old.children[1]->group();
  EXPECT_NE(inner_new.children[0], inner_old.children[0]);
  EXPECT_EQ(inner_new.children[1], inner_old.children[1]);
  EXPECT_TRUE(inner_new.children[0]->hidden());
  EXPECT_FALSE(inner_old.children[0]->hidden()) << "the snapshot still reads the old value";
}

TEST(VectorTree, UnsharedNodeIsEditedInPlaceWithANewStampAndAMissCopiesNothing) {
  VectorNodeList tree = {make_vector_node(square(1))};
  // A raw pointer is taken on purpose: a second node reference would make the node shared, and the
  // rename would then copy it instead of editing in place.
  const VectorNode* before = tree[0].get();
  std::uint64_t stamp = before->stamp;
  EXPECT_TRUE(rename_node_by_id(tree, 1, "a").found);
  EXPECT_EQ(tree[0].get(), before);
  EXPECT_NE(tree[0]->stamp, stamp);

  VectorNodeList shared = sample_tree();
  // Holds on to the same nodes, so that any copy made during a failed search would show as a
  // pointer that differs.
  VectorNodeList copy = shared;
  EXPECT_FALSE(toggle_hidden_by_id(shared, 999).found);
  for (std::size_t i = 0; i < shared.size(); ++i) EXPECT_EQ(shared[i], copy[i]);
}

TEST(VectorTree, FirstDepthFirstHitIsEditedAndKindMismatchStillCountsAsFound) {
  // Id 7 occurs twice. A depth-first walk enters group 5 before it reaches the second root, so the
  // nested object is the one renamed.
  VectorNodeList tree = {group(5, {make_vector_node(square(7))}), make_vector_node(square(7))};
  EXPECT_TRUE(rename_node_by_id(tree, 7, "first").found);
  EXPECT_EQ(tree[0]->group()->children[0]->object()->name, "first");
  EXPECT_EQ(tree[1]->object()->name, "");

  // Id 7 belongs to an object, which has no group opacity to set. The result keeps the two
  // outcomes apart: the id was found, but nothing was changed.
  auto r = set_group_opacity_by_id(tree, 7, 0.5f);
  EXPECT_TRUE(r.found);
  EXPECT_FALSE(r.changed);
  EXPECT_TRUE(toggle_hidden_by_id(tree, 5).found);
  EXPECT_TRUE(tree[0]->hidden());
  EXPECT_FALSE(tree[0]->group()->children[0]->hidden()) << "a group's own flag, not its children's";
}

TEST(VectorTree, GroupCompositeEditsSanitise) {
  VectorNodeList tree = {group(5, {})};
  EXPECT_TRUE(set_group_blend_by_id(tree, 5, BlendMode::PassThrough).changed == false);
  EXPECT_EQ(tree[0]->group()->blend, BlendMode::Normal);
  // NaN leaves the opacity at 1.
  set_group_opacity_by_id(tree, 5, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(tree[0]->group()->opacity, 1.0f);
  // 7 is clamped to 1, the value already there, so this counts as no change; -1 is clamped to 0
  // and does.
  EXPECT_TRUE(set_group_opacity_by_id(tree, 5, 7.0f).changed == false);
  EXPECT_TRUE(set_group_opacity_by_id(tree, 5, -1.0f).changed);
  EXPECT_EQ(tree[0]->group()->opacity, 0.0f);
}

TEST(VectorTree, InsertAnchorSplitsSegments) {
  VectorNodeList tree = {make_vector_node(square(1))};
  // Straight segment: a corner anchor at the split point, neighbours unchanged.
  insert_anchor_by_id(tree, 1, 0, 0, 0.25f);
  const auto& a = tree[0]->object()->subpaths[0].anchors;
  ASSERT_EQ(a.size(), 5u);
  // With both handles on their anchors the cubic is 10 * (3t²(1 - t) + t³). At t = 0.25 that gives
  // 10 * (0.140625 + 0.015625) = 1.5625, not the 2.5 of a linear split.
  EXPECT_EQ(a[1].pos, (VectorPoint{1.5625f, 0})) << "the cubic point, handles retracted";
  EXPECT_EQ(a[1].kind, AnchorKind::Corner);
  // Closing segment of a closed path: inserted after the last anchor.
  insert_anchor_by_id(tree, 1, 0, 4, 0.5f);
  EXPECT_EQ(tree[0]->object()->subpaths[0].anchors.size(), 6u);
  // After the first insert the path has five anchors, and segment 4 runs from (0, 10) back to (0,
  // 0). Its midpoint is (0, 5).
  EXPECT_EQ(tree[0]->object()->subpaths[0].anchors[5].pos, (VectorPoint{0, 5}));
  // Out of range, NaN, open path end: nothing.
  insert_anchor_by_id(tree, 1, 0, 6, 0.5f);
  insert_anchor_by_id(tree, 1, 0, 0, std::nanf(""));
  insert_anchor_by_id(tree, 1, 3, 0, 0.5f);
  // Six anchors on a closed path give segments 0 to 5, so 6 is one too many, and the object has no
  // sub-path 3.
  EXPECT_EQ(tree[0]->object()->subpaths[0].anchors.size(), 6u);

  // Curved segment: de Casteljau, a smooth anchor, neighbours' handles shortened.
  VectorObject curve;
  curve.id = 2;
  curve.subpaths.push_back({{{{0, 0}, {0, 0}, {0, 10}}, {{10, 0}, {10, 10}, {10, 0}}}, false});
  // A live shape is attached so that the test can see the insert remove it.
  curve.live = LiveData{LiveLine{10}};
  VectorNodeList c = {make_vector_node(curve)};
  insert_anchor_by_id(c, 2, 0, 0, 0.5f);
  const auto& ca = c[0]->object()->subpaths[0].anchors;
  ASSERT_EQ(ca.size(), 3u);
  EXPECT_EQ(ca[1].kind, AnchorKind::Smooth);
  // The control points are (0, 0), (0, 10), (10, 10) and (10, 0). At the middle x is (0 + 0 + 30 +
  // 10) / 8 = 5 and y is (0 + 30 + 30 + 0) / 8 = 7.5.
  EXPECT_EQ(ca[1].pos, (VectorPoint{5, 7.5f}));
  // Splitting at one half moves the first anchor's out handle halfway back, from (0, 10) to (0,
  // 5).
  EXPECT_EQ(ca[0].out_handle, (VectorPoint{0, 5}));
  EXPECT_FALSE(c[0]->object()->live.has_value()) << "a path edit turns a live shape into a plain path";
  // The open path's last anchor has no segment after it.
  insert_anchor_by_id(c, 2, 0, 2, 0.5f);
  EXPECT_EQ(c[0]->object()->subpaths[0].anchors.size(), 3u);
}

TEST(VectorTree, WidthPointRemovalDropsAnEmptiedProfile) {
  VectorObject o = square(1);
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.width_profile = std::vector<std::array<float, 2>>{{0.5f, 1.0f}};
  o.appearance.rows.push_back(stroke);
  VectorNodeList tree = {make_vector_node(o)};
  // The given position needs to be near a point, not equal to it: 0.9 is too far from the point at
  // 0.5, while 0.51 removes it. As that was the last point, the whole profile is reset rather than
  // left empty.
  EXPECT_FALSE(remove_width_point_by_id(tree, 1, 0.9f).changed);
  EXPECT_TRUE(remove_width_point_by_id(tree, 1, 0.51f).changed);
  EXPECT_FALSE(tree[0]->object()->appearance.rows[1].width_profile.has_value());
}

TEST(VectorTree, IdAllocatorStopsAtTheLastValidId) {
  std::uint64_t next = kLastVectorId;
  // The call advances the counter it is given. The last valid id is still handed out, and the next
  // request fails instead of wrapping round.
  EXPECT_EQ(allocate_vector_id(next).value(), kLastVectorId);
  EXPECT_EQ(allocate_vector_id(next).error(), kNoUnusedObjectIds);
  // Zero is not a valid id, so a counter standing at zero is refused as well.
  next = 0;
  EXPECT_FALSE(allocate_vector_id(next).has_value());
}

// Builds from the inside out, so id 1 ends up outermost and the group with the highest id is the
// empty innermost one: nested(2) is group 1 holding an empty group 2.
VectorNodeList nested(int levels) {
  VectorNodeList list;
  for (int i = levels; i >= 1; --i) list = {group(std::uint64_t(i), std::move(list))};
  return list;
}

TEST(VectorTree, BoundedWalksEnforceLevelAndBudget) {
  std::uint64_t budget = kWalkBudget;
  EXPECT_TRUE(clone_object_subtree_bounded(nested(64), 0, budget).has_value());
  budget = kWalkBudget;
  // One group more than the walk allows is refused, even though the innermost group is empty.
  EXPECT_EQ(clone_object_subtree_bounded(nested(65), 0, budget).error(), kWalkTooDeep);

  VectorNodeList flat;
  // Exactly as many nodes as the budget allows; the one added below tips it over.
  for (std::uint64_t i = 1; i <= kWalkBudget; ++i) flat.push_back(make_vector_node(square(i)));
  budget = kWalkBudget;
  EXPECT_TRUE(clone_object_subtree_bounded(flat, 0, budget).has_value());
  flat.push_back(make_vector_node(square(0)));
  budget = kWalkBudget;
  EXPECT_EQ(clone_object_subtree_bounded(flat, 0, budget).error(), kWalkOverBudget);

  budget = kWalkBudget;
  EXPECT_EQ(check_new_id_unused(sample_tree(), 0, budget, 11).error(), kNewIdInUse) << "group ids count";
  budget = kWalkBudget;
  EXPECT_TRUE(check_new_id_unused(sample_tree(), 0, budget, 12).has_value());
}

TEST(VectorTree, NestingDepthCountsNonEmptyGroupsIteratively) {
  EXPECT_EQ(vector_nesting_depth({}), 0u);
  // The root list, the children of group 10 and the children of group 11 make three levels.
  EXPECT_EQ(vector_nesting_depth(sample_tree()), 3u);
  EXPECT_EQ(vector_nesting_depth(nested(3)), 3u) << "the innermost empty group opens no level";
  EXPECT_EQ(vector_nesting_depth(nested(5000)), kMaxVectorNesting + 1) << "stops once past the cap";
}

TEST(VectorTree, CloneSourceChecks) {
  VectorObject source = square(1);
  VectorObject clone = square(2);
  clone.live = LiveData{LiveClone{1}};
  VectorNodeList before = {make_vector_node(source)};
  VectorObject moved_source = source;
  std::uint64_t budget = kWalkBudget;
  VectorNodeList moved = {make_vector_node(clone)};
  // A shift of 0.000001 is within the tolerance and lets the move go on; 0.001 counts as a moved
  // source and is refused, because the clone depends on where its source is.
  for (auto [dx, refused] : {std::pair{0.000001f, false}, std::pair{0.001f, true}}) {
    moved_source.transform[4] = dx;
    VectorNodeList after = {make_vector_node(moved_source)};
    budget = kWalkBudget;
    EXPECT_EQ(!check_move_clone_sources(moved, 0, budget, {before}, {after}).has_value(), refused) << dx;
  }

  std::unordered_map<std::uint64_t, VectorTransform> previous{{1, kIdentityTransform}};
  budget = kWalkBudget;
  EXPECT_TRUE(check_ungroup_clone_sources({before}, 0, budget, {1}, previous).has_value());
  moved_source.transform[4] = 3;
  budget = kWalkBudget;
  EXPECT_EQ(check_ungroup_clone_sources({{make_vector_node(moved_source)}}, 0, budget, {1}, previous).error(),
            kUngroupMovesCloneSource);
  budget = kWalkBudget;
  // The source has moved here too, but with no ids given there is nothing to compare, so the check
  // passes.
  EXPECT_TRUE(check_ungroup_clone_sources({{make_vector_node(moved_source)}}, 0, budget, {}, previous).has_value());

  VectorNodeList all = {make_vector_node(source), make_vector_node(clone)};
  // Object 2 is the clone and object 1 its source. A clone is external when its source is in the
  // set and it is not, so adding id 2 to the set turns the answer to false.
  EXPECT_TRUE(any_external_clone_of({all}, {1}));
  EXPECT_FALSE(any_external_clone_of({all}, {1, 2}));
  EXPECT_TRUE(any_clone_referencing({all}, {1}));
  // No object clones object 2, so naming the clone itself finds nothing.
  EXPECT_FALSE(any_clone_referencing({all}, {2}));
}

TEST(VectorTree, SymbolReferencesAndInstances) {
  VectorObject patterned = square(3);
  patterned.appearance.rows[0].paint = PatternPaint{.symbol = 40};
  GradientPaint linked;
  linked.link = 9;
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = linked;
  patterned.appearance.rows.push_back(stroke);
  VectorGroup instance;
  instance.id = 2;
  instance.symbol = 30;
  instance.children = {make_vector_node(patterned)};
  VectorNodeList tree = {group(1, {make_vector_node(instance)})};
  std::unordered_set<std::uint64_t> symbols, gradients;
  std::uint64_t budget = kWalkBudget;
  // Symbol ids are gathered from two places, the instance group (30) and the pattern fill inside
  // it (40), while the gradient id comes from the stroke's link.
  ASSERT_TRUE(collect_symbol_and_gradient_refs(tree, 0, budget, symbols, gradients).has_value());
  EXPECT_EQ(symbols, (std::unordered_set<std::uint64_t>{30, 40}));
  EXPECT_EQ(gradients, (std::unordered_set<std::uint64_t>{9}));

  // Sharing the nodes forces the coming edit to copy, which is why the old list can still show
  // symbol 30 at the end.
  VectorNodeList before = tree;
  make_symbol_instance(tree, 3, {}, 50, "x");
  EXPECT_EQ(tree[0], before[0]) << "an object id changes nothing";
  // The group becomes an instance of symbol 50, and its children are replaced by the empty list
  // passed in.
  make_symbol_instance(tree, 2, {}, 50, "Symbol");
  const VectorGroup* g = find_group_by_id(tree, 2);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->symbol, 50u);
  EXPECT_TRUE(g->children.empty());
  EXPECT_EQ(find_group_by_id(before, 2)->symbol, 30u);
}

TEST(VectorTree, CloneOfAnObjectCopiesTheAdvancedBoxDeeply) {
  VectorObject o = square(1);
  o.live = LiveData{AdvancedBox{AdvancedLive{}}};
  VectorNodeRef a = make_vector_node(o);
  VectorNodeRef b = clone_vector_node(*a);
  const auto& box_a = std::get<AdvancedBox>(*a->object()->live);
  const auto& box_b = std::get<AdvancedBox>(*b->object()->live);
  // Compares the addresses of the boxed values; equal addresses would mean an edit to one object
  // reaches the other.
  EXPECT_NE(&*box_a, &*box_b);
}

TEST(VectorTree, LeavesWithTransformSkipHiddenBranches) {
  VectorGroup g;
  g.id = 10;
  g.transform = {2, 0, 0, 2, 5, 0};
  g.children = {make_vector_node(square(2))};
  VectorObject hidden = square(3);
  hidden.hidden = true;
  g.children.push_back(make_vector_node(hidden));
  VectorNodeList tree = {make_vector_node(square(1)), make_vector_node(g)};
  std::vector<std::pair<std::uint64_t, float>> seen;
  visit_leaves_with_transform(tree, [&](const VectorObject& o, const VectorTransform& t) { seen.push_back({o.id, t[4]}); });
  // Object 2 receives its group's shift of 5. Object 3 is hidden and is not visited, though the
  // plain leaf collection below still counts it.
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, float>>{{1, 0.0f}, {2, 5.0f}}));
  EXPECT_EQ(collect_leaf_objects(tree).size(), 3u);
}

}  // namespace
}  // namespace quoril::vector_tree_test
