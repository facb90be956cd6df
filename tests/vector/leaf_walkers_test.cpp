/*
 * Runs the tree walkers and the object hit test over small hand-built trees and compares the ids
 * that come back. The walkers append to a list owned by the caller, so the tests clear it or take
 * a new one between runs. The hit tests swap the cache's geometry kernels for unit-square versions
 * that count their calls, which shows whether the bounds or the precise test gave the answer.
 */
#include <gtest/gtest.h>

#include "vector/leaf_walkers.h"
#include "vector/tree_walk.h"

// The file's own namespace around its helpers: their short names (obj, group, path, leaf)
// are other test files' too, and the files of a test program compile in batches.
namespace quoril::leaf_walkers_test {
namespace {

// Lets a tree literal name just the flags it changes. obj ignores clip, which has a meaning for
// groups only.
struct Flags {
  bool hidden = false, locked = false, clip = false;
  VectorTransform transform = kIdentityTransform;
};

VectorNodeRef obj(std::uint64_t id, Flags f = {}) {
  VectorObject o;
  o.id = id;
  o.hidden = f.hidden;
  o.locked = f.locked;
  o.transform = f.transform;
  // A unit square at the origin.
  SubPath sp;
  // All three points of an anchor coincide, which keeps the sides of the square straight.
  for (VectorPoint p : {VectorPoint{0, 0}, {1, 0}, {1, 1}, {0, 1}}) sp.anchors.push_back({p, p, p});
  sp.closed = true;
  o.subpaths = {sp};
  return make_vector_node(std::move(o));
}
VectorNodeRef group(std::uint64_t id, VectorNodeList children, Flags f = {}) {
  VectorGroup g;
  g.id = id;
  g.children = std::move(children);
  g.hidden = f.hidden;
  g.locked = f.locked;
  g.clip = f.clip;
  g.transform = f.transform;
  return make_vector_node(std::move(g));
}
std::vector<std::uint64_t> ids_of(const VectorNodeList& nodes) {
  std::vector<std::uint64_t> out;
  for (const auto& n : nodes) out.push_back(n->id());
  return out;
}

constexpr VectorTransform kShift{1, 0, 0, 1, 10, 0};

TEST(LeafWalkers, VisibilityLocksAndTransforms) {
  // [1, group 10 (shift) [2, hidden 3, locked 4], hidden group 11 [5], locked group 12 [6]]
  VectorNodeList tree{obj(1), group(10, {obj(2), obj(3, {.hidden = true}), obj(4, {.locked = true})}, {.transform = kShift}),
                      group(11, {obj(5)}, {.hidden = true}), group(12, {obj(6)}, {.locked = true})};

  std::vector<WorldLeaf> leaves;
  for (const auto& n : tree) visit_leaves_with_transform(*n, kIdentityTransform, false, leaves);
  std::vector<std::uint64_t> ids;
  for (const WorldLeaf& l : leaves) ids.push_back(l.object->id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 4, 6})) << "locked leaves are reported, hidden ones not";
  EXPECT_EQ(leaves[1].world[4], 10.0f);

  std::vector<EditableLeaf> editable;
  // A lock covers everything below it: 6 carries no lock itself but drops out with group 12, while
  // 4 drops out through its own flag.
  editable_node_leaves(tree, kIdentityTransform, 0, editable);
  ids.clear();
  for (const EditableLeaf& l : editable) ids.push_back(l.node->id());
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2}));

  std::vector<const VectorObject*> visible;
  collect_visible_unlocked_leaves(tree, visible);
  EXPECT_EQ(visible.size(), 2u);

  VectorNodeList by_id;
  // 2 is already covered by its selected parent 10, and 6 lies inside the locked group 12, so
  // neither is returned.
  std::vector<std::uint64_t> wanted{10, 2, 6};
  collect_nodes_by_id(tree, wanted, by_id);
  EXPECT_EQ(ids_of(by_id), (std::vector<std::uint64_t>{10})) << "a selected group is returned once, its children not again";

  VectorNodeList copies;
  // The copy leaves group 10, so that group's shift is folded into its own transform: 0 + 10 = 10.
  // Without this it would jump on the canvas.
  copy_nodes_in_id_set(tree, {2}, kIdentityTransform, copies);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0]->object()->transform[4], 10.0f);
  EXPECT_EQ(tree[1]->group()->children[0]->object()->transform[4], 0.0f) << "the source is not changed";

  // The result includes the group's own transform, not just those of its ancestors.
  EXPECT_EQ(find_group_transform(tree, 10, kIdentityTransform), kShift);
  EXPECT_FALSE(find_group_transform(tree, 12, kIdentityTransform).has_value()) << "locked";
  // Unlike find_group_transform, this lookup does answer for a locked group. No id means the top
  // level and returns the address of the list passed in; an unknown id gives null.
  ASSERT_NE(group_children(tree, 12), nullptr);
  EXPECT_EQ(ids_of(*group_children(tree, 12)), (std::vector<std::uint64_t>{6}));
  EXPECT_EQ(group_children(tree, std::nullopt), &tree);
  EXPECT_EQ(group_children(tree, 99), nullptr);
}

