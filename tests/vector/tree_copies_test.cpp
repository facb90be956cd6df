/*
 * Builds small trees of shared nodes and checks that searching, editing, copying, clone syncing
 * and stroke scaling replace just the nodes they must. Node references compare by identity, so
 * EXPECT_EQ on two entries means one shared node and EXPECT_NE means a copy was made. Copying a
 * node list copies only the references, which is why several tests keep such a copy from before an
 * edit and compare against it. The last tests also cover selection pruning, number formatting and
 * the bounds cache.
 */
#include <gtest/gtest.h>

#include <limits>

#include "vector/object_selection.h"
#include "vector/tree_copies.h"

// The file's own namespace around its helpers: their short names (obj, group, path, leaf)
// are other test files' too, and the files of a test program compile in batches.
namespace quoril::tree_copies_test {
namespace {

// A closed triangle (x, 0), (x + 4, 0), (x + 4, 4) with one solid fill row. The three points of
// each anchor coincide, so the edges are straight. Tests rely on the anchor order, on there being
// one sub-path, and on the fill being row 0.
VectorObject path(std::uint64_t id, float x = 0) {
  VectorObject o;
  o.id = id;
  o.name = "P" + std::to_string(id);
  SubPath sp;
  for (VectorPoint p : {VectorPoint{x, 0}, {x + 4, 0}, {x + 4, 4}}) sp.anchors.push_back({p, p, p});
  sp.closed = true;
  o.subpaths = {sp};
  AppearanceItem fill;
  fill.paint = SolidPaint{{200, 10, 10, 255}, std::nullopt, 1.0f};
  o.appearance.rows = {fill};
  return o;
}
VectorNodeRef obj(std::uint64_t id, float x = 0) { return make_vector_node(path(id, x)); }
// The clone's own geometry starts at x = 100 while sources start at 0, so a clone that has not
// been synced is visibly out of step with its source.
VectorNodeRef clone_of(std::uint64_t id, std::uint64_t source) {
  VectorObject o = path(id, 100);
  o.live = LiveData(LiveClone{source});
  return make_vector_node(std::move(o));
}
VectorNodeRef group(std::uint64_t id, VectorNodeList children) {
  VectorGroup g;
  g.id = id;
  g.children = std::move(children);
  return make_vector_node(std::move(g));
}

TEST(TreeCopies, SearchesAndCopyOnWriteEditors) {
  VectorNodeList tree{obj(1), group(10, {obj(2), group(11, {obj(3)})}), group(12, {obj(4)})};
  VectorNodeList before = tree;
  EXPECT_EQ(find_leaf_object_by_id(tree, 10), nullptr) << "groups are never returned";
  EXPECT_EQ(find_leaf_object_by_id(tree, 3)->id, 3u);

  // The counter spans both calls: a final value of 1 shows that the group id ran the visitor zero
  // times and the object id ran it once.
  int visits = 0;
  EXPECT_FALSE(find_object_by_id(tree, 11, [&](VectorObject&) { ++visits; })) << "a group id never reaches the visitor";
  EXPECT_TRUE(find_object_by_id(tree, 3, [&](VectorObject& o) { o.name = "changed", ++visits; }));
  EXPECT_EQ(visits, 1);
  EXPECT_EQ(tree[0], before[0]);
  EXPECT_EQ(tree[2], before[2]) << "other branches stay shared";
  // Object 3 lies below groups 10 and 11, so the edit has to replace the nodes on that path; the
  // old list still holds the old ones and so still reads "P3".
  EXPECT_NE(tree[1], before[1]);
  EXPECT_EQ(find_leaf_object_by_id(before, 3)->name, "P3");

  VectorNodeList again = tree;
  EXPECT_EQ(for_each_matching_leaf(again, [](const VectorObject&) { return false; }, [](VectorObject&) {}), 0u);
  EXPECT_EQ(again, tree) << "a filter that passes nothing copies nothing";
  // Objects 2 and 4 pass. Groups 10 and 12 have even ids too, but the count covers leaves only.
  EXPECT_EQ(for_each_matching_leaf(again, [](const VectorObject& o) { return o.id % 2 == 0; }, [](VectorObject&) {}), 2u);

  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> groups;
  for_each_group(tree, [&](std::uint64_t id, std::optional<std::uint64_t> symbol) { groups.emplace_back(id, symbol); });
  EXPECT_EQ(groups.size(), 3u);
  // A parent is visited before its nested groups, giving 10, 11, 12, so index 1 is the inner
  // group.
  EXPECT_EQ(groups[1].first, 11u);
  EXPECT_EQ(object_names_by_id(tree).at(3), "changed");

  std::vector<LayerRoots> a{{tree, 1}}, b{{tree, 1}};
  EXPECT_FALSE(layer_roots_differ(a, b));
  // The new node has the same content as the one it replaces, so only a comparison of references
  // can tell the lists apart.
  b[0].roots[0] = obj(1);
  EXPECT_TRUE(layer_roots_differ(a, b)) << "identity, not content";
}

TEST(TreeCopies, FreshIdsFollowClonesAndTransformsCompose) {
  VectorNodeList tree{obj(5), clone_of(6, 5), clone_of(7, 99)};
  std::uint64_t counter = 40;
  VectorNodeList copy = copy_nodes_with_fresh_ids(tree, counter);
  // Three nodes use up ids 40 to 42, and the counter is left on the next unused one.
  EXPECT_EQ(counter, 43u);
  EXPECT_EQ(copy[0]->id(), 40u);
  // Source 5 was copied as 40, so the copied clone is pointed at the new object. Source 99 is not
  // among the copied nodes and has no new id to switch to.
  EXPECT_EQ(std::get<LiveClone>(*copy[1]->object()->live).source_id, 40u) << "copied with its source";
  EXPECT_EQ(std::get<LiveClone>(*copy[2]->object()->live).source_id, 99u) << "copied alone";
  EXPECT_EQ(tree[0]->id(), 5u);

  // Even an identity transform builds new nodes, so callers must not expect sharing here.
  VectorNodeList moved = transform_nodes_copy(tree, kIdentityTransform);
  EXPECT_NE(moved[0], tree[0]);
  EXPECT_EQ(moved[0]->object()->subpaths, tree[0]->object()->subpaths);
  moved = transform_nodes_copy(tree, {2, 0, 0, 2, 1, 0});
  EXPECT_EQ(moved[0]->object()->transform, (VectorTransform{2, 0, 0, 2, 1, 0}));

  VectorObject o = path(1);
  o.transform = {1, 0, 0, 1, 10, 20};
  GradientPaint g;
  o.appearance.rows[0].paint = g;
  auto [subpaths, rows] = object_world_geometry(o);
  // Anchor 1 is at (4, 0) locally and the object moves by (10, 20), which gives (14, 20). The
  // gradient's matrix has to take the same move, or the paint would slide off the shape; its entry
  // 4 is the x shift.
  EXPECT_EQ(subpaths[0].anchors[1].pos, (VectorPoint{14, 20}));
  EXPECT_EQ(std::get<GradientPaint>(rows[0].paint).xform[4], 10.0f);
}

TEST(TreeCopies, SharedGradientsReachLinkedLeavesOnly) {
  VectorObject linked = path(1);
  GradientPaint g;
  g.link = 3;
  g.ramp.stops = {{0, {1, 1, 1}, 255, false}, {1, {2, 2, 2}, 255, false}};
  linked.appearance.rows[0].paint = g;
  VectorNodeList tree{make_vector_node(linked), obj(2)};
  SharedGradient shared;
  shared.id = 3;
  shared.ramp.stops = {{0, {9, 9, 9}, 255, false}, {1, {8, 8, 8}, 255, false}};
  // Object 2 has a solid fill and no link, so its node must come back shared rather than copied.
  VectorNodeList updated = apply_shared_gradient_to_leaves(tree, &shared, 3);
  EXPECT_EQ(std::get<GradientPaint>(updated[0]->object()->appearance.rows[0].paint).ramp, shared.ramp);
  EXPECT_EQ(updated[1], tree[1]);
  // A null gradient stands for its removal: the link is cleared and the ramp stays. The call
  // starts again from the original tree, whose leaf still carries link 3 and its first colours.
  VectorNodeList removed = apply_shared_gradient_to_leaves(tree, nullptr, 3);
  const auto& kept = std::get<GradientPaint>(removed[0]->object()->appearance.rows[0].paint);
  EXPECT_FALSE(kept.link.has_value());
  EXPECT_EQ(kept.ramp, g.ramp) << "the colours stay as they were";
}

TEST(LinkedClones, FollowTheirSourceOrKeepTheirLook) {
  VectorObject source = path(1);
  source.transform = {1, 0, 0, 1, 5, 0};
  // 3 clones 2, which clones 1.
  VectorNodeList tree{make_vector_node(source), clone_of(2, 1), clone_of(3, 2)};
  // The source's transform is baked into the clone's geometry: anchor 0 at (0, 0) moved by 5
  // arrives as (5, 0). Clone 3 must end up with the new shape in the same call, although its
  // direct source is itself a clone.
  auto changed = sync_linked_clones(tree, std::nullopt);
  EXPECT_EQ(changed, (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(tree[1]->object()->subpaths[0].anchors[0].pos, (VectorPoint{5, 0}));
  EXPECT_EQ(tree[2]->object()->subpaths[0].anchors[0].pos, (VectorPoint{5, 0})) << "a clone of a clone follows too";
  EXPECT_TRUE(sync_linked_clones(tree, std::nullopt).empty()) << "nothing left to change";

  std::vector<SubPath> look = tree[1]->object()->subpaths;
  // With object 1 gone the former clone 2 is now entry 0. Clone 3 still finds its source 2, whose
  // look has not changed, so only 2 is reported.
  tree.erase(tree.begin());
  changed = sync_linked_clones(tree, std::nullopt);
  EXPECT_EQ(changed, (std::vector<std::uint64_t>{2}));
  EXPECT_FALSE(tree[0]->object()->live.has_value()) << "a clone without its source becomes a plain path";
  EXPECT_EQ(tree[0]->object()->subpaths, look);
}

TEST(ObjectValues, SelectionPruningProfilesNumbersAndBounds) {
  VectorNodeList tree{obj(1), group(10, {obj(2)})};
  ObjectSelection sel;
  sel.layer = 4;
  sel.ids = {1, 10, 77};
  // An entry is object id, sub-path, anchor. Object 1 has sub-path 0 with anchors 0 to 2, so {1,
  // 0, 2} stays; {1, 1, 0} names a missing sub-path, {2, 0, 3} is one past the last anchor, and 10
  // is a group.
  sel.anchors = {{1, 0, 2}, {1, 1, 0}, {2, 0, 3}, {10, 0, 0}};
  sel.anchor_parts = {{2, 0, 1, 9}, {3, 0, 0, 0}};
  std::vector<VectorNodeList> lists{tree};
  retain_existing_object_ids(sel, lists);
  EXPECT_EQ(sel.ids, (std::vector<std::uint64_t>{1, 10}));
  EXPECT_EQ(sel.anchors, (std::vector<SelectedAnchorEntry>{{1, 0, 2}}));
  EXPECT_EQ(sel.anchor_parts.size(), 1u);
  EXPECT_EQ(sel.layer, 4u);
  // Nothing in this selection exists in the tree, so pruning empties it, and an empty selection
  // must not go on naming a layer.
  sel.ids = {77};
  sel.anchors.clear();
  sel.anchor_parts.clear();
  retain_existing_object_ids(sel, lists);
  EXPECT_FALSE(sel.layer.has_value());

  struct ListCase {
    std::vector<float> numbers;
    const char* text;
  };
  for (const ListCase& c : std::vector<ListCase>{{{6, 4}, "6 4"}, {{2.5f}, "2.5"}, {{3.0f}, "3"}, {{4, 2, 1, 2}, "4 2 1 2"}})
    EXPECT_EQ(format_number_list(c.numbers), c.text);

  // The first argument is applied first: x becomes 2x + 5. The other order would double the move
  // and give 10.
  EXPECT_EQ(affine_concat({2, 0, 0, 2, 0, 0}, {1, 0, 0, 1, 5, 0}), (VectorTransform{2, 0, 0, 2, 5, 0}))
      << "scale first, then move";

  ObjectBoundsCache cache;
  int computed = 0;
  ObjectBoundsFn bounds = [&](const VectorObject&, const VectorTransform&) {
    ++computed;
    return std::optional<std::array<float, 4>>{{0, 0, 1, 1}};
  };
  VectorNodeRef kept = obj(1);
  cached_object_bounds(cache, kept, kIdentityTransform, bounds);
  cached_object_bounds(cache, kept, kIdentityTransform, bounds);
  EXPECT_EQ(computed, 1);
  // Each pass caches a node that nothing else in the test holds once the statement ends. Together
  // with the kept node this is one more than the limit, so the cache is forced to evict.
  for (int i = 0; i < int(kMaxCachedBounds); ++i) cached_object_bounds(cache, obj(100), kIdentityTransform, bounds);
  EXPECT_LE(cache.entries.size(), kMaxCachedBounds);
  computed = 0;
  cached_object_bounds(cache, kept, kIdentityTransform, bounds);
  EXPECT_EQ(computed, 0) << "dead entries go before live ones";
}

// A transform's stroke scale: widths, dashes and the dash offset of the listed nodes (inside a
// listed group, of every member), nothing of a hidden one or of nodes not listed; a factor a
// hair from 1 leaves the tree shared.
TEST(TreeCopies, StrokesScaleWithTheListedNodes) {
  // The stroke is appended after the path's fill, so it is the last row; stroke_of reads it back
  // from there.
  const auto stroked = [](std::uint64_t id, bool hidden) {
    VectorObject o = path(id);
    AppearanceItem stroke;
    stroke.kind = AppearanceRowKind::Stroke;
    stroke.width = 2.0f;
    stroke.dash = {4.0f, 2.0f};
    stroke.dash_offset = 1.0f;
    o.appearance.rows.push_back(stroke);
    o.hidden = hidden;
    return make_vector_node(std::move(o));
  };
  const VectorNodeList tree{stroked(1, false), group(10, {stroked(2, false), stroked(3, true)}), stroked(4, true),
                            stroked(5, false)};
  const auto stroke_of = [](const VectorNodeList& nodes, std::uint64_t id) {
    return find_leaf_object_by_id(nodes, id)->appearance.rows.back();
  };
  // The determinant is 2 * 8 = 16 and its square root is 4. The all-zero matrix on the next line
  // must yield 1, not 0, which would wipe out every width.
  EXPECT_FLOAT_EQ(stroke_scale_of({2, 0, 0, 8, 5, 5}), 4.0f) << "the geometric mean of unequal scales";
  EXPECT_FLOAT_EQ(stroke_scale_of({0, 0, 0, 0, 0, 0}), 1.0f);

  VectorNodeList barely = tree;
  scale_strokes_by_id(barely, {1}, 1.0000005f);
  EXPECT_EQ(barely, tree);

  VectorNodeList scaled = tree;
  // Group 10 is listed but its members 2 and 3 are not, 4 is listed but hidden itself, and 5 is
  // left out. Width 2 becomes 3, dashes 4 and 2 become 6 and 3, and the offset 1 becomes 1.5.
  scale_strokes_by_id(scaled, {1, 10, 4}, 1.5f);
  EXPECT_FLOAT_EQ(stroke_of(scaled, 1).width, 3.0f);
  EXPECT_EQ(stroke_of(scaled, 1).dash, (std::vector<float>{6.0f, 3.0f}));
  EXPECT_FLOAT_EQ(stroke_of(scaled, 1).dash_offset, 1.5f);
  EXPECT_FLOAT_EQ(stroke_of(scaled, 2).width, 3.0f) << "a listed group scales its members";
  EXPECT_FLOAT_EQ(stroke_of(scaled, 3).width, 3.0f) << "hidden members too";
  EXPECT_FLOAT_EQ(stroke_of(scaled, 4).width, 2.0f) << "a hidden listed node is not transformed";
  EXPECT_FLOAT_EQ(stroke_of(scaled, 5).width, 2.0f);
  EXPECT_EQ(scaled[3], tree[3]) << "an unlisted node stays shared";
  EXPECT_FLOAT_EQ(stroke_of(tree, 1).width, 2.0f) << "the input is untouched";

  // A blend scales its generated steps' strokes and its end style's width with its own.
  VectorObject blend = path(6);
  AdvancedLive live;
  AdvBlend parameters;
  parameters.end_style.width = 4.0f;
  live.parameters = parameters;
  AdvancedPiece step;
  // The rows come from the unscaled tree, so the step's stroke starts at width 2 and factor 2
  // takes it to 4, while the end style goes from 4 to 8.
  step.rows = find_leaf_object_by_id(tree, 1)->appearance.rows;
  live.pieces = {step};
  blend.live = LiveData(AdvancedBox(std::move(live)));
  VectorNodeList with_blend{make_vector_node(std::move(blend))};
  scale_strokes_by_id(with_blend, {6}, 2.0f);
  const AdvancedLive& scaled_live = *std::get<AdvancedBox>(*with_blend[0]->object()->live);
  EXPECT_FLOAT_EQ(scaled_live.pieces[0].rows.back().width, 4.0f);
  EXPECT_FLOAT_EQ(std::get<AdvBlend>(scaled_live.parameters).end_style.width, 8.0f);
}

}  // namespace
}  // namespace quoril::tree_copies_test
