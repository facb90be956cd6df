// The advanced-object commands on small trees: what Make leaves in place of its operands, what
// Release and Expand give back, the checks before any change and the document's limits.
#include <gtest/gtest.h>

#include "vector/commands/advanced_commands.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

constexpr std::uint64_t kAdvancedLayer = 7;

VectorObject advanced_square(std::uint64_t id, float x0, std::array<std::uint8_t, 4> colour) {
  VectorObject o = test::filled_rectangle(id, x0, 10, x0 + 40, 50, colour);
  o.name = "Square";
  return o;
}

std::vector<SceneSnapshot> one_layer(VectorNodeList nodes) { return {{std::move(nodes), kAdvancedLayer}}; }

const VectorObject& only_object(const AdvancedOutcome& out, std::size_t i = 0) {
  return *out.changes.at(0).after.at(i)->object();
}

const AdvancedLive& live_of(const VectorObject& o) { return *std::get<AdvancedBox>(*o.live); }

// A blend of a half-opaque red square (id 1, moved 100 right) into a blue one (id 2).
VectorNodeList blend_operands() {
  VectorObject start = advanced_square(1, 0, {255, 0, 0, 255});
  start.appearance.opacity = 0.5f;
  start.transform = {1, 0, 0, 1, 100, 0};
  return {make_vector_node(start), make_vector_node(advanced_square(2, 300, {0, 0, 255, 255}))};
}

TEST(AdvancedCommands, MakeRefusesWhatCannotBecomeAnAdvancedObject) {
  VectorObject text = advanced_square(3, 0, {0, 0, 0, 255});
  text.live = LiveText{};
  VectorObject clone = advanced_square(4, 0, {0, 0, 0, 255});
  clone.live = LiveClone{1};
  VectorObject line = advanced_square(5, 0, {0, 0, 0, 255});
  line.subpaths[0] = SubPath{{{{0, 20}, {0, 20}, {0, 20}}, {{50, 20}, {50, 20}, {50, 20}}}, false};
  VectorObject flat = advanced_square(6, 0, {255, 0, 0, 255});
  flat.transform = {0, 0, 0, 0, 0, 0};
  VectorObject two_fills = advanced_square(8, 0, {255, 0, 0, 255});
  two_fills.appearance.rows.push_back(two_fills.appearance.rows[0]);
  VectorGroup group;
  group.id = 9;
  group.children = {make_vector_node(advanced_square(10, 0, {0, 0, 0, 255}))};
  // Operands are taken in stacking order: the flat square comes first, as a blend's start.
  const std::vector<SceneSnapshot> layers = one_layer(
      {make_vector_node(flat), make_vector_node(advanced_square(1, 0, {255, 0, 0, 255})),
       make_vector_node(advanced_square(2, 60, {0, 255, 0, 255})), make_vector_node(text), make_vector_node(clone),
       make_vector_node(line), make_vector_node(two_fills), make_vector_node(group)});
  struct Case {
    AdvancedKind kind;
    std::set<std::uint64_t> ids;
    std::string reason;
  };
  const Case cases[] = {
      {AdvancedKind::Blend, {1}, "Select exactly 2 unlocked path object(s). Enter groups to select their contents."},
      {AdvancedKind::Blend, {1, 2, 5}, "Select exactly 2 unlocked path object(s). Enter groups to select their contents."},
      {AdvancedKind::Mesh, {1, 2}, "Select exactly 1 unlocked path object(s). Enter groups to select their contents."},
      {AdvancedKind::Envelope, {3}, kAdvancedNotPath},
      {AdvancedKind::Envelope, {9}, kAdvancedNotPath},
      {AdvancedKind::Envelope, {5}, "The source needs nonzero width and height."},
      {AdvancedKind::Blend, {6, 2}, kAdvancedSingularStart},
      {AdvancedKind::Mesh, {8}, kAdvancedMeshFills},
      // Object 4 is a linked clone of object 1.
      {AdvancedKind::Perspective, {1}, kAdvancedSourceCloned},
  };
  for (const Case& c : cases) {
    auto out = make_advanced_object(layers, {}, c.ids, c.kind);
    ASSERT_FALSE(out) << c.reason;
    EXPECT_EQ(out.error(), c.reason);
  }
  // An advanced object is no source either.
  auto made = make_advanced_object(layers, {}, {2}, AdvancedKind::LiveEffects);
  ASSERT_TRUE(made) << made.error();
  auto again = make_advanced_object(one_layer(made->changes[0].after), {}, {2}, AdvancedKind::Envelope);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kAdvancedNotPath);
}

