/*
 * Tests the edits that change paint, strokes, patterns and gradients across a selection, along
 * with the measures and width profiles that go with them. Most selection tests build a small tree
 * with obj and group, call one edit with a list of ids and read the rows back through the tree.
 * Nodes are shared between lists, so an edit must replace the nodes it changes and leave the
 * others alone; several tests compare a list with its earlier copy to prove it. Rows are stored
 * bottom first, which decides which fill is on show. The measure and profile tests are mainly
 * tables of inputs with worked results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vector/object_measures.h"
#include "vector/selection_edits.h"
#include "vector/width_profiles.h"

// The file's own namespace around its helpers: their short names (obj, group, path, leaf)
// are other test files' too, and the files of a test program compile in batches.
namespace quoril::selection_edits_test {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// Fields not set here keep their defaults, and some checks depend on that, such as the fill rule
// staying 0 after a sampled fill.
AppearanceItem fill_row(Rgba rgba, bool visible = true) {
  AppearanceItem r;
  r.kind = AppearanceRowKind::Fill;
  r.paint = SolidPaint{rgba, std::nullopt, 1.0f};
  r.visible = visible;
  return r;
}
AppearanceItem stroke_row(Rgba rgba, bool visible = true) {
  AppearanceItem r = default_stroke_row(SolidPaint{rgba, std::nullopt, 1.0f});
  r.visible = visible;
  return r;
}

// The object gets no path, so tests of edits that need its bounds hand in a function returning
// fixed ones.
VectorNodeRef obj(std::uint64_t id, std::vector<AppearanceItem> rows, bool hidden = false) {
  VectorObject o;
  o.id = id;
  o.appearance.rows = std::move(rows);
  o.hidden = hidden;
  return make_vector_node(std::move(o));
}
VectorNodeRef group(std::uint64_t id, VectorNodeList children, bool hidden = false, bool locked = false) {
  VectorGroup g;
  g.id = id;
  g.children = std::move(children);
  g.hidden = hidden;
  g.locked = locked;
  return make_vector_node(std::move(g));
}
// Each index picks a node in the current list, and a group makes its children the next list: {1,
// 2, 0} is the first child of the third child of the second node. The last index must name an
// object, since the result is dereferenced without a check. The reference lasts only while a list
// still holds that node.
const VectorObject& object_at(const VectorNodeList& list, std::initializer_list<std::size_t> path) {
  const VectorNodeList* l = &list;
  const VectorNode* n = nullptr;
  for (std::size_t i : path) {
    n = (*l)[i].get();
    if (n->group()) l = &n->group()->children;
  }
  return *n->object();
}
// std::get throws if the row holds another kind of paint, so a wrong kind fails the test rather
// than giving a false colour.
Rgba solid_of(const AppearanceItem& row) { return std::get<SolidPaint>(row.paint).rgba; }

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

TEST(SelectionEdits, SelectedGroupsReachVisibleUnlockedContentOnly) {
  // [1, group 10 [2, hidden 3, locked group 11 [4]], 5]
  VectorNodeList tree{obj(1, {fill_row(kRed)}),
                      group(10, {obj(2, {fill_row(kRed)}), obj(3, {fill_row(kRed)}, true),
                                 group(11, {obj(4, {fill_row(kRed)})}, false, true)}),
                      obj(5, {fill_row(kRed)})};
  // This copies the references and not the nodes, so comparing entries later shows which nodes
  // were replaced.
  VectorNodeList before = tree;
  // Object 4 is named directly as well, yet it must stay red because it sits inside locked group
  // 11.
  std::vector<std::uint64_t> ids{10, 4};
  set_fill_color_selected(tree, ids, kBlue);
  EXPECT_EQ(solid_of(object_at(tree, {1, 0}).appearance.rows[0]), kBlue);
  EXPECT_EQ(solid_of(object_at(tree, {1, 1}).appearance.rows[0]), kRed) << "hidden object";
  EXPECT_EQ(solid_of(object_at(tree, {1, 2, 0}).appearance.rows[0]), kRed) << "locked group is not entered";
  EXPECT_EQ(tree[0], before[0]) << "unselected nodes stay shared";
  EXPECT_EQ(tree[2], before[2]);
  EXPECT_EQ(solid_of(object_at(before, {1, 0}).appearance.rows[0]), kRed) << "the old list keeps its values";

  ids = {5};
  // Starts again from the untouched list, so the comparison below sees the second edit alone.
  tree = before;
  set_fill_color_selected(tree, ids, kBlue);
  EXPECT_EQ(tree[1], before[1]) << "a group holding no selected id is not copied";
}

// The shared gradient of a selection: every editable leaf's targeted row must follow one
// gradient the document still holds; leaves that cannot be edited (hidden, under a singular
// transform, nested past 64 levels) do not count.
TEST(SelectionEdits, TheTargetedSharedGradientCountsEditableLeavesOnly) {
  const auto linked = [](std::uint64_t link) {
    AppearanceItem r = fill_row({0, 0, 0, 255});
    GradientPaint g;
    g.link = link;
    r.paint = g;
    return r;
  };
  // Only the kind differs from the linked fill, so the stroke cases test which row is targeted and
  // nothing else.
  const auto linked_stroke = [&](std::uint64_t link) {
    AppearanceItem r = linked(link);
    r.kind = AppearanceRowKind::Stroke;
    return r;
  };
  // With these values the determinant is 1 * 0 - 0 * 0 = 0: the height collapses and the transform
  // has no inverse. The object is copied first, so the node passed in keeps its own transform.
  const auto squashed = [](VectorNodeRef node) {
    VectorObject o = *node->object();
    o.transform = {1, 0, 0, 0, 0, 0};
    return make_vector_node(std::move(o));
  };
  VectorNodeRef deep = obj(90, {fill_row({9, 9, 9, 255})});
  // The leaf ends up inside 65 groups, ids 100 to 164, one more than the 64 levels allowed. Its
  // solid paint would spoil the shared result if it were counted.
  for (std::uint64_t level = 0; level < 65; ++level) deep = group(100 + level, {deep});
  // Gradient 7 is the only one in the document, so a link to 8 stands for a gradient that has been
  // deleted, even when all leaves agree on it.
  const std::vector<std::shared_ptr<const SharedGradient>> gradients{
      std::make_shared<const SharedGradient>(SharedGradient{"A", {}, 7, 0, 0})};
  struct Case {
    const char* what;
    VectorNodeList selected;
    TargetedRow target;
    std::optional<std::uint64_t> expected;
  };
  // The cases with an uneditable leaf pair it with a linked one, so 7 can come back only if the
  // solid leaf is skipped. When every leaf is skipped the answer is empty, not a match by default.
  // A bare PaintTarget becomes a TargetedRow with no row chosen; the cases that name a row pass
  // its index in the stack.
  const Case cases[] = {
      {"all linked to 7", {obj(1, {linked(7)}), group(2, {obj(3, {linked(7)})})}, PaintTarget::Fill, 7},
      {"one solid", {obj(1, {linked(7)}), obj(3, {fill_row({0, 0, 255, 255})})}, PaintTarget::Fill, std::nullopt},
      {"one linked elsewhere", {obj(1, {linked(7)}), obj(3, {linked(8)})}, PaintTarget::Fill, std::nullopt},
      {"the gradient was deleted", {obj(1, {linked(8)}), obj(3, {linked(8)})}, PaintTarget::Fill, std::nullopt},
      {"nothing selected", {}, PaintTarget::Fill, std::nullopt},
      {"stroke targeted, one has none", {obj(1, {linked_stroke(7)}), obj(3, {linked(7)})}, PaintTarget::Stroke,
       std::nullopt},
      {"stroke targeted, all linked", {obj(1, {linked(7), linked_stroke(7)})}, PaintTarget::Stroke, 7},
      {"a hidden solid leaf", {obj(1, {linked(7)}), group(2, {obj(3, {fill_row({1, 1, 1, 255})}, true)})},
       PaintTarget::Fill, 7},
      {"a solid leaf squashed flat", {obj(1, {linked(7)}), squashed(obj(3, {fill_row({1, 1, 1, 255})}))},
       PaintTarget::Fill, 7},
      {"a solid leaf past 64 levels", {obj(1, {linked(7)}), deep}, PaintTarget::Fill, 7},
      {"only leaves that cannot be edited", {squashed(obj(3, {linked(7)}))}, PaintTarget::Fill, std::nullopt},
      {"the chosen second fill is linked", {obj(1, {fill_row(kRed), linked(7)})}, TargetedRow(PaintTarget::Fill, 1), 7},
      {"no row chosen: the fill on show, on top, is linked", {obj(1, {fill_row(kRed), linked(7)})}, PaintTarget::Fill, 7},
      {"the chosen first fill is not", {obj(1, {fill_row(kRed), linked(7)})}, TargetedRow(PaintTarget::Fill, 0),
       std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(targeted_shared_gradient(c.selected, c.target, gradients), c.expected) << c.what;
}

TEST(SelectionEdits, FillAndStrokeRowsAreAddedWhereMissing) {
  // Width 3 and this grey appear in no default row, so a check can tell a stroke made from the
  // template from a plain one.
  AppearanceItem templ = stroke_row({9, 9, 9, 255});
  templ.width = 3;
  struct Case {
    const char* name;
    std::vector<AppearanceItem> rows;
    std::function<void(VectorNodeList&, std::span<const std::uint64_t>)> edit;
    std::function<void(const std::vector<AppearanceItem>&)> check;
  };
  const std::vector<Case> cases{
      {"fill colour inserts a fill below the stroke", {stroke_row(kRed)},
       [](auto& t, auto ids) { set_fill_color_selected(t, ids, kBlue); },
       [](const auto& rows) {
         // The size is asserted before any indexing, so a missing row ends this check instead of
         // reading past the vector. The new fill must come first, as rows are painted from the
         // bottom and it belongs under the stroke.
         ASSERT_EQ(rows.size(), 2u);
         EXPECT_EQ(rows[0].kind, AppearanceRowKind::Fill);
         EXPECT_EQ(solid_of(rows[0]), kBlue);
       }},
      {"stroke colour appends a default stroke", {fill_row(kRed)},
       [](auto& t, auto ids) { set_stroke_color_selected(t, ids, kBlue); },
       [](const auto& rows) {
         // This edit takes no template, so the new stroke has width 1 and miter limit 4.
         ASSERT_EQ(rows.size(), 2u);
         EXPECT_EQ(rows[1].kind, AppearanceRowKind::Stroke);
         EXPECT_EQ(rows[1].width, 1.0f);
         EXPECT_EQ(rows[1].miter_limit, 4.0f);
       }},
      {"stroke width appends the template", {fill_row(kRed)},
       [&](auto& t, auto ids) { set_stroke_width_selected(t, ids, 7, templ); },
       [](const auto& rows) {
         // The requested width 7 replaces the template's 3, while the colour still comes from the
         // template.
         ASSERT_EQ(rows.size(), 2u);
         EXPECT_EQ(rows[1].width, 7.0f);
         EXPECT_EQ(solid_of(rows[1]), (Rgba{9, 9, 9, 255}));
       }},
      {"hiding a missing stroke adds nothing", {fill_row(kRed)},
       [&](auto& t, auto ids) { set_stroke_visible_selected(t, ids, false, templ); },
       [](const auto& rows) { EXPECT_EQ(rows.size(), 1u); }},
      {"swap: visible red fill, hidden stroke", {fill_row(kRed), stroke_row(kBlue, false)},
       [&](auto& t, auto ids) { swap_fill_and_stroke_selected(t, ids, templ); },
       [](const auto& rows) {
         // Visibility moves together with the paint: the fill takes the hidden state of the
         // stroke, and the stroke becomes visible with the red of the fill.
         EXPECT_FALSE(rows[0].visible);
         EXPECT_TRUE(rows[1].visible);
         EXPECT_EQ(solid_of(rows[1]), kRed);
       }},
      {"swap without a stroke appends the template with the fill paint", {fill_row(kRed)},
       [&](auto& t, auto ids) { swap_fill_and_stroke_selected(t, ids, templ); },
       [](const auto& rows) {
         // A missing stroke acts as a hidden one in the swap, so the fill ends up hidden. The
         // width 3 shows that the new row came from the template.
         ASSERT_EQ(rows.size(), 2u);
         EXPECT_FALSE(rows[0].visible);
         EXPECT_EQ(solid_of(rows[1]), kRed);
         EXPECT_EQ(rows[1].width, 3.0f);
       }},
      {"default fill and stroke", {stroke_row(kRed)},
       [&](auto& t, auto ids) { default_fill_and_stroke_selected(t, ids, templ); },
       [](const auto& rows) {
         // The stroke that was there is reused and only the fill is added, so the count is two and
         // not three.
         ASSERT_EQ(rows.size(), 2u);
         EXPECT_EQ(solid_of(rows[0]), (Rgba{255, 255, 255, 255}));
         EXPECT_EQ(solid_of(rows[1]), (Rgba{0, 0, 0, 255}));
       }},
      {"sampled fill without a source fill hides the fill", {fill_row(kRed)},
       [](auto& t, auto ids) { apply_sampled_style_selected(t, ids, 1, Appearance{}); },
       [](const auto& rows) {
         // The sampled appearance has no rows at all. Both the paint and the visibility must
         // change, not just one of them.
         EXPECT_TRUE(std::holds_alternative<NoPaint>(rows[0].paint));
         EXPECT_FALSE(rows[0].visible);
       }},
      {"sampled stroke without a source stroke appends the plain one, unpainted", {fill_row(kRed)},
       [](auto& t, auto ids) { apply_sampled_style_selected(t, ids, 2, Appearance{}); },
       [](const auto& rows) {
         // The number before the appearance picks what is sampled: 1 in the fill cases, 2 in this
         // one. The stroke row is added even though it paints nothing.
         ASSERT_EQ(rows.size(), 2u);
         EXPECT_TRUE(std::holds_alternative<NoPaint>(rows[1].paint));
         EXPECT_EQ(rows[1].width, 1.0f);
         EXPECT_EQ(rows[1].miter_limit, 4.0f);
       }},
      {"sampled fill takes the paint and its visibility, not the fill rule", {fill_row(kRed)},
       [](auto& t, auto ids) {
         Appearance source;
         source.rows = {fill_row(kBlue, false)};
         // The target has fill rule 0, so a version that copied the whole source row would be
         // caught by the last check of this case.
         source.rows[0].fill_rule = 1;
         apply_sampled_style_selected(t, ids, 1, source);
       },
       [](const auto& rows) {
         ASSERT_EQ(rows.size(), 1u);
         EXPECT_EQ(solid_of(rows[0]), kBlue);
         EXPECT_FALSE(rows[0].visible);
         EXPECT_EQ(rows[0].fill_rule, 0);
       }},
  };
  std::vector<std::uint64_t> ids{1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own tree, so no edit sees the result of an earlier one.
    VectorNodeList tree{obj(1, c.rows)};
    c.edit(tree, ids);
    // The rows are looked up through the tree after the edit, because an edit may put a new node
    // in place of the old one.
    c.check(tree[0]->object()->appearance.rows);
  }
}

TEST(SelectionEdits, PatternPlacementClampsAndGradientMembersNeedAGradient) {
  AppearanceItem pattern_fill;
  // The transform scales by 2 and moves by (5, 5), so both a changed scale and a changed offset
  // can be seen.
  pattern_fill.paint = PatternPaint{3, {}, {}, {2, 0, 0, 2, 5, 5}, 0.5f};
  std::vector<std::uint64_t> ids{1};
  struct ScaleCase {
    float scale, expect;
  };
  // 1000 is clamped to 100, a NaN falls back to 1, and 0.5 is in range and passes unchanged.
  for (ScaleCase c : {ScaleCase{1000, 100}, {std::numeric_limits<float>::quiet_NaN(), 1}, {0.5f, 0.5f}}) {
    VectorNodeList tree{obj(1, {pattern_fill})};
    set_pattern_scale_selected(tree, ids, PaintTarget::Fill, c.scale);
    const PaintXform& x = std::get<PatternPaint>(tree[0]->object()->appearance.rows[0].paint).xform;
    EXPECT_FLOAT_EQ(x[0], c.expect);
    // Setting the scale also resets the offset, here from 5 to 0.
    EXPECT_EQ(x[4], 0.0f);
  }
  VectorNodeList tree{obj(1, {pattern_fill})};
  set_pattern_angle_selected(tree, ids, PaintTarget::Fill, 90);
  const PaintXform& x = std::get<PatternPaint>(tree[0]->object()->appearance.rows[0].paint).xform;
  // A quarter turn of scale 2 gives 2 * cos 90 = 0 and 2 * sin 90 = 2 for the first two entries.
  // The tolerance covers the rounding of the angle in floating point.
  EXPECT_NEAR(x[0], 0, 1e-5);
  EXPECT_NEAR(x[1], 2, 1e-5) << "the scale is kept while the angle turns";

  // From here on x must not be read: it refers into the node that this assignment releases.
  tree = {obj(1, {fill_row(kRed)})};
  VectorNodeList before = tree;
  // A solid fill has no gradient whose kind could change, so the edit must leave the paint as it
  // is and not create one.
  set_gradient_kind_selected(tree, ids, PaintTarget::Fill, GradientPaintKind::Radial);
  EXPECT_TRUE(paint_eq(tree[0]->object()->appearance.rows[0].paint, before[0]->object()->appearance.rows[0].paint));

  // The assignment inside the call yields tree itself, so the edit works on the fresh list. An
  // empty choice turns the pattern into a solid mid grey.
  set_pattern_or_solid_selected(tree = {obj(1, {pattern_fill})}, ids, PaintTarget::Fill, PatternChoice{});
  EXPECT_EQ(solid_of(tree[0]->object()->appearance.rows[0]), (Rgba{128, 128, 128, 255}));
}

TEST(SelectionEdits, TheFillOnShowIsTheTopmostVisibleFill) {
  struct Case {
    const char* what;
    std::vector<AppearanceItem> rows;  // bottom first
    std::optional<std::size_t> shown;
  };
  // Hidden fills are passed over only while a visible one exists. If all are hidden the top one
  // still counts, so an edit has a row to work on; only a stack without fills gives no index.
  const Case cases[] = {
      {"two fills: the top one covers the other", {fill_row(kRed), fill_row(kRed)}, 1},
      {"a hidden fill on top: the one under it", {fill_row(kRed), stroke_row(kRed), fill_row(kRed, false)}, 0},
      {"every fill hidden: the top one", {fill_row(kRed, false), fill_row(kRed, false)}, 1},
      {"no fill", {stroke_row(kRed)}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown_row_index(c.rows, AppearanceRowKind::Fill), c.shown) << c.what;
    // With no row chosen, targeting must agree with what is on show.
    EXPECT_EQ(targeted_row_index(c.rows, PaintTarget::Fill), c.shown) << c.what;
  }
}

TEST(SelectionEdits, AChosenRowOfTheTargetedKindTakesTheGradientAndPatternEdits) {
  // Fill, fill, stroke, fill (bottom first); each case names the row chosen and the row the
  // edit must reach. Without a choice it is the fill the user sees: the top one, or the
  // topmost shown when the top one is hidden.
  const std::vector<AppearanceItem> rows{fill_row(kRed), fill_row(kRed), stroke_row(kRed), fill_row(kRed)};
  struct Case {
    const char* what;
    TargetedRow target;
    std::optional<std::size_t> reached;
  };
  // A chosen index counts only if that row exists and has the targeted kind. Index 2 is the
  // stroke, so with the fill targeted the choice is dropped and row 3, the top fill, is reached.
  const Case cases[] = {
      {"no choice: the fill on show, on top", TargetedRow(PaintTarget::Fill), 3},
      {"the chosen first fill", TargetedRow(PaintTarget::Fill, 0), 0},
      {"the chosen second fill", TargetedRow(PaintTarget::Fill, 1), 1},
      {"a chosen stroke row while the fill is targeted: the fill on show", TargetedRow(PaintTarget::Fill, 2), 3},
      {"a chosen fill while the stroke is targeted: the first stroke", TargetedRow(PaintTarget::Stroke, 1), 2},
      {"a row past the stack: the fill on show", TargetedRow(PaintTarget::Fill, 9), 3},
  };
  const LocalBounds bounds = [](const VectorObject&) { return std::optional<std::array<float, 4>>{{0, 0, 10, 10}}; };
  const std::vector<std::uint64_t> ids{1};
  // An identity transform makes the drag points below the same in the object's own space.
  const std::unordered_map<std::uint64_t, VectorTransform> world{{1, kIdentityTransform}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(targeted_row_index(rows, c.target), c.reached);
    // Collects the indices that differ from the starting rows. It reads one current row for each
    // starting row, so it relies on the edits never shortening the stack.
    const auto changed_rows = [&](const VectorNodeList& tree) {
      std::vector<std::size_t> changed;
      const std::vector<AppearanceItem>& now = tree[0]->object()->appearance.rows;
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (!appearance_item_eq(now[i], rows[i])) changed.push_back(i);
      return changed;
    };
    // Every case above has a row to reach, so the optional can be dereferenced; a case without one
    // would need its own handling.
    const std::vector<std::size_t> only{*c.reached};
    VectorNodeList tree{obj(1, rows)};
    // This goes first because the ramp edit that follows needs a gradient already in the row.
    make_default_gradient_selected(tree, ids, c.target, bounds);
    EXPECT_EQ(changed_rows(tree), only) << "Apply Gradient";
    // The ramp is copied out, since the next edit may replace the node it lives in. Flipping
    // reverse makes it differ from the stored one, so the equality check proves that it was
    // written.
    ToolGradient ramp = std::get<GradientPaint>(tree[0]->object()->appearance.rows[*c.reached].paint).ramp;
    ramp.reverse = !ramp.reverse;
    set_gradient_ramp_selected(tree, ids, c.target, ramp);
    EXPECT_EQ(std::get<GradientPaint>(tree[0]->object()->appearance.rows[*c.reached].paint).ramp, ramp);
    EXPECT_EQ(changed_rows(tree), only) << "the ramp";

    // Back to the plain rows, so the changes counted come from this edit alone.
    tree = {obj(1, rows)};
    set_gradient_vector_selected(tree, ids, c.target, world, {0, 0}, {5, 5}, bounds);
    EXPECT_EQ(changed_rows(tree), only) << "the Gradient tool's axis";

    tree = {obj(1, rows)};
    set_pattern_or_solid_selected(tree, ids, c.target, PatternChoice{true, true, 7, {0, 0}, {4, 4}});
    EXPECT_EQ(changed_rows(tree), only) << "the pattern";
  }
}

TEST(SelectionEdits, DefaultGradientAndDragVector) {
  // The box runs from (10, 0) to (30, 8): 20 wide, 8 high, with its middle at y = 4.
  LocalBounds bounds = [](const VectorObject&) { return std::optional<std::array<float, 4>>{{10, 0, 30, 8}}; };
  struct Case {
    Rgba colour;
    Rgb8 end;
  };
  std::vector<std::uint64_t> ids{1};
  // The first stop keeps the fill's colour without its alpha. The second is white, except for a
  // white fill, which would then show no gradient and gets black.
  for (Case c : {Case{{255, 255, 255, 255}, {0, 0, 0}}, Case{{255, 0, 0, 255}, {255, 255, 255}}}) {
    VectorNodeList tree{obj(1, {fill_row(c.colour)})};
    make_default_gradient_selected(tree, ids, PaintTarget::Fill, bounds);
    const auto& g = std::get<GradientPaint>(tree[0]->object()->appearance.rows[0].paint);
    ASSERT_EQ(g.ramp.stops.size(), 2u);
    EXPECT_EQ(g.ramp.stops[0].color, (Rgb8{c.colour[0], c.colour[1], c.colour[2]}));
    EXPECT_EQ(g.ramp.stops[1].color, c.end);
    // The axis starts at the middle of the left edge, (10, 4), and is as long as the box is wide,
    // 20. The other axis gets the same length rather than the height of 8.
    EXPECT_EQ(g.xform, (PaintXform{20, 0, 0, 20, 10, 4}));
  }

  // The object is drawn at twice its size and moved 100 to the right, so drag points have to be
  // taken back into its own space.
  std::unordered_map<std::uint64_t, VectorTransform> world{{1, {2, 0, 0, 2, 100, 0}}};
  VectorNodeList tree{obj(1, {fill_row(kRed)})};
  set_gradient_vector_selected(tree, ids, PaintTarget::Fill, world, {0, 0}, {0.0005f, 0}, bounds);
  EXPECT_TRUE(std::holds_alternative<SolidPaint>(tree[0]->object()->appearance.rows[0].paint))
      << "a drag shorter than 0.001 changes nothing";
  set_gradient_vector_selected(tree, ids, PaintTarget::Fill, world, {100, 0}, {120, 0}, bounds);
  const auto& g = std::get<GradientPaint>(tree[0]->object()->appearance.rows[0].paint);
  // Undoing the offset and the scale turns x = 100 into 0 and x = 120 into (120 - 100) / 2 = 10.
  // The axis therefore starts at the origin with length 10, and the bounds play no part.
  EXPECT_EQ(g.xform, (PaintXform{10, 0, 0, 10, 0, 0}));
}

TEST(ObjectMeasures, StrokeOutsetFillsAndEncodedSizes) {
  AppearanceItem stroke = default_stroke_row(SolidPaint{});
  stroke.width = 2;
  struct OutsetCase {
    const char* name;
    std::function<void(AppearanceItem&)> change;
    float outset;
  };
  // With width 2, half the width is 1 and the miter limit is 4. Centred, that gives 1 + 4 * 1 = 5;
  // outside, the full width lies beyond the path, so it is 1 + 4 * 2 = 9. In the profile case the
  // factor 9 counts as only 1.5, giving 1.5 + 4 * 1.5 = 7.5.
  const std::vector<OutsetCase> cases{
      {"centred miter", [](AppearanceItem&) {}, 5},
      {"outside", [](AppearanceItem& s) { s.align = 2; }, 1 + 8},
      {"arrows reach further than a bevel", [](AppearanceItem& s) { s.miter_limit = 1, s.end_marker = 2; }, 1 + 8},
      {"profile factor 1.5", [](AppearanceItem& s) { s.width_profile = {{{0, 0.5f}, {1, 9}}}; }, 1.5f + 4 * 1.5f},
      {"hidden", [](AppearanceItem& s) { s.visible = false; }, 0},
      {"no paint", [](AppearanceItem& s) { s.paint = NoPaint{}; }, 0},
  };
  for (const OutsetCase& c : cases) {
    AppearanceItem s = stroke;
    c.change(s);
    // The red fill is visible in every case, so the zero results also show that fills add nothing
    // to the outset.
    std::vector<AppearanceItem> rows{fill_row(kRed), s};
    EXPECT_FLOAT_EQ(appearance_stroke_outset(rows), c.outset) << c.name;
  }

  AppearanceItem clear = fill_row({0, 0, 0, 0});
  AppearanceItem pattern;
  pattern.paint = PatternPaint{1, {}, {}, kIdentityPaintXform, 0.0f};
  std::vector<AppearanceItem> rows{clear, pattern, stroke};
  // Neither a fill with zero alpha, nor this pattern, nor a painted stroke counts as a painting
  // fill; the opaque red added next does.
  EXPECT_FALSE(has_visible_painting_fill(rows));
  rows.push_back(fill_row(kRed));
  EXPECT_TRUE(has_visible_painting_fill(rows));

  AdvEffects effects;
  effects.rows.resize(3);
  EXPECT_EQ(advanced_data_encoded_size(effects, 10), 10u + 81u);
  AdvBlend blend;
  blend.end_style.fill = Rgba8Bytes{};
  blend.end.push_back(AdvSubPath{std::vector<AdvAnchor>(2), false});
  EXPECT_EQ(advanced_data_encoded_size(blend, 0), 42u + 4u + 9u + 72u);
  EXPECT_EQ(advanced_data_encoded_size(AdvMesh{1, 1, std::vector<MeshPoint>(4)}, 0), 14u + 48u);

  std::vector<std::uint64_t> ids{1, 2};
  // No ids at all count as contained, even in an empty set. In the next line id 2 is missing from
  // the set, and one missing id is enough for false.
  EXPECT_TRUE(all_ids_in_set({}, {}));
  EXPECT_FALSE(all_ids_in_set(ids, {1}));
  std::vector<SelectedAnchorEntry> anchors{{1, 0, 0}, {2, 0, 1}, {1, 1, 1}, {3, 0, 0}};
  // Entries match on their first field, the object id. Both entries of object 1 go, though they
  // are not next to each other, and the rest keep their order.
  EXPECT_EQ(remove_anchor_entries_of(anchors, 1), 2u);
  EXPECT_EQ(anchors, (std::vector<SelectedAnchorEntry>{{2, 0, 1}, {3, 0, 0}}));
}

TEST(ObjectMeasures, LiveEffectSteps) {
  // The effect stores its kind as a plain 32-bit number, hence the cast from the enum.
  auto effect = [](LiveEffectKind kind, bool enabled, float amount, float angle, float frequency = 1) {
    AdvEffect e;
    e.kind = std::uint32_t(kind);
    e.enabled = enabled;
    e.amount = amount;
    e.angle = angle;
    e.frequency = frequency;
    return e;
  };
  std::vector<AdvEffect> effects{effect(LiveEffectKind::Copies, true, 5, 5),
                                 effect(LiveEffectKind::Twist, false, 0, 90),
                                 effect(LiveEffectKind::Wave, true, 0, 0),
                                 effect(LiveEffectKind::Roughen, true, 2, 0),
                                 effect(LiveEffectKind::Twist, true, 0, 180)};
  // From index 0 the search passes the Copies row although it is enabled, the disabled Twist and
  // the Wave with amount 0, and stops at the Roughen in row 3.
  EXPECT_EQ(next_active_effect(effects, 0), 3u);
  // The starting index itself is tested, so an active row there is returned at once.
  EXPECT_EQ(next_active_effect(effects, 4), 4u);
  // An empty list gives 0, which equals its size, so callers must compare the result with the size
  // before indexing.
  EXPECT_EQ(next_active_effect({}, 0), 0u);

  EXPECT_EQ(live_effects_tolerance({}, 0, 100, 50, 10).tolerance, 4.0f);
  LiveEffectsTolerance t = live_effects_tolerance(effects, 0, 100, 50, 10);
  // The Twist turns 180 degrees, half a turn, which takes half of 64 steps: 10 / 32 = 0.3125. That
  // is well below the 4 returned for no effects with the same sizes.
  EXPECT_FLOAT_EQ(t.tolerance, 10 / (180.0f / 360 * 64));
  EXPECT_EQ(t.width, 100.0f);
  std::vector<AdvEffect> wave{effect(LiveEffectKind::Wave, true, 1, 0, 2)};
  EXPECT_FLOAT_EQ(live_effects_tolerance(wave, 0, 24, 0, 1).tolerance, 0.5f);
}

TEST(ObjectMeasures, CanvasPointsReachTheWindowThroughFlipAndRotation) {
  // A 100 by 100 canvas fills a 200 by 100 window, so x doubles and y stays: (50, 50) lands on
  // (100, 50), the centre of the window.
  CanvasView view{.canvas_width = 100, .canvas_height = 100, .viewport_width = 200, .viewport_height = 100};
  struct Case {
    bool flip_x;
    float rotation;
    VectorPoint local, window;
  };
  // Pi as a float is not exact, so a half turn leaves a tiny error, which the tolerance of 1e-3
  // below absorbs. The turn is about the window's centre and sends the top left corner to (200,
  // 100).
  const float half_turn = std::acos(-1.0f);
  for (Case c : {Case{false, 0, {0, 0}, {0, 0}}, Case{false, 0, {50, 50}, {100, 50}}, Case{true, 0, {0, 0}, {200, 0}},
                 Case{false, half_turn, {0, 0}, {200, 100}}}) {
    view.flip_x = c.flip_x;
    view.rotation = c.rotation;
    VectorPoint w = canvas_to_window_point(c.local, kIdentityTransform, view);
    EXPECT_NEAR(w[0], c.window[0], 1e-3);
    EXPECT_NEAR(w[1], c.window[1], 1e-3);
  }
}

}  // namespace
}  // namespace quoril::selection_edits_test

namespace quoril::selection_edits_test {
namespace {

TEST(WidthProfiles, PresetsKeepTheirTaper) {
  struct Case {
    const char* name;
    std::optional<WidthProfile> before;
    std::uint8_t preset;
    std::optional<WidthProfile> after;
  };
  // The thin width is 1 minus the taper, but at least 0.02. A stroke without a profile, or with
  // one that matches no preset, starts from taper 1, so 1 - 1 = 0 is raised to 0.02. A known
  // preset hands on its taper: 0.4 from the taper end gives the wave its 0.6. The value 255 stands
  // for uniform and clears the profile.
  const std::vector<Case> cases{
      {"taper both on a uniform stroke", std::nullopt, 2, WidthProfile{{0, 0.02f}, {0.5f, 1}, {1, 0.02f}}},
      {"wave keeps the taper of taper end", build_width_profile(WidthProfilePreset::TaperEnd, 0.4f), 4,
       WidthProfile{{0, 1}, {0.25f, 0.6f}, {0.5f, 1}, {0.75f, 0.6f}, {1, 1}}},
      {"a custom profile starts from taper 1", WidthProfile{{0, 0.3f}, {0.2f, 1}}, 0, WidthProfile{{0, 1}, {1, 0.02f}}},
      {"uniform removes the profile", build_width_profile(WidthProfilePreset::Bulge, 0.5f), 255, std::nullopt},
  };
  for (const Case& c : cases) {
    AppearanceItem row;
    row.kind = AppearanceRowKind::Stroke;
    row.width_profile = c.before;
    set_width_profile_preset(WidthProfilePreset(c.preset), row);
    ASSERT_EQ(row.width_profile.has_value(), c.after.has_value()) << c.name;
    // Both sides are known to be empty here, so there are no points to compare.
    if (!c.after) continue;
    ASSERT_EQ(row.width_profile->size(), c.after->size()) << c.name;
    for (std::size_t i = 0; i < c.after->size(); ++i) {
      EXPECT_FLOAT_EQ((*row.width_profile)[i][0], (*c.after)[i][0]) << c.name;
      EXPECT_NEAR((*row.width_profile)[i][1], (*c.after)[i][1], 1e-6) << c.name;
    }
  }

  AppearanceItem row;
  row.width_profile = build_width_profile(WidthProfilePreset::TaperBoth, 0.2f);
  set_width_profile_taper(row, 1.5f);
  // 1.5 is cut to 1, which would mean a thin width of 0, and the minimum width takes over.
  EXPECT_EQ((*row.width_profile)[0][1], kMinThinWidth) << "a taper above 1 is stored as 1";
  // These points fit no preset, so there is no taper to rewrite and both points must stay exactly
  // as they are.
  row.width_profile = WidthProfile{{0, 0.3f}, {0.2f, 1}};
  set_width_profile_taper(row, 0.5f);
  EXPECT_EQ(*row.width_profile, (WidthProfile{{0, 0.3f}, {0.2f, 1}})) << "custom profiles do not change";

  auto match = match_width_profile_preset(build_width_profile(WidthProfilePreset::Wave, 0.25f));
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->kind, WidthProfilePreset::Wave);
  // The match works the taper out again from the thin width, 1 - 0.75 = 0.25, so rounding is
  // allowed for.
  EXPECT_NEAR(match->taper, 0.25f, 1e-6);

  // Through the selection walk: only the first stroke of each selected object.
  VectorNodeList tree{obj(1, {fill_row(kRed), stroke_row(kBlue), stroke_row(kBlue)})};
  std::vector<std::uint64_t> ids{1};
  set_width_preset_selected(tree, ids, 0);
  const auto& rows = tree[0]->object()->appearance.rows;
  EXPECT_TRUE(rows[1].width_profile.has_value());
  EXPECT_FALSE(rows[2].width_profile.has_value());
}

TEST(WidthProfiles, PresetsAreReadFromTheirPoints) {
  using P = WidthProfilePreset;
  // The taper is compared only when a kind is expected; in the other rows its 0 is a filler.
  struct Case {
    WidthProfile points;
    std::optional<P> kind;
    float taper;
  };
  // The number of points narrows the choice: two for a taper at one end, three for both ends, five
  // for bulge or wave; other counts match nothing. Thin points that should be equal may differ
  // slightly: 0.4 and 0.4005 pass, 0.4 and 0.402 do not. Two full ends fit either single taper,
  // and the taper end wins with taper 0. An end of 1.5 would give 1 - 1.5 = -0.5, which becomes 0.
  const Case cases[] = {
      {{}, std::nullopt, 0},
      {{{0, 1}}, std::nullopt, 0},
      {{{0, 1}, {0.3f, 1}, {0.6f, 1}, {1, 1}}, std::nullopt, 0},
      {{{0, 1}, {0.2f, 1}, {0.4f, 1}, {0.6f, 1}, {0.8f, 1}, {1, 1}}, std::nullopt, 0},
      {{{0, 1}, {1, 0.02f}}, P::TaperEnd, 0.98f},
      // The thin width is taken as it is; the taper is clamped.
      {{{0, 1}, {1, 1.5f}}, P::TaperEnd, 0},
      {{{0, 0}, {0.5f, 1}, {1, 0}}, P::TaperBoth, 1},
      {{{0, 1}, {1, 1}}, P::TaperEnd, 0},
      {{{0, 0.3f}, {1, 1}}, P::TaperStart, 0.7f},
      {{{0, 0.4f}, {0.5f, 1}, {1, 0.4005f}}, P::TaperBoth, 0.6f},
      {{{0, 0.4f}, {0.5f, 1}, {1, 0.402f}}, std::nullopt, 0},
      {{{0, 0.5f}, {0.3f, 1}, {0.5f, 1}, {0.7f, 1}, {1, 0.5f}}, P::Bulge, 0.5f},
      // Ends that differ are no bulge, and a wave needs full ends.
      {{{0, 0.5f}, {0.3f, 1}, {0.5f, 1}, {0.7f, 1}, {1, 0.6f}}, std::nullopt, 0},
      {{{0, 1}, {0.25f, 0.2f}, {0.5f, 1}, {0.75f, 0.2f}, {1, 1}}, P::Wave, 0.8f},
      {{{0, 1}, {0.25f, 0.2f}, {0.5f, 1}, {0.75f, 0.3f}, {1, 1}}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.points));
    const auto match = match_width_profile_preset(c.points);
    ASSERT_EQ(match.has_value(), c.kind.has_value());
    // The assertion above has already shown that no match was expected here, so neither optional
    // may be dereferenced.
    if (!match) continue;
    EXPECT_EQ(match->kind, *c.kind);
    EXPECT_NEAR(match->taper, c.taper, 1e-5);
  }
  // Every written preset reads back, a taper above 0.98 as 0.98 (the thinnest width).
  for (P kind : {P::TaperEnd, P::TaperStart, P::TaperBoth, P::Bulge, P::Wave})
    for (float taper : {0.1f, 0.5f, 0.98f, 1.0f}) {
      const auto match = match_width_profile_preset(build_width_profile(kind, taper));
      ASSERT_TRUE(match);
      EXPECT_EQ(match->kind, kind);
      EXPECT_NEAR(match->taper, std::min(taper, 0.98f), 1e-5);
    }
}

TEST(WidthProfiles, InvertAffine) {
  // The determinant is 2 * 0 - 0 * 0 = 0, so there is no inverse, whatever the offset of (1, 1)
  // is.
  EXPECT_FALSE(invert_affine_2d({2, 0, 0, 0, 1, 1}).has_value());
  // The determinant is 2 * 3 - 1 * (-1) = 7. The off-diagonal entries differ and the offset is not
  // zero, so mixing up entries or leaving out the offset would move the point.
  VectorTransform t{2, 1, -1, 3, 5, -7};
  auto inv = invert_affine_2d(t);
  ASSERT_TRUE(inv.has_value());
  // Going forward and then back must return the starting point, which tests the inverse without
  // spelling out its entries.
  VectorPoint p = apply_transform(*inv, apply_transform(t, {3, 4}));
  EXPECT_NEAR(p[0], 3, 1e-5);
  EXPECT_NEAR(p[1], 4, 1e-5);
}

}  // namespace
}  // namespace quoril::selection_edits_test
