/*
 * Checks the saved form of vector trees. Saving splits a tree into scene records and side tables;
 * loading rebuilds the nodes first and then applies the tables, given the gradient and symbol ids
 * that exist. The round trips save the restored tree again and compare the two saved forms, so a
 * value lost on loading shows up as a table that differs. Other tests feed in broken numbers,
 * dangling references, duplicate ids and clone cycles to fix what loading repairs, ignores or
 * drops.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vector/tree_walk.h"
#include "vector/vector_wire.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Fills an object with values that have to survive the side tables: corner radii and styles,
// anchor kinds, a focal circle, a gradient link and a pattern. The gradient refers to id 77 and
// the pattern to symbol 500, so a restore must be told of both ids to keep them.
VectorObject rich_object(std::uint64_t id) {
  VectorObject o;
  o.id = id;
  o.name = "shape";
  SubPath sp;
  sp.anchors = {{{0, 0}, {0, 0}, {5, 0}, AnchorKind::Auto, 2.0f, CornerStyle::Chamfer},
                {{10, 0}, {8, 0}, {10, 0}, AnchorKind::Corner, 0.0f, CornerStyle::Inverted},
                {{10, 10}, {10, 8}, {10, 12}, AnchorKind::Symmetric}};
  sp.closed = true;
  o.subpaths = {sp};
  AppearanceItem fill;
  GradientPaint g;
  g.ramp.stops = {{0, {1, 2, 3}, 255, false}, {1, {4, 5, 6}, 200, false}};
  g.kind = GradientPaintKind::Radial;
  g.spread = GradientSpread::Reflect;
  g.focal = {0.3f, -0.2f};
  g.focal_radius = 0.25f;
  g.link = 77;
  fill.paint = g;
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = PatternPaint{500, {1, 2}, {8, 8}, {1, 0, 0, 1, 3, 4}, 0.5f};
  stroke.width = 3;
  stroke.dash = {4, 2};
  stroke.start_marker = 2;
  o.appearance.rows = {fill, stroke};
  o.appearance.opacity = 0.75f;
  o.appearance.blend = BlendMode::GrainMerge;
  o.transform = {1, 0, 0, 1, 20, 30};
  return o;
}

// The ids are laid out as 1, 10 [11 [2, 3], 4], 5. Object 3 is a clone of object 2, and group 11
// is an instance of symbol 500, the same symbol the patterns use.
VectorNodeList rich_tree() {
  VectorObject arc = rich_object(2);
  arc.live = LiveData{LiveArc{5, 5, 4, 3, 0, 90, 2}};
  VectorObject clone = rich_object(3);
  clone.live = LiveData{LiveClone{2}};
  VectorObject text = rich_object(4);
  LiveText t;
  t.text = "Hello";
  t.family = "Noto Sans";
  t.size = 20;
  t.text_flag = false;
  text.live = LiveData{t};
  VectorObject rect = rich_object(5);
  rect.live = LiveData{LiveRect{10, 10, {1, 2, 3, 4}}};
  VectorGroup inner;
  inner.id = 11;
  inner.opacity = 0.5f;
  inner.blend = BlendMode::Dissolve;
  inner.isolate = true;
  inner.clip = true;
  inner.clip_mode = ClipMode::Luminance;
  inner.symbol = 500;
  inner.children = {make_vector_node(arc), make_vector_node(clone)};
  VectorGroup outer;
  outer.id = 10;
  outer.name = "outer";
  outer.transform = {2, 0, 0, 2, 1, 1};
  outer.children = {make_vector_node(inner), make_vector_node(text)};
  return {make_vector_node(rich_object(1)), make_vector_node(outer), make_vector_node(rect)};
}

struct Saved {
  std::vector<Shadow> scene;
  VectorSideTables tables;
};

Saved save(const VectorNodeList& roots) {
  Saved s{nodes_to_shadows(roots), {}};
  collect_side_tables(roots, s.tables);
  return s;
}

// The order matters: the tables amend nodes that are already there, so the tree has to be rebuilt
// before they are applied.
VectorNodeList restore(const Saved& s, const SideTableRefs& refs) {
  VectorNodeList roots = restore_artwork_roots(s.scene);
  apply_side_tables(roots, s.tables, refs);
  return roots;
}

// A symbol record holds the scene and thirteen tables; corner styles, text flags, focal
// circles and symbol links of symbol trees travel in the document's own tables.
enum class Tables { All, SymbolRecord };

void expect_same_saved(const Saved& a, const Saved& b, Tables which = Tables::All) {
  EXPECT_EQ(a.scene, b.scene);
  EXPECT_EQ(a.tables.corners, b.tables.corners);
  EXPECT_EQ(a.tables.clips, b.tables.clips);
  EXPECT_EQ(a.tables.gradient_spreads, b.tables.gradient_spreads);
  EXPECT_EQ(a.tables.anchor_kinds, b.tables.anchor_kinds);
  EXPECT_EQ(a.tables.group_composites, b.tables.group_composites);
  EXPECT_EQ(a.tables.live_arcs, b.tables.live_arcs);
  EXPECT_EQ(a.tables.clone_links, b.tables.clone_links);
  EXPECT_EQ(a.tables.gradient_links, b.tables.gradient_links);
  EXPECT_EQ(a.tables.clip_modes, b.tables.clip_modes);
  EXPECT_EQ(a.tables.pattern_paints, b.tables.pattern_paints);
  EXPECT_EQ(a.tables.vector_texts, b.tables.vector_texts);
  if (which == Tables::SymbolRecord) return;
  EXPECT_EQ(a.tables.corner_styles, b.tables.corner_styles);
  EXPECT_EQ(a.tables.text_flags, b.tables.text_flags);
  EXPECT_EQ(a.tables.focal_radii, b.tables.focal_radii);
  EXPECT_EQ(a.tables.symbol_links, b.tables.symbol_links);
}

TEST(VectorWire, TreeAndSideTablesRoundTrip) {
  VectorNodeList tree = rich_tree();
  Saved first = save(tree);
  // The Corner anchor in the middle of each path adds no entry, so five objects give two each.
  EXPECT_EQ(first.tables.anchor_kinds.size(), 10u) << "the auto and symmetric anchors of five objects";
  VectorNodeList back = restore(first, {{77}, {500}, false});
  expect_same_saved(first, save(back));

  const VectorGroup* inner = find_group_by_id(back, 11);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->blend, BlendMode::Dissolve);
  EXPECT_EQ(inner->clip_mode, ClipMode::Luminance);
  EXPECT_EQ(inner->symbol, 500u);
  const VectorObject* clone = find_object_by_id(back, 3);
  EXPECT_EQ(std::get<LiveClone>(*clone->live).source_id, 2u);
  const VectorObject* first_obj = find_object_by_id(back, 1);
  EXPECT_EQ(first_obj->appearance.blend, BlendMode::GrainMerge);
  const auto& gradient = std::get<GradientPaint>(first_obj->appearance.rows[0].paint);
  EXPECT_EQ(gradient.spread, GradientSpread::Reflect);
  EXPECT_EQ(gradient.focal_radius, 0.25f);
}

TEST(VectorWire, MissingReferencesAreDropped) {
  Saved s = save(rich_tree());
  // Neither id 77 nor symbol 500 is offered. The gradient keeps its place and loses its link,
  // while the pattern cannot be drawn without its symbol and gives way to a solid paint.
  VectorNodeList back = restore(s, {{}, {}, false});
  const VectorObject* o = find_object_by_id(back, 1);
  EXPECT_FALSE(std::get<GradientPaint>(o->appearance.rows[0].paint).link.has_value());
  EXPECT_TRUE(std::holds_alternative<SolidPaint>(o->appearance.rows[1].paint)) << "pattern of a missing symbol";
  EXPECT_FALSE(find_group_by_id(back, 11)->symbol.has_value());
}

// A pattern tile of no size (or less) is drawn as one pixel; it is saved so, and reopens as
// the pattern it was instead of the grey the reader puts in place of a refused one.
TEST(VectorWire, APatternOfNoSizeComesBackAsAPattern) {
  struct Case {
    std::array<float, 2> size, stored;
  };
  // Width and height are mended separately, and a value of zero or less becomes 1: (-3, 5) turns
  // into (1, 5). A small positive size such as 0.25 is left as it is, so this is not a minimum of
  // one pixel.
  for (const Case& c : {Case{{0, 0}, {1, 1}}, Case{{-3, 5}, {1, 5}}, Case{{0.25f, 2}, {0.25f, 2}}}) {
    SCOPED_TRACE(testing::Message() << c.size[0] << " x " << c.size[1]);
    VectorObject o = rich_object(1);
    std::get<PatternPaint>(o.appearance.rows[1].paint).size = c.size;
    const VectorNodeList back = restore(save({make_vector_node(o)}), {{77}, {500}, false});
    const auto* pattern = std::get_if<PatternPaint>(&find_object_by_id(back, 1)->appearance.rows[1].paint);
    ASSERT_NE(pattern, nullptr) << "the stroke is still painted with the pattern";
    EXPECT_EQ(pattern->size, c.stored);
  }
}

TEST(VectorWire, RestoreRepairsWhatCannotBeDrawn) {
  ObjectWire w;
  w.id = 1;
  // One anchor has a broken position and the other a broken handle, and an empty sub-path follows
  // them.
  w.subpaths = {{{{{kNaN, 1}, {1, 1}, {1, 1}, 0}, {{2, 2}, {kInf, 0}, {3, 3}, 1}}, false}, {{}, true}};
  StrokeWire s;
  s.width = -2;
  s.miter_limit = kNaN;
  s.cap = 7;
  w.appearance.rows = {s};
  w.appearance.opacity = kInf;
  w.appearance.blend = 99;
  w.transform = {kNaN, 0, 0, 1, kInf, 5};
  VectorObject o = restore_vector_object(w);
  // A position with one bad coordinate is reset as a whole: the finite y of 1 is lost along with
  // the NaN x.
  EXPECT_EQ(o.subpaths[0].anchors[0].pos, (VectorPoint{0, 0}));
  EXPECT_EQ(o.subpaths[0].anchors[1].in_handle, (VectorPoint{2, 2}));
  // The out handle was a finite (3, 3), yet it is pulled back onto the anchor together with the
  // infinite in handle.
  EXPECT_EQ(o.subpaths[0].anchors[1].out_handle, (VectorPoint{2, 2}));
  EXPECT_EQ(o.subpaths[0].anchors[1].kind, AnchorKind::Smooth);
  EXPECT_EQ(o.appearance.rows[0].width, 0.0f);
  EXPECT_EQ(o.appearance.rows[0].miter_limit, 4.0f);
  EXPECT_EQ(o.appearance.rows[0].cap, 0);
  EXPECT_EQ(o.appearance.opacity, 1.0f);
  EXPECT_EQ(o.appearance.blend, BlendMode::Normal);
  // Unlike a point, the transform is mended entry by entry: the NaN scale becomes 1, the infinite
  // shift becomes 0 and the finite 5 stays.
  EXPECT_EQ(o.transform, (VectorTransform{1, 0, 0, 1, 0, 5}));
}

TEST(VectorWire, SideTableRulesForBadEntries) {
  VectorNodeList roots = {make_vector_node(rich_object(1)), make_vector_node(rich_object(2))};
  VectorGroup g;
  g.id = 9;
  roots.push_back(make_vector_node(g));
  VectorSideTables t;
  // The first anchor starts with a radius of 2, so reading 0 afterwards shows that -3 was applied
  // as 0 and not skipped. The last entry names a sub-path the object does not have and must do no
  // harm.
  t.corners = {{1, 0, 0, -3}, {1, 0, 1, kNaN}, {1, 5, 0, 9}};
  // 1.5 is clamped to 1. Had the second entry for group 9 been applied, the opacity would be 0.1.
  t.group_composites = {{9, 1.5f, 26, false}, {9, 0.1f, 0, false}};
  t.live_arcs = {{2, 0, 0, 0, 1, 0, 90, 1}};
  // The first pair links object 1 to itself; the other two make the objects depend on each other.
  t.clone_links = {{1, 1}, {1, 2}, {2, 1}};
  apply_side_tables(roots, t, {});
  const VectorObject* o = find_object_by_id(roots, 1);
  EXPECT_EQ(o->subpaths[0].anchors[0].corner_radius, 0.0f);
  EXPECT_EQ(o->subpaths[0].anchors[1].corner_radius, 0.0f);
  const VectorGroup* group = find_group_by_id(roots, 9);
  EXPECT_EQ(group->opacity, 1.0f) << "only the first composite entry counts";
  EXPECT_EQ(group->blend, BlendMode::Dissolve) << "stored 26 is Dissolve";
  EXPECT_FALSE(find_object_by_id(roots, 2)->live.has_value()) << "an arc with a zero radius is ignored";
  // 1 -> 2 and 2 -> 1 close a cycle: neither becomes a clone.
  EXPECT_FALSE(find_object_by_id(roots, 1)->live.has_value());
  EXPECT_FALSE(find_object_by_id(roots, 2)->live.has_value());
}

TEST(VectorWire, NestingCheckAllowsContentDownToLevel128) {
  // An object inside 127 nested groups stands on level 128, the last one allowed. 128 groups pass
  // while the innermost is empty, and fail once it holds something.
  EXPECT_TRUE(check_vector_nesting_depth(test::nested_groups(127, true)).has_value());
  EXPECT_TRUE(check_vector_nesting_depth(test::nested_groups(128, false)).has_value());
  EXPECT_EQ(check_vector_nesting_depth(test::nested_groups(128, true)).error(),
            "Vector artwork exceeds the 128-level nesting limit. Ungroup the deepest groups before saving.");
}

TEST(VectorWire, SymbolsAndGradientsRestoreWithNamesAndFirstIdWins) {
  // Covers a blank name, a repeated id, and a kind and a spread out of range. The blank name is
  // replaced, the second entry with id 4 is dropped, and the bad numbers fall back to 0 while the
  // valid spread of 2 is kept.
  std::vector<SharedGradientData> gradients = {{4, "  ", {}, 1, 9}, {4, "dup", {}, 0, 0}, {5, "Sky", {}, 3, 2}};
  auto restored = restore_shared_gradients(gradients);
  ASSERT_EQ(restored.size(), 2u);
  EXPECT_EQ(restored[0].name, "Gradient 1");
  EXPECT_EQ(restored[0].kind, 1);
  EXPECT_EQ(restored[0].spread, 0);
  EXPECT_EQ(restored[1].kind, 0);
  EXPECT_EQ(restored[1].spread, 2);

  SymbolDefinition def{"Leaf", rich_tree(), 500};
  auto records = symbols_to_records({def});
  // A second record with the same id, of which restoring must keep one.
  records.push_back(records[0]);
  // The gradient id is all that is passed in. The patterns in the tree refer to 500, the id of the
  // symbol being restored, and still come back.
  auto symbols = restore_symbols(records, {77});
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].name, "Leaf");
  expect_same_saved(save(def.roots), save(symbols[0].roots), Tables::SymbolRecord);
}

}  // namespace
}  // namespace quoril