TEST(AdvancedCommands, MakeBlendReplacesTheStartAndReleaseBringsBothBack) {
  auto made = make_advanced_object(one_layer(blend_operands()), {}, {1, 2}, AdvancedKind::Blend);
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ(made->changes.size(), 1u);
  ASSERT_EQ(made->changes[0].after.size(), 1u) << "the end object is gone";
  const VectorObject& blend = only_object(*made);
  EXPECT_EQ(blend.id, 1u);
  EXPECT_EQ(blend.name, "Blend");
  EXPECT_EQ(blend.appearance.opacity, 1.0f);
  EXPECT_EQ(made->selected, (std::vector<std::uint64_t>{1}));
  const auto& parameters = std::get<AdvBlend>(live_of(blend).parameters);
  EXPECT_EQ(parameters.steps, 12);
  EXPECT_EQ(parameters.start_opacity, 0.5f);
  // The end square, 300 right in the layer, lies 200 right in the start's own space.
  EXPECT_EQ(parameters.end.at(0).anchors.at(0).pos, (Vec2f{200, 10}));
  EXPECT_FALSE(live_of(blend).pieces.empty());

  auto released = finish_advanced_objects(one_layer(made->changes[0].after), {}, {1}, false, 50);
  ASSERT_TRUE(released) << released.error();
  ASSERT_EQ(released->changes[0].after.size(), 2u);
  const VectorObject& start = only_object(*released, 0);
  const VectorObject& end = only_object(*released, 1);
  EXPECT_EQ(start.id, 1u);
  EXPECT_EQ(end.id, 50u);
  EXPECT_EQ(released->next_object_id, 51u);
  EXPECT_EQ(released->selected, (std::vector<std::uint64_t>{1, 50}));
  for (const VectorObject* o : {&start, &end}) {
    EXPECT_EQ(o->name, "Released source");
    EXPECT_FALSE(o->live);
  }
  EXPECT_EQ(start.appearance.opacity, 0.5f);
  EXPECT_EQ(start.subpaths, blend_operands()[0]->object()->subpaths);
  EXPECT_EQ(apply_transform(end.transform, end.subpaths.at(0).anchors.at(0).pos), (VectorPoint{300, 10}));
  ASSERT_EQ(end.appearance.rows.size(), 1u) << "the end had a fill and no stroke";
  EXPECT_EQ(std::get<SolidPaint>(end.appearance.rows[0].paint).rgba, (Rgba8Bytes{0, 0, 255, 255}));
}