TEST(LeafWalkers, EditableLeafLimits) {
  // Wraps one object in the given number of groups, working from the inside out, so group 1 ends
  // up outermost.
  auto nest = [](int depth) {
    VectorNodeList list{obj(1000)};
    for (int i = depth; i >= 1; --i) list = {group(std::uint64_t(i), std::move(list))};
    return list;
  };
  struct Case {
    int groups;
    std::size_t leaves;
  };
  // 64 groups is the deepest nesting still entered. One more and the leaf is left out without an
  // error.
  for (Case c : {Case{64, 1}, Case{65, 0}}) {
    std::vector<EditableLeaf> out;
    editable_node_leaves(nest(c.groups), kIdentityTransform, 0, out);
    EXPECT_EQ(out.size(), c.leaves) << c.groups;
  }
  // The determinant is 5e-7 * 1e-6 = 5e-13, small but not zero, so the check works with a
  // tolerance.
  VectorNodeList flat{obj(1, {.transform = {5e-7f, 0, 0, 1e-6f, 0, 0}}), obj(2)};
  std::vector<EditableLeaf> out;
  editable_node_leaves(flat, kIdentityTransform, 0, out);
  ASSERT_EQ(out.size(), 1u) << "a singular leaf is dropped";
  EXPECT_EQ(out[0].node->id(), 2u);

  // The same node repeated, one more than allowed. The walk stops at the cap and keeps what it
  // has, and repeated ids are not merged.
  VectorNodeList many(kMaxEditableLeaves + 1, obj(7));
  out.clear();
  editable_node_leaves(many, kIdentityTransform, 0, out);
  EXPECT_EQ(out.size(), kMaxEditableLeaves);
}

TEST(LeafWalkers, ClipGroupTableAndItsLimits) {
  VectorNodeList tree{group(1, {obj(2), group(3, {obj(4)})}, {.clip = true}), group(5, {}, {.clip = true})};
  auto table = clip_group_table(tree);
  ASSERT_TRUE(table.has_value());
  // The second value is the id of the last child, here a group. An empty clipping group still gets
  // a record, while group 3 does not clip and gets none.
  EXPECT_EQ(table->at(1), (ClipGroupRecord{true, 3, 2}));
  EXPECT_EQ(table->at(5), (ClipGroupRecord{false, 0, 0}));
  EXPECT_FALSE(table->contains(3));

  // Here passing a limit fails the whole call, where editable_node_leaves quietly shortens its
  // result.
  VectorNodeList many(kWalkBudget + 1, obj(7));
  EXPECT_EQ(clip_group_table(many).error(), "Too many objects in the clipboard");
  VectorNodeList deep{obj(1)};
  for (int i = 0; i < 66; ++i) deep = {group(std::uint64_t(100 + i), std::move(deep))};
  EXPECT_EQ(clip_group_table(deep).error(), "Object nesting exceeds the clipboard limit");
}

