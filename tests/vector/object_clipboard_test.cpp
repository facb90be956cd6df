// The object clipboard's model: what a copy takes along, fresh ids for a paste, where the
// pasted nodes go; and the tree edits of hide/lock and Release Compound Path.
#include <gtest/gtest.h>

#include <set>

#include "document/layers.h"
#include "vector/object_clipboard.h"
#include "vector/object_commands.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

VectorNodeRef rect(std::uint64_t id) { return make_vector_node(test::filled_rectangle(id, 0, 0, 10, 10, {9, 9, 9, 255})); }

// The clone has an outline of its own besides the link, so a path remains when the link is cut.
VectorNodeRef clone_of(std::uint64_t id, std::uint64_t source) {
  VectorObject o = test::filled_rectangle(id, 0, 0, 10, 10, {9, 9, 9, 255});
  o.live = LiveClone{source};
  return make_vector_node(std::move(o));
}

TEST(ObjectClipboard, FreshIdsRunFromTheCountersAndClonesWithoutTheirSourceBecomePaths) {
  VectorArtwork art;
  // The clone refers to its source by the old id 5, so renumbering has to rewrite the link as well
  // as the ids.
  art.objects = {rect(5), rect(9), clone_of(12, 5)};
  // The first counter serves objects: three nodes take 40, 41 and 42, and 43 comes back as the
  // next free id. The transform is added to every pasted node, here as an offset of 16.
  auto out = reidentify_artwork(art, {40, 1, 1}, VectorTransform{1, 0, 0, 1, 16, 16});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->next_object_id, 43u);
  const VectorNodeList& o = out->artwork.objects;
  EXPECT_EQ((std::vector<std::uint64_t>{o[0]->id(), o[1]->id(), o[2]->id()}), (std::vector<std::uint64_t>{40, 41, 42}));
  EXPECT_EQ(std::get<LiveClone>(*o[2]->object()->live).source_id, 40u) << "copied with its source: still linked";
  EXPECT_EQ(o[0]->object()->transform[4], 16.0f);
  EXPECT_EQ(out->clones_cut_loose, 0u);
  EXPECT_EQ(art.objects[0]->id(), 5u) << "the input is never changed";

  // Source 5 is not part of this artwork. The paste still succeeds; the clone loses its live data
  // and is counted.
  art.objects = {clone_of(12, 5)};
  out = reidentify_artwork(art, {1, 1, 1}, kIdentityTransform);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->clones_cut_loose, 1u);
  EXPECT_FALSE(out->artwork.objects[0]->object()->live);

  struct Refusal {
    VectorNodeList objects;
    ArtworkIdCounters counters;
    const char* text;
  };
  // Duplicate ids would make links ambiguous. A counter of 0 is refused as invalid, and the
  // largest 64-bit value is refused because no further id could follow it.
  const Refusal refusals[] = {
      {{rect(3), rect(3)}, {1, 1, 1}, kDuplicateObjectId},
      {{rect(3)}, {0, 1, 1}, kInvalidIdCounter},
      {{rect(3)}, {~std::uint64_t{0}, 1, 1}, kNoUnusedResourceIds},
  };
  for (const Refusal& r : refusals) {
    auto refused = reidentify_artwork(VectorArtwork{r.objects, {}, {}}, r.counters, kIdentityTransform);
    ASSERT_FALSE(refused) << r.text;
    EXPECT_EQ(refused.error(), r.text);
  }
}