TEST(AdvancedCommands, ExpandGivesPathsAGroupOfPiecesOrARefusal) {
  // A blend's steps are pieces: they become a group that keeps the blend's id and place.
  auto blend = make_advanced_object(one_layer(blend_operands()), {}, {1, 2}, AdvancedKind::Blend);
  ASSERT_TRUE(blend) << blend.error();
  auto expanded = finish_advanced_objects(one_layer(blend->changes[0].after), {}, {1}, true, 50);
  ASSERT_TRUE(expanded) << expanded.error();
  const VectorGroup* group = expanded->changes[0].after.at(0)->group();
  ASSERT_TRUE(group);
  EXPECT_EQ(group->id, 1u);
  EXPECT_EQ(group->name, "Expanded artwork");
  EXPECT_EQ(group->transform, (VectorTransform{1, 0, 0, 1, 100, 0}));
  ASSERT_EQ(group->children.size(), live_of(only_object(*blend)).pieces.size());
  EXPECT_EQ(group->children[0]->id(), 50u);
  EXPECT_EQ(group->children[0]->object()->name, "Expanded path");
  EXPECT_EQ(expanded->next_object_id, 50u + group->children.size());

  // As the mask of a clipping group it may not split.
  VectorGroup clip;
  clip.id = 20;
  clip.clip = true;
  clip.children = {make_vector_node(advanced_square(21, 0, {0, 0, 0, 255})), blend->changes[0].after[0]};
  auto mask = finish_advanced_objects(one_layer({make_vector_node(clip)}), {}, {1}, true, 50);
  ASSERT_FALSE(mask);
  EXPECT_EQ(mask.error(), kAdvancedExpandMask);

  // A perspective's output is one outline: a plain path in its place.
  auto perspective = make_advanced_object(one_layer({make_vector_node(advanced_square(3, 0, {0, 0, 0, 255}))}), {}, {3},
                                          AdvancedKind::Perspective);
  ASSERT_TRUE(perspective) << perspective.error();
  auto flat = finish_advanced_objects(one_layer(perspective->changes[0].after), {}, {3}, true, 50);
  ASSERT_TRUE(flat) << flat.error();
  EXPECT_EQ(only_object(*flat).name, "Expanded path");
  EXPECT_FALSE(only_object(*flat).live);
  EXPECT_EQ(only_object(*flat).subpaths, live_of(only_object(*perspective)).output);
}

TEST(AdvancedCommands, AMeshTakesItsFillColourAndOnlyReleases) {
  VectorObject shaded = advanced_square(1, 0, {10, 20, 30, 255});
  auto mesh = make_advanced_object(one_layer({make_vector_node(shaded)}), {}, {1}, AdvancedKind::Mesh);
  ASSERT_TRUE(mesh) << mesh.error();
  const auto& grid = std::get<AdvMesh>(live_of(only_object(*mesh)).parameters);
  ASSERT_EQ(grid.points.size(), 9u);
  EXPECT_EQ(grid.points[4].position, (Vec2f{20, 30})) << "the middle node sits in the middle of the bounds";
  for (const MeshPoint& p : grid.points) EXPECT_EQ(p.color, (Rgba8Bytes{10, 20, 30, 255}));
  EXPECT_EQ(only_object(*mesh).name, "Mesh Gradient");

  // A mesh paints its own node colours: a gradient fill is not taken over.
  VectorObject gradient = shaded;
  gradient.appearance.rows[0].paint = GradientPaint{};
  auto refused = make_advanced_object(one_layer({make_vector_node(gradient)}), {}, {1}, AdvancedKind::Mesh);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Use mesh node colors instead of replacing a mesh fill with another paint type.");

  const std::vector<SceneSnapshot> layers = one_layer(mesh->changes[0].after);
  auto expand = finish_advanced_objects(layers, {}, {1}, true, 50);
  ASSERT_FALSE(expand);
  EXPECT_EQ(expand.error(), kAdvancedMeshExpand);
  auto release = finish_advanced_objects(layers, {}, {1}, false, 50);
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(only_object(*release).subpaths, shaded.subpaths);
  EXPECT_EQ(release->next_object_id, 50u) << "a mesh gives back one object";
}