// Kernels for unit squares: bounds from the transformed corners, and a precise test that
// hits inside the transformed square.
ObjectHitCache square_cache(int* flattens) {
  // The flatten kernel keeps the counter's address, so the counter must outlive the cache.
  ObjectHitCache cache;
  cache.kernels.bounds = [](const VectorObject& o, const VectorTransform& t) -> std::optional<std::array<float, 4>> {
    if (o.subpaths.empty()) return std::nullopt;
    // Two opposite corners are enough for the scales and shifts used here; a rotated square would
    // need all four. Taking min and max keeps the box ordered when a transform mirrors.
    VectorPoint a = apply_transform(t, {0, 0}), b = apply_transform(t, {1, 1});
    return std::array<float, 4>{std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]), std::max(a[1], b[1])};
  };
  cache.kernels.flatten = [flattens](const VectorObject&, const VectorTransform& t) {
    ++*flattens;
    return FlatOutlines{{apply_transform(t, {0, 0}), apply_transform(t, {1, 1})}};
  };
  cache.kernels.precise = [](const std::vector<AppearanceItem>&, const FlatOutlines& flat, VectorPoint p, float) {
    const auto& box = flat[0];
    return p[0] >= box[0][0] && p[0] <= box[1][0] && p[1] >= box[0][1] && p[1] <= box[1][1];
  };
  return cache;
}

TEST(ObjectHitTest, BoundsRejectBeforeTheCachedPreciseTest) {
  int flattens = 0;
  ObjectHitCache cache = square_cache(&flattens);
  constexpr VectorTransform kBig{10, 0, 0, 10, 0, 0};
  VectorNodeRef square = obj(1);
  EXPECT_TRUE(hit_test_vector_object(cache, *square, kBig, {5, 5}, 1));
  EXPECT_TRUE(hit_test_vector_object(cache, *square, kBig, {6, 6}, 1));
  EXPECT_EQ(flattens, 1) << "the flattened geometry is built once";
  EXPECT_FALSE(hit_test_vector_object(cache, *square, kBig, {30, 5}, 1));
  EXPECT_EQ(flattens, 1) << "a point far outside the bounds never reaches the precise test";
  EXPECT_FALSE(hit_test_vector_object(cache, *group(2, {square}), kIdentityTransform, {0.5f, 0.5f}, 1))
      << "a group never hits";

  // A point just outside the bounds but within half a wide stroke reaches the precise test.
  VectorObject stroked = *square->object();
  // The square is drawn from 0 to 10, so x = 13 lies 3 outside it. Half the stroke width is 4,
  // which lets the point through even with a tolerance of 0.
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = SolidPaint{};
  stroke.width = 8;
  stroked.appearance.rows = {stroke};
  int seen = 0;
  // Accepts every point, so the result depends on the bounds check alone and the counter proves
  // that the call got this far.
  cache.kernels.precise = [&](const std::vector<AppearanceItem>&, const FlatOutlines&, VectorPoint, float) {
    ++seen;
    return true;
  };
  EXPECT_TRUE(hit_test_vector_object(cache, *make_vector_node(stroked), kBig, {13, 5}, 0));
  EXPECT_EQ(seen, 1);
}

TEST(ObjectHitTest, TopmostAndHitPath) {
  int flattens = 0;
  ObjectHitCache cache = square_cache(&flattens);
  constexpr VectorTransform kBig{10, 0, 0, 10, 0, 0};
  // The dereference copies the object out before the temporary node is gone, which allows it to be
  // edited and wrapped again.
  VectorObject text = *obj(5, {.transform = kBig})->object();
  text.live = LiveData(LiveText{});
  // [text 5, group 3 [group 7 [object 8]], object 9 above all]
  VectorNodeList tree{make_vector_node(text), group(3, {group(7, {obj(8, {.transform = kBig})})}),
                      obj(9, {.transform = kBig})};
  // The last node in a list is on top, so 9 wins although all three squares cover the point. With
  // TextOnly the search passes over 9 and 8 and reaches the text at the bottom.
  auto top = topmost_object_at(cache, tree, kIdentityTransform, {5, 5}, 4, HitFilter::Any);
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->object.id, 9u);
  top = topmost_object_at(cache, tree, kIdentityTransform, {5, 5}, 4, HitFilter::TextOnly);
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->object.id, 5u);
  EXPECT_FALSE(topmost_object_at(cache, tree, kIdentityTransform, {50, 50}, 4, HitFilter::Any).has_value());

  // With 9 gone, the nested object is topmost. The path runs from the object outwards to its
  // outermost group.
  tree.pop_back();
  EXPECT_EQ(hit_path_at(cache, tree, {5, 5}, 4), (std::vector<std::uint64_t>{8, 7, 3}));
}

}  // namespace
}  // namespace quoril::leaf_walkers_test