TEST(ObjectClipboard, ACopyTakesTheSymbolsAndGradientsItNeedsOrRefuses) {
  // The layer holds an instance of symbol 7 (id 20), an object painted with a pattern of symbol 8
  // (id 22) and a plain rectangle (id 23). Object 22 is not copied in this test, so symbol 8 can
  // be needed only by way of symbol 7.
  DocumentLayers doc;
  Layer layer;
  layer.id = 3;
  VectorGroup instance;
  instance.id = 20;
  instance.symbol = 7;
  instance.children = {rect(21)};
  VectorObject patterned = test::filled_rectangle(22, 0, 0, 4, 4, {});
  patterned.appearance.rows[0].paint = PatternPaint{8};
  layer.graphic = std::make_shared<GraphicContent>(
      GraphicContent{{make_vector_node(std::move(instance)), make_vector_node(std::move(patterned)), rect(23)}, 0, 0});
  doc.layers.push_back(std::move(layer));
  // Symbol 7 draws a pattern of symbol 8 inside.
  VectorObject inner = test::filled_rectangle(30, 0, 0, 2, 2, {});
  inner.appearance.rows[0].paint = PatternPaint{8};
  doc.symbols.push_back(std::make_shared<const SymbolDefinition>(SymbolDefinition{"Star", {make_vector_node(inner)}, 7}));

  // Symbol 7 exists at this point but 8 does not. The instance does not mention 8 itself, so the
  // refusal shows that the search follows the contents of definitions too.
  auto missing = build_clipboard_artwork(doc, {}, {20});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Symbol 8 is missing; the clipboard was not changed");

  doc.symbols.push_back(std::make_shared<const SymbolDefinition>(SymbolDefinition{"Dot", {rect(31)}, 8}));
  // 23 needs no symbol; both symbols in the result come from 20, with 7 first and the one it uses
  // after it.
  auto built = build_clipboard_artwork(doc, {}, {20, 23});
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->copied_ids, (std::vector<std::uint64_t>{20, 23}));
  ASSERT_EQ(built->artwork.symbols.size(), 2u);
  EXPECT_EQ(built->artwork.symbols[1].id, 8u) << "found through symbol 7's content";

  // The third counter serves symbols. In artwork order, 7 becomes 50 and 8 becomes 51, and each
  // reference must change along with them or it would point at another symbol of the target
  // document.
  auto pasted = reidentify_artwork(built->artwork, {100, 1, 50}, kIdentityTransform);
  ASSERT_TRUE(pasted);
  EXPECT_EQ(pasted->artwork.objects[0]->group()->symbol, 50u);
  const auto& inner_row = pasted->artwork.symbols[0].roots[0]->object()->appearance.rows[0];
  EXPECT_EQ(std::get<PatternPaint>(inner_row.paint).symbol, 51u) << "a pattern inside a definition follows too";

  // An id found in no layer is an error, not an empty clipboard.
  auto nothing = build_clipboard_artwork(doc, {}, {99});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), kNothingToCopy);
  EXPECT_TRUE(built->artwork.gradients.empty()) << "objects without gradient links carry none";

  // A link to a gradient the document no longer holds refuses the copy, naming it.
  VectorObject linked = test::filled_rectangle(24, 0, 0, 4, 4, {});
  GradientPaint gradient;
  gradient.link = 42;
  linked.appearance.rows[0].paint = gradient;
  // Works on a copy of the layer's content and then replaces the shared pointer, so other holders
  // of the old content do not see the added node.
  GraphicContent content = *doc.layers[0].graphic;
  content.nodes.push_back(make_vector_node(std::move(linked)));
  doc.layers[0].graphic = std::make_shared<GraphicContent>(std::move(content));
  auto dangling = build_clipboard_artwork(doc, {}, {24});
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error(), "Gradient 42 is missing; the clipboard was not changed");
}

TEST(ObjectClipboard, PastedNodesGoOnTopOrBesideTheCopiedOnes) {
  struct Case {
    PastePosition position;
    std::vector<std::uint64_t> copied;
    std::vector<std::uint64_t> order;
  };
  // The last node in a list is on top. InFront inserts directly above the highest copied node:
  // with 1 and 2 copied, 9 lands between 2 and 3. Behind inserts directly below the lowest one,
  // here before 1.
  const Case cases[] = {
      {PastePosition::Top, {2}, {1, 2, 3, 9}},
      {PastePosition::InFront, {1, 2}, {1, 2, 9, 3}},
      {PastePosition::InFront, {3}, {1, 2, 3, 9}},
      {PastePosition::Behind, {1, 2}, {9, 1, 2, 3}},
      {PastePosition::Behind, {7}, {1, 2, 3, 9}},  // the copied node went: on top
  };
  for (const Case& c : cases) {
    VectorNodeList list{rect(1), rect(2), rect(3)};
    insert_pasted_nodes(list, {rect(9)}, c.position, c.copied);
    std::vector<std::uint64_t> ids;
    for (const VectorNodeRef& n : list) ids.push_back(n->id());
    EXPECT_EQ(ids, c.order) << int(c.position);
  }
}