TEST(AdvancedCommands, FinishRefusesPlainObjectsGroupsAndSourcesOfClones) {
  VectorGroup group;
  group.id = 9;
  group.children = {make_vector_node(advanced_square(10, 0, {0, 0, 0, 255}))};
  VectorObject clone = advanced_square(4, 0, {0, 0, 0, 255});
  clone.live = LiveClone{1};
  const std::vector<SceneSnapshot> layers =
      one_layer({make_vector_node(advanced_square(1, 0, {0, 0, 0, 255})), make_vector_node(group)});
  struct Case {
    std::set<std::uint64_t> ids;
    AdvancedSurroundings around;
    std::string reason;
  };
  const Case cases[] = {
      {{}, {}, kAdvancedSelectOne},
      {{1}, {}, kAdvancedNotAdvanced},
      {{9}, {}, kAdvancedGroupSelected},
      // The clone lies in another layer, out of the command's reach: it still depends on 1.
      {{1}, {{{make_vector_node(clone)}}}, kAdvancedDependentClones},
  };
  for (const Case& c : cases) {
    auto out = finish_advanced_objects(layers, c.around, c.ids, false, 50);
    ASSERT_FALSE(out) << c.reason;
    EXPECT_EQ(out.error(), c.reason);
  }
}

TEST(AdvancedCommands, TheDocumentHoldsAtMost4096AdvancedObjects) {
  auto made = make_advanced_object(one_layer({make_vector_node(advanced_square(1, 0, {0, 0, 0, 255}))}), {}, {1},
                                   AdvancedKind::Envelope);
  ASSERT_TRUE(made) << made.error();
  // Elsewhere in the document (another layer, a symbol, a removed layer) 4095 already exist.
  AdvancedSurroundings around;
  around.lists.push_back(VectorNodeList(4095, made->changes[0].after[0]));
  const std::vector<SceneSnapshot> layers = one_layer({make_vector_node(advanced_square(2, 0, {0, 0, 0, 255})),
                                                       make_vector_node(advanced_square(3, 60, {0, 0, 0, 255}))});
  EXPECT_TRUE(make_advanced_object(layers, around, {2}, AdvancedKind::Envelope)) << "the 4096th";
  around.lists[0].push_back(made->changes[0].after[0]);
  auto refused = make_advanced_object(layers, around, {2}, AdvancedKind::Envelope);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kAdvancedTooMany);
}

// An envelope made from a square, its parameters and generated outline then swapped for test
// sizes: the limits read only what the object holds.
VectorNodeRef advanced_sized(AdvParameters parameters, std::size_t output_anchors = 0) {
  static const VectorObject made = [] {
    auto out = make_advanced_object(one_layer({make_vector_node(advanced_square(1, 0, {0, 0, 0, 255}))}), {}, {1},
                                    AdvancedKind::Envelope);
    return only_object(*out);
  }();
  VectorObject o = made;
  AdvancedLive& live = *std::get<AdvancedBox>(*o.live);
  live.parameters = std::move(parameters);
  if (output_anchors > 0) live.output = {SubPath{std::vector<Anchor>(output_anchors), true}};
  return make_vector_node(std::move(o));
}

AdvEnvelope envelope_of(std::size_t points) { return AdvEnvelope{3, 3, std::vector<Vec2f>(points), {0, 0, 40, 40}}; }

TEST(AdvancedCommands, TheDocumentsAdvancedParametersStayWithinTheirBudget) {
  // Each object stores 8 bytes of id and its parameters: an envelope 30 + 8 per point, a mesh
  // 14 + 12 per point. 1024 envelopes of 4090 points, one of 1271 and a one-point mesh take
  // exactly 33,554,432 bytes.
  const VectorNodeList held(1024, advanced_sized(envelope_of(4090)));
  const auto document = [&](std::size_t last_points) {
    VectorNodeList after = held;
    after.push_back(advanced_sized(envelope_of(last_points)));
    after.push_back(advanced_sized(AdvMesh{1, 1, std::vector<MeshPoint>(1)}));
    return after;
  };
  // The layer the edit replaces counts once, as it will be.
  const std::vector<SceneSnapshot> layers = one_layer(held);
  EXPECT_EQ(check_advanced_limits(layers, {{held, kAdvancedLayer, document(1271)}}, {}), std::nullopt);
  EXPECT_EQ(check_advanced_limits(layers, {{held, kAdvancedLayer, document(1272)}}, {}),
            std::optional<std::string>(kAdvancedOverParameterBudget));
  // The same bytes split between the layer and a layer the undo history holds.
  AdvancedSurroundings around;
  around.lists.push_back(held);
  const VectorNodeList small = {advanced_sized(envelope_of(1272)), advanced_sized(AdvMesh{1, 1, {MeshPoint{}}})};
  EXPECT_EQ(check_advanced_limits(one_layer({}), {{{}, kAdvancedLayer, small}}, around),
            std::optional<std::string>(kAdvancedOverParameterBudget));
  EXPECT_TRUE(changes_add_advanced_output({{document(1271), kAdvancedLayer, document(1272)}}))
      << "a larger parameter list is checked too";
}

