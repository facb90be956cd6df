/*
 * Asks yes-or-no and lookup questions of small trees, then follows object ids through allocation,
 * cutting and replacement. The query tests pin down which nodes each question counts, since
 * groups, hidden nodes and locked nodes are treated differently from one query to the next. The
 * later tests check when an id is consumed or kept, and which replacements leave groups intact,
 * emptied or removed. Node references compare by identity, so an equal entry after a replacement
 * is the very same node.
 */
#include <gtest/gtest.h>

#include <limits>

#include "vector/replacement.h"
#include "vector/tree_predicates.h"

// The file's own namespace around its helpers: their short names (obj, group, path, leaf)
// are other test files' too, and the files of a test program compile in batches.
namespace quoril::tree_queries_test {
namespace {

// A closed triangle (0, 0), (10, 0), (10, 10) named after its id. The cut and result tests depend
// on both the "Path N" name and anchor 1 being at (10, 0).
VectorObject path(std::uint64_t id) {
  VectorObject o;
  o.id = id;
  o.name = "Path " + std::to_string(id);
  SubPath sp;
  for (VectorPoint p : {VectorPoint{0, 0}, {10, 0}, {10, 10}}) sp.anchors.push_back({p, p, p});
  sp.closed = true;
  o.subpaths.push_back(sp);
  return o;
}
VectorNodeRef obj(std::uint64_t id) { return make_vector_node(path(id)); }
VectorNodeRef clone(std::uint64_t id, std::uint64_t source) {
  VectorObject o = path(id);
  o.live = LiveData(LiveClone{source});
  return make_vector_node(std::move(o));
}
VectorNodeRef hidden_obj(std::uint64_t id) {
  VectorObject o = path(id);
  o.hidden = true;
  return make_vector_node(std::move(o));
}
// Everything is off by default, so a call names just the flag it needs, as in {.clip = true}.
struct GroupFlags {
  bool hidden = false, locked = false, clip = false;
};
VectorNodeRef group(std::uint64_t id, VectorNodeList children, GroupFlags f = {}) {
  VectorGroup g;
  g.id = id;
  g.name = "G" + std::to_string(id);
  g.children = std::move(children);
  g.hidden = f.hidden;
  g.locked = f.locked;
  g.clip = f.clip;
  return make_vector_node(std::move(g));
}
// The wrapping group has id 999, which therefore turns up itself when the ids of a tree are
// collected.
VectorNodeRef root(VectorNodeList children) { return group(999, std::move(children)); }

TEST(TreePredicates, MatchingRulesOfEachMember) {
  // 999 [1, 10 locked [2, clone 3 of 1], 11 hidden [4], 12 clip [5, 13 [6]], 14 []]
  VectorNodeRef tree = root({obj(1), group(10, {obj(2), clone(3, 1)}, {.locked = true}),
                             group(11, {obj(4)}, {.hidden = true}),
                             group(12, {obj(5), group(13, {obj(6)})}, {.clip = true}), group(14, {})});
  std::vector<std::uint64_t> ids;
  ids = {10};
  EXPECT_TRUE(match_object_ids(ids, *tree)) << "a listed group id matches without its objects";
  ids = {77};
  EXPECT_FALSE(match_object_ids(ids, *tree));
  EXPECT_TRUE(subtree_has_id(6, *tree));
  EXPECT_EQ(find_node_by_id(13, *tree)->id(), 13u);
  EXPECT_EQ(find_node_by_id(77, *tree), nullptr);
  EXPECT_EQ(find_group_name(13, *tree), "G13");
  EXPECT_EQ(find_group_name(6, *tree), std::nullopt) << "objects are never named";
  EXPECT_FALSE(subtree_has_object(*group(1, {group(2, {})})));
  EXPECT_TRUE(subtree_has_object(*group(1, {hidden_obj(2)})));

  // A clip group's last child is its mask. Group 12 holds 5 and then 13, so 13 is the mask and 5
  // is clipped content.
  EXPECT_TRUE(is_clip_mask_in_subtree(13, *tree)) << "a group mask matches by group id";
  EXPECT_FALSE(is_clip_mask_in_subtree(5, *tree));
  // Group 14 is an empty clip group inside a plain group: being a clip group does not make it a
  // mask, and it has no last child to act as one.
  EXPECT_FALSE(is_clip_mask_in_subtree(14, *group(1, {group(14, {}, {.clip = true})})));

  ids = {1};
  EXPECT_TRUE(subtree_references_any(ids, *tree));
  EXPECT_TRUE(subtree_has_clone_of(OrderedIdSet{1}, *tree));
  // Object 2 is in the tree, but no clone names it as its source; the only clone is 3, of object
  // 1.
  EXPECT_FALSE(subtree_has_clone_of(OrderedIdSet{2}, *tree));
  EXPECT_TRUE(outside_clone_in_list(ids, *tree)) << "deleting the source alone leaves its clone";
  // The check looks for a clone that is not listed while its source is, so listing 1 and 3
  // together leaves nothing behind. The set form follows the same rule.
  ids = {1, 3};
  EXPECT_FALSE(outside_clone_in_list(ids, *tree)) << "deleting it with its clone passes";
  EXPECT_FALSE(outside_clone_in_set(OrderedIdSet{1, 3}, *tree));
  EXPECT_TRUE(outside_clone_in_set(OrderedIdSet{1}, *tree));

  ids = {2};
  EXPECT_FALSE(find_visible_unlocked_id(ids, *tree)) << "inside a locked group";
  ids = {4};
  EXPECT_FALSE(find_visible_unlocked_id(ids, *tree)) << "inside a hidden group";
  // Object 6 sits in two groups, one of them a clip group, and still qualifies: only hidden or
  // locked ancestors rule an object out.
  ids = {6};
  EXPECT_TRUE(find_visible_unlocked_id(ids, *tree));

  std::unordered_set<std::uint64_t> visible;
  // Object 2 is collected despite its locked group, unlike in the query above. Object 4 and group
  // 11 are lost to the hidden flag on 11.
  ids = {2, 4, 6, 11};
  collect_visible_listed_ids(ids, *tree, visible);
  EXPECT_EQ(visible, (std::unordered_set<std::uint64_t>{2, 6})) << "locked groups are entered, hidden ones not";

  OrderedIdSet all;
  // Collecting ids ignores flags: the members of hidden and locked groups, the empty group 14 and
  // the root are all included.
  collect_tree_ids({tree}, all);
  EXPECT_EQ(all, (OrderedIdSet{1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 999}));

  int calls = 0;
  // Leaves are visited in tree order, so object 1 is tried first and object 2 ends the walk.
  EXPECT_TRUE(any_leaf_matches([&](const VectorObject& o) { return ++calls, o.id == 2; }, *tree));
  EXPECT_EQ(calls, 2) << "the predicate stops at the first match";
}

TEST(TreePredicates, AdvancedMeshAndPatternQueries) {
  VectorObject mesh = path(1);
  mesh.live = LiveData(AdvancedBox(AdvancedLive{std::nullopt, {}, {}, AdvMesh{}}));
  VectorObject effects = path(2);
  effects.live = LiveData(AdvancedBox(AdvancedLive{std::nullopt, {}, {}, AdvEffects{}}));
  VectorObject patterned = path(3);
  AppearanceItem row;
  row.paint = PatternPaint{7, {}, {}, kIdentityPaintXform, 1.0f};
  // The pattern is in the second row, so a query that looked only at row 0 would miss it. The
  // lookup returns a pointer into this object's own rows, valid only while they are not changed.
  patterned.appearance.rows = {AppearanceItem{}, row};

  EXPECT_TRUE(subtree_has_mesh(*root({make_vector_node(mesh)})));
  EXPECT_FALSE(subtree_has_mesh(*root({make_vector_node(effects)})));
  EXPECT_TRUE(subtree_has_advanced(*root({make_vector_node(effects)})));
  EXPECT_FALSE(subtree_has_advanced(*root({obj(4)})));
  EXPECT_TRUE(subtree_uses_pattern_symbol(7, *root({make_vector_node(patterned)})));
  EXPECT_FALSE(subtree_uses_pattern_symbol(8, *root({make_vector_node(patterned)})));
  EXPECT_EQ(find_pattern_row(patterned), &patterned.appearance.rows[1]);
}

TEST(TreePredicates, RemapPatternSymbolsByIndex) {
  struct Case {
    std::vector<std::uint64_t> table;
    std::uint64_t index;
    std::optional<std::uint64_t> symbol;  // none: grey solid
  };
  // Before the remap a pattern's symbol field holds an index into the table. With {50, 60}, index
  // 1 becomes symbol 60; index 2 is one past the end, and an empty table has no valid index, so
  // both of these turn into opaque grey.
  for (const Case& c : std::vector<Case>{{{50, 60}, 1, 60}, {{50, 60}, 2, std::nullopt}, {{}, 0, std::nullopt}}) {
    VectorObject o = path(1);
    AppearanceItem pattern, solid;
    pattern.paint = PatternPaint{c.index, {}, {}, kIdentityPaintXform, 0.5f};
    solid.paint = SolidPaint{{1, 2, 3, 4}, std::nullopt, 1.0f};
    o.appearance.rows = {pattern, solid};
    remap_pattern_symbols(c.table, o);
    if (c.symbol) {
      EXPECT_EQ(std::get<PatternPaint>(o.appearance.rows[0].paint).symbol, *c.symbol);
    } else {
      const auto& grey = std::get<SolidPaint>(o.appearance.rows[0].paint);
      EXPECT_EQ(grey.rgba, (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
    }
    EXPECT_TRUE(paint_eq(o.appearance.rows[1].paint, solid.paint)) << "other paints untouched";
  }
}

TEST(TreePredicates, VisitorsForPlainPathsAndSymbolInstances) {
  VectorObject o = path(1);
  o.live = LiveData(LiveClone{9});
  std::vector<SubPath> replacement = path(2).subpaths;
  // Both paths have the same triangle, so opening this one is what makes the comparison below show
  // that the sub-paths were really replaced.
  replacement[0].closed = false;
  set_plain_subpaths(replacement, o);
  EXPECT_FALSE(o.live.has_value());
  EXPECT_EQ(o.subpaths, replacement);

  std::vector<std::pair<std::size_t, std::uint64_t>> found;
  for (std::uint64_t gid : {1, 2, 3}) {
    VectorGroup g;
    g.id = gid;
    g.symbol = gid == 3 ? std::optional<std::uint64_t>(8) : std::optional<std::uint64_t>(7);
    // The call looks for symbol 7, leaves out group 2 and tags matches with 4. Group 1 gives {4,
    // 1}, group 2 is the excluded id, and group 3 uses symbol 8.
    collect_symbol_instances(7, 2, 4, found, g);
  }
  EXPECT_EQ(found, (std::vector<std::pair<std::size_t, std::uint64_t>>{{4, 1}}));
}

TEST(ObjectIds, CounterEndsAndResultPaths) {
  std::uint64_t counter = 1;
  EXPECT_EQ(next_object_id(counter).value(), 1u);
  EXPECT_EQ(counter, 2u);
  // One below the maximum is the last id given out. That call leaves the counter at the maximum,
  // which is refused, as is 0; the counter can therefore never wrap around.
  counter = std::numeric_limits<std::uint64_t>::max() - 1;
  EXPECT_EQ(next_object_id(counter).value(), std::numeric_limits<std::uint64_t>::max() - 1);
  EXPECT_EQ(next_object_id(counter).error(), "The document has no unused object IDs.");
  counter = 0;
  EXPECT_FALSE(next_object_id(counter).has_value());

  VectorNodeList results;
  // An empty result counts as success and must not touch the counter or the list.
  counter = 40;
  ASSERT_TRUE(add_result_path(counter, results, kIdentityTransform, {}, {}).has_value());
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(counter, 40u) << "no sub-paths take no id";
  ASSERT_TRUE(add_result_path(counter, results, kIdentityTransform, path(0).subpaths, {}).has_value());
  EXPECT_EQ(results.at(0)->object()->name, "Path 40");
  counter = 0;
  EXPECT_EQ(add_result_path(counter, results, kIdentityTransform, path(0).subpaths, {}).error(),
            "The document has no unused object IDs");

  // The list is filled exactly to its limit, so the next path is one too many. Its id is taken
  // before the limit is checked, which is why the counter still moves from 50 to 51.
  results.assign(kMaxResultPaths, results[0]);
  counter = 50;
  EXPECT_EQ(add_result_path(counter, results, kIdentityTransform, path(0).subpaths, {}).error(),
            "The operation produces too many paths.");
  EXPECT_EQ(counter, 51u) << "the refused path's id stays consumed";
}

TEST(ObjectIds, CutPiecesKeepOrTakeIds) {
  VectorObject source = path(5);
  source.transform = {2, 0, 0, 2, 10, 0};
  std::vector<SubPath> piece = path(0).subpaths;
  struct Case {
    std::vector<std::vector<SubPath>> pieces;
    std::vector<std::uint64_t> ids;
    std::vector<std::string> names;
  };
  // Only the piece in first position may keep the source's id and name. If that piece is empty it
  // is skipped and the id is not passed on: the second piece takes 100. When all pieces are empty,
  // the source still gets an entry, with an empty list.
  const std::vector<Case> cases{
      {{piece}, {5}, {"Path 5"}},
      {{piece, piece}, {5, 100}, {"Path 5", "Path 100"}},
      {{{}, piece}, {100}, {"Path 100"}},
      {{{}, {}}, {}, {}},
  };
  for (const Case& c : cases) {
    CutPlacement cut;
    // The source lies inside a group, so finding it takes more than a look at the layer's top
    // level.
    cut.layers = {{group(1, {make_vector_node(source)})}};
    cut.next_id = 100;
    ASSERT_TRUE(place_cut_pieces(cut, 0, source, c.pieces, PieceSpace::Local).has_value());
    const VectorNodeList& placed = cut.replacements.at(5);
    ASSERT_EQ(placed.size(), c.ids.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
      EXPECT_EQ(placed[i]->id(), c.ids[i]);
      EXPECT_EQ(placed[i]->object()->name, c.names[i]);
      EXPECT_EQ(placed[i]->object()->transform, source.transform);
    }
    EXPECT_EQ(cut.piece_ids, c.ids);
  }

  CutPlacement cut;
  cut.layers = {{make_vector_node(source)}};
  // A world piece is carried through the inverse of the source's transform, scale 2 and move 10:
  // (10 - 10) / 2 = 0. The placed path keeps that transform, so it is drawn where it was cut.
  ASSERT_TRUE(place_cut_pieces(cut, 0, source, {piece}, PieceSpace::World).has_value());
  EXPECT_EQ(cut.replacements.at(5)[0]->object()->subpaths[0].anchors[1].pos, (VectorPoint{0, 0}))
      << "world (10, 0) maps back to the source's origin";

  VectorObject singular = source;
  // An all-zero matrix has no inverse; the piece is refused even in local space, where no mapping
  // back is needed.
  singular.transform = {0, 0, 0, 0, 0, 0};
  cut.layers = {{make_vector_node(singular)}};
  EXPECT_EQ(place_cut_pieces(cut, 0, singular, {piece}, PieceSpace::Local).error(), "The path transform is singular.");
  // The layer now holds only object 6, so source 5 cannot be found.
  cut.layers = {{obj(6)}};
  EXPECT_EQ(place_cut_pieces(cut, 0, source, {piece}, PieceSpace::Local).error(), "The source path changed.");
  // Empty pieces count towards the limit as well. The layer still lacks the source at this point,
  // so this error also shows that the number of pieces is checked before the source is looked up.
  std::vector<std::vector<SubPath>> too_many(kMaxCutPieces + 1);
  EXPECT_EQ(place_cut_pieces(cut, 0, source, too_many, PieceSpace::Local).error(), "The cut produces too many pieces.");
}

TEST(ObjectIds, ClipGroupsSurviveReplacement) {
  // Clip group 10: content 1, content 2, mask 3.
  VectorNodeRef clip = group(10, {obj(1), obj(2), obj(3)}, {.clip = true});
  struct Case {
    ReplacementMap map;
    bool survives;
  };
  // Two things must hold: some content is left, and exactly one node stands in the mask's place.
  // Removing 1 leaves 2 as content, but removing both does not survive. Swapping mask 3 for one
  // node is fine, while two nodes or none break the group.
  const std::vector<Case> cases{
      {{{1, {}}}, true},
      {{{1, {}}, {2, {}}}, false},
      {{{3, {obj(3), obj(4)}}}, false},
      {{{3, {obj(3)}}}, true},
      {{{3, {}}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(clip_groups_survive_replacement(c.map, *root({clip})), c.survives);
  EXPECT_FALSE(clip_groups_survive_replacement({{1, {}}}, *group(10, {obj(1)}, {.clip = true})))
      << "its only child is the mask";
}

TEST(ObjectIds, ReplacementKeepsOrPrunesEmptiedGroups) {
  VectorNodeRef untouched = obj(7);
  VectorNodeList layer{group(10, {obj(1)}), untouched, group(11, {obj(2), obj(3)})};
  // Object 1 is deleted, which empties group 10, and object 3 is split in two. The new nodes take
  // the old one's place in order, so group 11 ends up as 2, 30, 31.
  ReplacementMap map{{1, {}}, {3, {obj(30), obj(31)}}};

  VectorNodeList general = replace_list_by_id_map(layer, map);
  ASSERT_EQ(general.size(), 3u);
  EXPECT_TRUE(general[0]->group()->children.empty()) << "the general form keeps the emptied group";
  EXPECT_EQ(general[1], untouched) << "nodes away from the keys stay shared";
  std::vector<std::uint64_t> ids;
  for (const VectorNodeRef& c : general[2]->group()->children) ids.push_back(c->id());
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 30, 31}));

  // Here the emptied group 10 goes as well, which moves object 7 to the front.
  VectorNodeList pruned = replace_list_by_id_map_pruning(layer, map);
  ASSERT_EQ(pruned.size(), 2u);
  EXPECT_EQ(pruned[0], untouched);
  // The single-node forms return a list, since one node may become none or several: the pruned
  // group gives an empty list, and an unaffected node comes back as itself.
  EXPECT_EQ(replace_by_id_map_pruning(map, layer[0]).size(), 0u);
  EXPECT_EQ(replace_by_id_map(map, untouched).at(0), untouched);
}

}  // namespace
}  // namespace quoril::tree_queries_test