TEST(ObjectFlags, HidingASelectedGroupKeepsItsMembersAndShowAllReachesIntoLockedGroups) {
  VectorGroup locked;
  locked.id = 10;
  locked.locked = true;
  VectorObject hidden_inside = test::filled_rectangle(11, 0, 0, 1, 1, {});
  hidden_inside.hidden = true;
  locked.children = {make_vector_node(std::move(hidden_inside))};
  VectorGroup open;
  open.id = 20;
  open.children = {rect(21)};
  // Kept as the starting state: nodes is reset from it, and its references show which nodes an
  // edit left shared.
  const VectorNodeList before{make_vector_node(std::move(locked)), make_vector_node(std::move(open)), rect(30)};

  VectorNodeList nodes = before;
  const std::set<std::uint64_t> group{20};
  // The return value tells whether any flag really changed, which is why the repeated call at the
  // end returns false.
  EXPECT_TRUE(set_node_flags(nodes, NodeFlag::Hidden, true, &group));
  EXPECT_TRUE(nodes[1]->hidden());
  EXPECT_FALSE(nodes[1]->group()->children[0]->hidden()) << "the members keep their own flags";
  EXPECT_EQ(nodes[2], before[2]) << "untouched nodes stay shared";

  nodes = before;
  const std::set<std::uint64_t> inside_locked{11};
  // The two calls differ only in the id set. With a set, the walk stays out of locked groups and
  // 11 is not reached; a null set means every node and does go inside.
  EXPECT_FALSE(set_node_flags(nodes, NodeFlag::Hidden, false, &inside_locked)) << "a locked group is not entered";
  EXPECT_TRUE(set_node_flags(nodes, NodeFlag::Hidden, false, nullptr));
  EXPECT_FALSE(nodes[0]->group()->children[0]->hidden()) << "show all reaches into the locked group";
  EXPECT_FALSE(set_node_flags(nodes, NodeFlag::Hidden, false, nullptr)) << "nothing left to show";
}