TEST(AdvancedCommands, TheDocumentsOutputBudgetAndNestingAreCheckedAcrossIt) {
  // 2000 objects whose outlines hold 1100 anchors each: 32 bytes an anchor passes 67,108,864.
  AdvancedSurroundings around;
  around.lists.push_back(VectorNodeList(2000, advanced_sized(envelope_of(9), 1100)));
  const std::vector<SceneSnapshot> layers = one_layer({make_vector_node(advanced_square(2, 0, {0, 0, 0, 255}))});
  EXPECT_EQ(check_advanced_limits(layers, {}, around), std::optional<std::string>(kAdvancedOverDocumentBudget));
  // An advanced-object command asks for another object to be released instead.
  auto refused = make_advanced_object(layers, around, {2}, AdvancedKind::Envelope);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kAdvancedOverOutputBudget);
  // An edit that only rebuilds the output of the objects it held adds none; a copy does.
  const VectorNodeList held = around.lists[0];
  VectorNodeList rebuilt = held;
  rebuilt[0] = advanced_sized(envelope_of(9), 1200);
  EXPECT_FALSE(changes_add_advanced_objects({{held, kAdvancedLayer, rebuilt}}));
  EXPECT_TRUE(changes_add_advanced_output({{held, kAdvancedLayer, rebuilt}}));
  rebuilt.push_back(rebuilt[0]);
  EXPECT_TRUE(changes_add_advanced_objects({{held, kAdvancedLayer, rebuilt}}));
  // A commit to a document already past the budget: one that rebuilds an advanced object at
  // its old size is refused all the same; one without advanced objects passes.
  struct Case {
    const char* what;
    VectorNodeList after;
    std::optional<std::string> refusal;
  };
  const VectorNodeList square = {advanced_sized(envelope_of(9))};
  const VectorNodeList same_size = {advanced_sized(envelope_of(9))};
  for (const Case& c : {Case{"rebuilt at its old size", same_size, std::string(kAdvancedOverDocumentBudget)},
                        Case{"no advanced object", {make_vector_node(test::filled_rectangle(3, 0, 0, 4, 4, {0, 0, 0, 255}))},
                             std::nullopt}}) {
    EXPECT_FALSE(changes_add_advanced_output({{square, kAdvancedLayer, c.after}})) << c.what;
    EXPECT_EQ(check_commit_advanced_limits(one_layer(square), {{square, kAdvancedLayer, c.after}}, around), c.refusal)
        << c.what;
  }
  EXPECT_EQ(check_commit_advanced_limits(one_layer(square), {{square, kAdvancedLayer, same_size}}, {}), std::nullopt)
      << "within the budget a rebuild passes";
  // The first limit reached in walk order is the one named: the output, here, before 4096
  // objects that follow in a symbol definition would pass the count.
  AdvancedSurroundings both = around;
  both.lists.push_back(VectorNodeList(4096, advanced_sized(envelope_of(9))));
  EXPECT_EQ(check_advanced_limits(layers, {}, both), std::optional<std::string>(kAdvancedOverDocumentBudget));
  std::swap(both.lists[0], both.lists[1]);
  EXPECT_EQ(check_advanced_limits(layers, {}, both), std::optional<std::string>(kAdvancedTooMany));

  // A tree nested past the limit is refused for that, before its objects are counted (here
  // they would also pass 4096).
  VectorNodeRef deep = advanced_sized(envelope_of(9));
  for (int level = 0; level < 130; ++level) {
    VectorGroup g;
    g.id = 100 + level;
    g.children = {deep};
    deep = make_vector_node(std::move(g));
  }
  AdvancedSurroundings full;
  full.lists.push_back(VectorNodeList(4096, advanced_sized(envelope_of(9))));
  const auto nested = check_advanced_limits(one_layer({}), {{{}, kAdvancedLayer, {deep}}}, full);
  ASSERT_TRUE(nested);
  EXPECT_NE(nested->find("nesting limit"), std::string::npos) << *nested;
}

