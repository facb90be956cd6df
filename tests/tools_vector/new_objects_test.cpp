// The objects a shape drag and a Pen path make: the modifiers' geometry, the too-small drag,
// the kinds' parameters, the fills an open path leaves out, and the numbered names.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tools/vector/new_objects.h"

namespace quoril {
namespace {

using namespace tool;

TEST(ShapeDrag, ModifiersConstrainAndCentreTheBox) {
  struct Case {
    ToolId tool;
    VectorPoint start, end;
    ShapeModifiers mods;
    VectorPoint want_start, want_end;
  };
  const Case cases[] = {
      {kGraphicLine, {0, 0}, {10, 3}, {true, false}, {0, 0}, {10.44031f, 0}},
      {kGraphicRectangle, {0, 0}, {10, -3}, {true, false}, {0, 0}, {10, -10}},
      {kGraphicRectangle, {50, 50}, {60, 70}, {false, true}, {40, 30}, {60, 70}},
      {kGraphicLine, {0, 0}, {10, 9}, {true, false}, {0, 0}, {9.5130f, 9.5130f}},
      {kGraphicEllipse, {5, 5}, {5, 5}, {true, true}, {5, 5}, {5, 5}},
  };
  for (const Case& c : cases) {
    const auto [s, e] = constrained_shape_drag(c.tool, c.start, c.end, c.mods);
    EXPECT_NEAR(s[0], c.want_start[0], 1e-3f);
    EXPECT_NEAR(s[1], c.want_start[1], 1e-3f);
    EXPECT_NEAR(e[0], c.want_end[0], 1e-3f);
    EXPECT_NEAR(e[1], c.want_end[1], 1e-3f);
  }
}

TEST(LiveShape, SmallDragsMakeNothingAndFlatOnesStillDo) {
  const ShapeToolOptions options;
  const DrawingDefaults defaults;
  EXPECT_FALSE(build_live_shape_object(kGraphicRectangle, {0, 0}, {1, 1}, 1, options, defaults));
  const auto flat = build_live_shape_object(kGraphicRectangle, {0, 0}, {100, 0}, 1, options, defaults);
  ASSERT_TRUE(flat);
  ASSERT_TRUE(flat->live && std::holds_alternative<LiveRect>(*flat->live));
  EXPECT_EQ(std::get<LiveRect>(*flat->live).w, 100.0f);
  EXPECT_EQ(std::get<LiveRect>(*flat->live).h, 0.0f);
}

TEST(LiveShape, EachToolKeepsItsParametersAndAnchors) {
  ShapeToolOptions options;
  options.polygon_sides = 2;  // below 4: three sides, the option kept as set
  options.star_points = 5;
  options.star_ratio = 0.5f;
  const DrawingDefaults defaults;
  const auto rect = build_live_shape_object(kGraphicRectangle, {60, 70}, {10, 20}, 7, options, defaults);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->name, "Rectangle 7");
  EXPECT_EQ(rect->subpaths[0].anchors[0].pos, (VectorPoint{10, 20})) << "anchors start at the minimum corner";
  EXPECT_TRUE(rect->subpaths[0].closed);
  const auto ellipse = build_live_shape_object(kGraphicEllipse, {0, 0}, {40, 20}, 1, options, defaults);
  ASSERT_TRUE(ellipse);
  EXPECT_EQ(std::get<LiveEllipse>(*ellipse->live), (LiveEllipse{20, 10}));
  EXPECT_EQ(ellipse->subpaths[0].anchors.size(), 4u);
  const auto polygon = build_live_shape_object(kGraphicPolygon, {0, 0}, {40, 20}, 1, options, defaults);
  ASSERT_TRUE(polygon);
  EXPECT_EQ(polygon->subpaths[0].anchors.size(), 3u);
  EXPECT_EQ(std::get<LivePolygon>(*polygon->live).sides, 2u);
  EXPECT_EQ(std::get<LivePolygon>(*polygon->live).radius, 20.0f);
  const auto star = build_live_shape_object(kGraphicStar, {0, 0}, {40, 40}, 1, options, defaults);
  ASSERT_TRUE(star);
  EXPECT_EQ(star->subpaths[0].anchors.size(), 10u);
  EXPECT_EQ(std::get<LiveStar>(*star->live).r_inner, 10.0f);
}

TEST(LiveShape, OpenShapesAndPathsTakeNoFill) {
  const ShapeToolOptions options;
  DrawingDefaults defaults;
  defaults.stroke_width = 3;
  auto kinds = [](const Appearance& a) {
    std::vector<AppearanceRowKind> out;
    for (const AppearanceItem& r : a.rows) out.push_back(r.kind);
    return out;
  };
  const std::vector<AppearanceRowKind> both{AppearanceRowKind::Fill, AppearanceRowKind::Stroke};
  const std::vector<AppearanceRowKind> stroke{AppearanceRowKind::Stroke};
  EXPECT_EQ(kinds(build_live_shape_object(kGraphicLine, {0, 0}, {9, 9}, 1, options, defaults)->appearance), stroke);
  EXPECT_EQ(kinds(build_live_shape_object(kGraphicSpiral, {0, 0}, {9, 9}, 1, options, defaults)->appearance), stroke);
  EXPECT_EQ(kinds(build_live_shape_object(kGraphicStar, {0, 0}, {9, 9}, 1, options, defaults)->appearance), both);
  SubPath open;
  open.anchors = {Anchor{{0, 0}, {0, 0}, {0, 0}}, Anchor{{5, 5}, {5, 5}, {5, 5}}};
  EXPECT_EQ(kinds(build_path_object(3, open, defaults).appearance), stroke);
  open.closed = true;
  const VectorObject closed = build_path_object(3, open, defaults);
  EXPECT_EQ(kinds(closed.appearance), both);
  EXPECT_EQ(closed.appearance.rows[1].width, 3.0f);
  EXPECT_EQ(closed.name, "Path 3");
  // Unpainted fill or stroke: the rows stay, drawing nothing, ready to be painted.
  defaults.stroke = NoPaint{};
  defaults.fill = NoPaint{};
  const VectorObject unpainted = build_path_object(3, open, defaults);
  ASSERT_EQ(kinds(unpainted.appearance), both);
  EXPECT_FALSE(unpainted.appearance.rows[0].visible);
  EXPECT_TRUE(std::holds_alternative<NoPaint>(unpainted.appearance.rows[0].paint));
  EXPECT_TRUE(std::holds_alternative<NoPaint>(unpainted.appearance.rows[1].paint));
}

// A stored appearance reaches new objects whole: its first fill and first stroke take the
// swatches' paints, a second stroke, the opacity and the blend come through, a hidden first
// fill stays a hidden row, and an open stroke keeps no fill row.
TEST(DrawingDefaults, AStoredAppearanceKeepsItsFurtherRows) {
  const auto row = [](AppearanceRowKind kind, std::uint8_t grey, float width, bool visible) {
    AppearanceItem r;
    r.kind = kind;
    r.paint = SolidPaint{{grey, grey, grey, 255}, std::nullopt, 1.0f};
    r.width = width;
    r.visible = visible;
    return r;
  };
  const auto rgba = [](const VectorPaint& p) {
    const auto* solid = std::get_if<SolidPaint>(&p);
    return solid ? solid->rgba : std::array<std::uint8_t, 4>{};
  };
  DrawingDefaults d;
  d.fill = SolidPaint{{0, 0, 255, 255}, std::nullopt, 1.0f};
  d.stroke = SolidPaint{{255, 0, 0, 255}, std::nullopt, 1.0f};
  d.stroke_width = 3.0f;
  d.stored = Appearance{{row(AppearanceRowKind::Fill, 9, 1, true), row(AppearanceRowKind::Stroke, 1, 8, true),
                         row(AppearanceRowKind::Stroke, 200, 12, true)},
                        0.5f,
                        BlendMode::Multiply};
  const Appearance closed = drawing_appearance(d, DropFills::No);
  ASSERT_EQ(closed.rows.size(), 3u);
  EXPECT_EQ(rgba(closed.rows[0].paint), rgba(d.fill));
  EXPECT_EQ(rgba(closed.rows[1].paint), rgba(d.stroke));
  EXPECT_EQ(closed.rows[1].width, 3.0f);
  EXPECT_EQ(closed.rows[2].width, 12.0f) << "the second stroke comes through as stored";
  EXPECT_EQ(closed.opacity, 0.5f);
  EXPECT_EQ(closed.blend, BlendMode::Multiply);

  const Appearance open = drawing_appearance(d, DropFills::Yes);
  ASSERT_EQ(open.rows.size(), 2u);
  EXPECT_EQ(open.rows[0].kind, AppearanceRowKind::Stroke);

  d.fill = NoPaint{};
  const Appearance unfilled = drawing_appearance(d, DropFills::No);
  ASSERT_EQ(unfilled.rows.size(), 3u);
  EXPECT_FALSE(unfilled.rows[0].visible);
  EXPECT_TRUE(std::holds_alternative<NoPaint>(unfilled.rows[0].paint));

  // Fills only, with a visible stroke in the swatches: an open stroke gets just that stroke.
  d.stored = Appearance{{row(AppearanceRowKind::Fill, 9, 1, true)}, 1.0f, BlendMode::Normal};
  const Appearance only_stroke = drawing_appearance(d, DropFills::Yes);
  ASSERT_EQ(only_stroke.rows.size(), 1u);
  EXPECT_EQ(rgba(only_stroke.rows[0].paint), rgba(d.stroke));
}

TEST(ObjectNames, TheSmallestNumberNoVisibleObjectUses) {
  auto named = [](std::uint64_t id, std::string name, bool hidden = false) {
    VectorObject o;
    o.id = id;
    o.name = std::move(name);
    o.hidden = hidden;
    return make_vector_node(std::move(o));
  };
  VectorGroup g;
  g.id = 10;
  g.children = {named(3, "Ellipse 3")};
  const std::vector<VectorNodeList> lists{{named(1, "Ellipse 1"), named(2, "Ellipse  +2"), named(4, "Ellipse x"),
                                           named(5, "Ellipse")},
                                          {make_vector_node(std::move(g))}};
  EXPECT_EQ(unique_object_name("Ellipse", lists), "Ellipse 4");
  EXPECT_EQ(unique_object_name("Star", lists), "Star 1");

  // Each row: the names on the layer, and the name a new Path gets.
  struct Case {
    std::vector<std::string> names;
    const char* expected;
  };
  const Case cases[] = {
      {{"Path", "Path 1", "Path  3"}, "Path 2"},
      {{"Path1"}, "Path 2"},
      {{"Path x1", "Path -1", "Path 4294967296", "Path 1.0"}, "Path 1"},
      {{"Path 1", "Path +2"}, "Path 3"},
  };
  for (const Case& c : cases) {
    VectorNodeList list;
    for (const std::string& name : c.names) list.push_back(named(list.size() + 1, name));
    EXPECT_EQ(unique_object_name("Path", std::vector<VectorNodeList>{list}), c.expected) << c.names.front();
  }

  // A hidden object, or one under a hidden group, leaves its number free.
  VectorGroup hidden_group;
  hidden_group.id = 20;
  hidden_group.hidden = true;
  hidden_group.children = {named(22, "Path 2")};
  const std::vector<VectorNodeList> with_hidden{
      {named(21, "Path 1", true), make_vector_node(std::move(hidden_group)), named(23, "Path 3")}};
  EXPECT_EQ(unique_object_name("Path", with_hidden), "Path 1");
}

TEST(DuplicateTopNodes, CopiesTakeFreshIdsAtEveryDepthOrAreRefusedWhole) {
  auto object = [](std::uint64_t id) {
    VectorObject o;
    o.id = id;
    o.name = fmt::format("Path {}", id);
    return make_vector_node(std::move(o));
  };
  VectorGroup g;
  g.id = 2;
  g.name = "Leaves copy";
  g.children = {object(3), object(4)};
  const VectorNodeList nodes{object(1), make_vector_node(std::move(g)), object(5)};

  std::uint64_t counter = 10;
  const auto copies = duplicate_top_nodes(nodes, {2, 5}, counter);
  ASSERT_TRUE(copies.has_value());
  ASSERT_EQ(copies->size(), 2u);
  const VectorGroup* group = (*copies)[0]->group();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->id, 10u);
  ASSERT_EQ(group->children.size(), 2u);
  EXPECT_EQ(group->children[0]->id(), 11u);
  EXPECT_EQ(group->children[1]->id(), 12u);
  EXPECT_EQ((*copies)[1]->id(), 13u);
  // The copied nodes take copy names; what they hold keeps its own.
  EXPECT_EQ((*copies)[1]->object()->name, "Path 5 copy");
  EXPECT_EQ(group->name, "Leaves copy 2");
  EXPECT_EQ(group->children[0]->object()->name, "Path 3");
  EXPECT_EQ(counter, 14u);
  // The originals are not touched.
  EXPECT_EQ(nodes[1]->group()->children[0]->id(), 3u);

  // Four nodes need four ids: three left is a refusal that spends none.
  counter = kLastVectorId - 2;
  const auto refused = duplicate_top_nodes(nodes, {2, 5}, counter);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kNoUnusedObjectIds);
  EXPECT_EQ(counter, kLastVectorId - 2);
  counter = kLastVectorId - 3;
  EXPECT_TRUE(duplicate_top_nodes(nodes, {2, 5}, counter).has_value());
}

}  // namespace
}  // namespace quoril