TEST(ObjectFlags, ReleaseCompoundPathMakesOnePathPerContourWithTheNonZeroRule) {
  VectorObject compound = test::filled_rectangle(5, 0, 0, 10, 10, {1, 2, 3, 255});
  compound.name = "Path 5";
  // A second contour turns the rectangle into a compound path. Its being identical to the first
  // does not matter, as contours are counted and not compared.
  compound.subpaths.push_back(compound.subpaths[0]);
  compound.appearance.rows[0].fill_rule = 1;
  VectorNodeList nodes{rect(1), make_vector_node(std::move(compound)), rect(2)};
  // Both contours take fresh ids, 40 and 41, and the compound's own id 5 is not reused. Node 1 is
  // selected too, but with a single contour it keeps its id and is not listed as released.
  std::uint64_t counter = 40;
  std::vector<std::uint64_t> released;
  std::optional<std::string> refusal;
  EXPECT_TRUE(split_compound_paths(nodes, {1, 5}, counter, released, refusal));
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(released, (std::vector<std::uint64_t>{40, 41}));
  EXPECT_EQ(nodes[1]->object()->name, "Path 5 1");
  EXPECT_EQ(nodes[2]->object()->name, "Path 5 2");
  EXPECT_EQ(nodes[2]->object()->appearance.rows[0].fill_rule, 0);
  EXPECT_EQ(nodes[0]->id(), 1u) << "a single-contour path is left alone";

  // Node 40 is now a path with one contour, so there is nothing to split. A counter of 0 causes no
  // refusal because it is never used.
  counter = 0;
  EXPECT_FALSE(split_compound_paths(nodes, {40}, counter, released, refusal));
  EXPECT_FALSE(refusal) << "no compound path selected: no id asked for";
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(ObjectMatching, SelectSameAndSelectType) {
  VectorObject red = test::filled_rectangle(1, 0, 0, 5, 5, {255, 0, 0, 255});
  VectorObject red_too = test::filled_rectangle(2, 0, 0, 5, 5, {255, 0, 0, 255});
  VectorObject blue = test::filled_rectangle(3, 0, 0, 5, 5, {0, 0, 255, 255});
  // Turning its one row into a stroke leaves this object without a fill row, which is what Select
  // Same compares in mode 0.
  VectorObject stroke_only = test::filled_rectangle(4, 0, 0, 5, 5, {});
  stroke_only.appearance.rows[0].kind = AppearanceRowKind::Stroke;
  VectorObject compound = test::filled_rectangle(5, 0, 0, 5, 5, {9, 9, 9, 255});
  compound.subpaths.push_back(compound.subpaths[0]);
  VectorObject hidden = test::filled_rectangle(6, 0, 0, 5, 5, {255, 0, 0, 255});
  hidden.hidden = true;
  // Two levels of groups around the second red object: matching by appearance must reach 2 through
  // both, while selecting groups must stop at 30 and not list 20.
  VectorGroup inner;
  inner.id = 20;
  inner.children = {make_vector_node(red_too)};
  VectorGroup outer;
  outer.id = 30;
  outer.children = {make_vector_node(inner)};
  const VectorNodeList nodes{make_vector_node(red), make_vector_node(outer), make_vector_node(blue),
                             make_vector_node(stroke_only), make_vector_node(compound), make_vector_node(hidden)};
  const VectorNode* red_node = nodes[0].get();
  const VectorNode* stroke_node = nodes[3].get();
  struct Case {
    std::uint8_t mode;
    std::vector<const VectorNode*> reference;
    std::vector<std::uint64_t> ids;
  };
  // Ids are expected in tree order, bottom to top. Object 6 is as red as 1 but hidden, so it is
  // missing from every row. Mode 4 lists objects at any depth and leaves out the groups around
  // them.
  const Case cases[] = {
      {0, {red_node}, {1, 2}},                // same fill, through groups, never the hidden one
      {0, {stroke_node}, {4}},                // no fill row: the others without one
      {0, {red_node, stroke_node}, {}},       // a mixed selection matches nothing
      {3, {red_node}, {1, 2}},
      {7, {}, {30}},                          // outermost groups only
      {9, {}, {5}},
      {4, {}, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint64_t> ids;
    // Modes up to 3 compare with what the reference nodes have in common. The higher ones go by
    // the kind of node, so they pass no appearance and need no reference.
    match_objects(nodes, c.mode, c.mode <= 3 ? shared_appearance(c.reference) : std::nullopt, ids);
    EXPECT_EQ(ids, c.ids) << int(c.mode);
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(ObjectMoves, MoveToLayerKeepsPlacesAndIdsAndRefusesMovesIntoItself) {
  VectorGroup shifted;
  shifted.id = 20;
  shifted.transform = {1, 0, 0, 1, 100, 0};
  shifted.children = {rect(21)};
  // Each inner list stands for the nodes of one layer, and the second argument of the calls below
  // is an index into it.
  const std::vector<VectorNodeList> lists{{rect(1), make_vector_node(shifted)}, {rect(2)}};

  // Leaving group 20 folds its shift into the object, 0 + 100 = 100. The emptied group stays in
  // its layer.
  auto to_root = move_nodes_to_list(lists, 1, std::nullopt, {21});
  ASSERT_TRUE(to_root) << to_root.error();
  EXPECT_TRUE((*to_root)[0][1]->group()->children.empty());
  ASSERT_EQ((*to_root)[1].size(), 2u);
  EXPECT_EQ((*to_root)[1][1]->id(), 21u);
  EXPECT_EQ((*to_root)[1][1]->object()->transform[4], 100.0f) << "it stays where it was on the canvas";

  // Entering the group needs the opposite step: 0 - 100 = -100, which the group's own shift of 100
  // cancels when drawn. The node is added on top of the existing child.
  auto into_group = move_nodes_to_list(lists, 0, 20, {2});
  ASSERT_TRUE(into_group) << into_group.error();
  EXPECT_TRUE((*into_group)[1].empty());
  const VectorNodeList& children = (*into_group)[0][1]->group()->children;
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[1]->object()->transform[4], -100.0f) << "mapped into the group's space";

  // Group 20 would become its own child, so the move is refused before the tree is changed.
  auto itself = move_nodes_to_list(lists, 0, 20, {20});
  ASSERT_FALSE(itself);
  EXPECT_EQ(itself.error(), kMoveIntoItself);
  // A destination group that is not in the chosen list is an error; the nodes are not put at the
  // top level instead.
  auto missing = move_nodes_to_list(lists, 1, 77, {1});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kMoveDestinationUnusable);
}

// A linked clone is drawn from its source, so the two may only move between layers together.
TEST(ObjectMoves, MoveToLayerKeepsLinkedClonesOnTheirSourcesLayer) {
  VectorGroup holder;
  holder.id = 30;
  holder.children = {clone_of(31, 1)};
  // Source 1 has two clones in the first list, 3 directly and 31 inside group 30. Clone 4 names
  // source 99, which is in neither list.
  const std::vector<VectorNodeList> lists{{rect(1), clone_of(3, 1), make_vector_node(holder)}, {rect(2), clone_of(4, 99)}};
  struct Case {
    const char* what;
    std::set<std::uint64_t> ids;
    std::size_t destination;
    bool allowed;
  };
  // The check looks inside moved groups, so 30 counts as moving clone 31, and taking the source
  // along requires 3 and 30 as well. A clone with no source to be found may not change lists
  // either. Moving within one list splits nothing and is allowed.
  const Case cases[] = {
      {"the source alone leaves its clones behind", {1}, 1, false},
      {"a clone alone leaves its source", {3}, 1, false},
      {"a clone inside a moved group leaves its source", {30}, 1, false},
      {"the source with every clone", {1, 3, 30}, 1, true},
      {"a clone whose source is nowhere", {4}, 0, false},
      {"moving within the source's layer", {3}, 0, true},
      {"an unlinked path", {2}, 0, true},
  };
  for (const Case& c : cases) {
    auto moved = move_nodes_to_list(lists, c.destination, std::nullopt, c.ids);
    EXPECT_EQ(moved.has_value(), c.allowed) << c.what;
    // error() may be read only when the move was refused, so a wrong success is reported by the
    // check above and not read here.
    if (!c.allowed && !moved) {
      EXPECT_EQ(moved.error(), kMoveSplitsCloneLink) << c.what;
    }
  }
  // Ids that match no node are refused with their own text and do not count as a successful move
  // of nothing.
  auto nothing = move_nodes_to_list(lists, 1, std::nullopt, {77});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), kNothingToMove);
}