TEST(AdvancedCommands, AnEditedAdvancedObjectGeneratesItsOutputAgain) {
  auto made = make_advanced_object(one_layer({make_vector_node(advanced_square(1, 0, {255, 0, 0, 255}))}), {}, {1},
                                   AdvancedKind::Mesh);
  ASSERT_TRUE(made) << made.error();
  const VectorNodeList before = made->changes[0].after;
  const auto points_of = [](const VectorNodeList& list) {
    return std::get<AdvMesh>(live_of(*list[0]->object()).parameters).points;
  };
  VectorNodeList untouched = before;
  ASSERT_TRUE(rebuild_advanced_outputs(before, untouched));
  EXPECT_EQ(untouched[0], before[0]) << "an object the edit did not reach keeps its very node";
  const auto with_fill = [&](VectorPaint paint, VectorNodeList& after) {
    VectorObject o = *before[0]->object();
    o.appearance.rows[0].paint = std::move(paint);
    after = {make_vector_node(std::move(o))};
    return rebuild_advanced_outputs(before, after);
  };
  // A new solid fill colours every point of the mesh.
  VectorNodeList green;
  ASSERT_TRUE(with_fill(SolidPaint{{0, 200, 0, 255}}, green));
  ASSERT_FALSE(points_of(green).empty());
  for (const MeshPoint& p : points_of(green)) EXPECT_EQ(p.color, (Rgba8Bytes{0, 200, 0, 255}));
  EXPECT_EQ(points_of(before)[0].color, (Rgba8Bytes{255, 0, 0, 255})) << "the committed node is not touched";
  // A mesh cannot take a gradient fill: the edit is refused with the mesh's reason.
  VectorNodeList gradient;
  const auto refused = with_fill(GradientPaint{}, gradient);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Use mesh node colors instead of replacing a mesh fill with another paint type.");
}

TEST(AdvancedCommands, UpdateTakesParametersOfTheSameKindOnly) {
  auto blend = make_advanced_object(one_layer(blend_operands()), {}, {1, 2}, AdvancedKind::Blend);
  ASSERT_TRUE(blend) << blend.error();
  const std::vector<SceneSnapshot> layers = one_layer(blend->changes[0].after);
  auto mesh = update_advanced_object(layers, {}, {1}, AdvMesh{});
  ASSERT_TRUE(mesh);
  EXPECT_FALSE(*mesh) << "another kind changes nothing and says nothing";
  AdvBlend fewer = std::get<AdvBlend>(live_of(only_object(*blend)).parameters);
  fewer.steps = 2;
  auto updated = update_advanced_object(layers, {}, {1}, fewer);
  ASSERT_TRUE(updated && *updated);
  const VectorObject& o = only_object(**updated);
  EXPECT_EQ(o.id, 1u);
  EXPECT_EQ(std::get<AdvBlend>(live_of(o).parameters).steps, 2);
  EXPECT_LT(live_of(o).pieces.size(), live_of(only_object(*blend)).pieces.size());
  fewer.steps = 1000;
  auto refused = update_advanced_object(layers, {}, {1}, fewer);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Blend steps must be 0 to 256; bias must be 0.1 to 10.");
}

}  // namespace
}  // namespace quoril