// Reflect mirrors the selection about the centre of where it is drawn, its own transform
// included: a rectangle moved by 100 stays where it was, turned round, and twice restores it.
TEST(ObjectMoves, ReflectMirrorsAboutTheSelectionsDrawnCentre) {
  VectorObject moved = test::filled_rectangle(1, 0, 0, 10, 20, {9, 9, 9, 255});
  // Drawn from x = 100 to 110, the rectangle has its centre at 105, so a point at 100 goes to 2 *
  // 105 - 100 = 110. Mirroring about the centre of the untransformed outline, 5, would throw it
  // far to the left. The true argument flips x and leaves y alone.
  moved.transform = VectorTransform{1, 0, 0, 1, 100, 0};
  VectorNodeList nodes{make_vector_node(std::move(moved))};
  // Copies the references only. The original transform can still be read from here later because
  // the edit puts a new node into nodes.
  const VectorNodeList before = nodes;
  ASSERT_TRUE(reflect_nodes(nodes, {1}, true));
  const VectorObject& o = *nodes[0]->object();
  const VectorPoint first = apply_transform(o.transform, o.subpaths[0].anchors[0].pos);
  EXPECT_FLOAT_EQ(first[0], 110.0f) << "x = 100 maps to the far side, 110";
  EXPECT_FLOAT_EQ(first[1], 0.0f);
  ASSERT_TRUE(reflect_nodes(nodes, {1}, true));
  const VectorTransform back = nodes[0]->object()->transform;
  const VectorTransform was = before[0]->object()->transform;
  // Two reflections cancel out, up to float rounding, hence the small tolerance.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], was[i], 1e-4f) << i;
  VectorNodeList untouched = before;
  EXPECT_FALSE(reflect_nodes(untouched, {}, true)) << "nothing selected changes nothing";
}

}  // namespace
}  // namespace quoril
