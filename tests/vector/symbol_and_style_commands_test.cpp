// Saving an appearance as a style file and giving it to objects; Create and Redefine Symbol
// over the layers' trees.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "vector/appearance_styles.h"
#include "vector/symbol_commands.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

VectorNodeRef style_rect(std::uint64_t id, std::uint8_t shade = 9) {
  return make_vector_node(test::filled_rectangle(id, 0, 0, 10, 10, {shade, shade, shade, 255}));
}

Appearance patterned_look(std::uint64_t symbol, std::uint64_t gradient) {
  Appearance a;
  AppearanceItem fill;
  PatternPaint pattern;
  pattern.symbol = symbol;
  pattern.size = {8, 8};
  fill.paint = pattern;
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  GradientPaint g;
  g.link = gradient;
  stroke.paint = g;
  stroke.width = 3;
  a.rows = {fill, stroke};
  a.opacity = 0.5f;
  a.blend = BlendMode::Multiply;
  return a;
}

TEST(AppearanceStyles, ASavedStyleCarriesWhatItsRowsReachAndReadsBackAsTheSameLook) {
  std::vector<SharedRecord<SymbolDefinition>> symbols{
      std::make_shared<const SymbolDefinition>(SymbolDefinition{"Unused", {style_rect(40)}, 3}),
      std::make_shared<const SymbolDefinition>(SymbolDefinition{"Dots", {style_rect(41)}, 4})};
  SharedGradient shared;
  shared.id = 6;
  std::vector<SharedRecord<SharedGradient>> gradients{std::make_shared<const SharedGradient>(shared)};

  auto file = build_appearance_style(patterned_look(4, 6), 77, symbols, gradients);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->version, 1u);
  ASSERT_EQ(file->symbols.size(), 1u) << "only the symbol a row paints with";
  EXPECT_EQ(file->symbols[0].id, 4u);
  EXPECT_EQ(file->gradients.size(), 1u);
  auto text = encode_appearance_style(*file);
  ASSERT_TRUE(text) << text.error();
  auto back = load_style_file(*text);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->artwork.size(), 1u);
  const VectorObject* style = back->artwork[0]->object();
  ASSERT_TRUE(style);
  EXPECT_EQ(style->name, "Style");
  EXPECT_TRUE(style->subpaths.empty());
  EXPECT_EQ(style->appearance.opacity, 0.5f);
  EXPECT_EQ(style->appearance.blend, BlendMode::Multiply);
  ASSERT_EQ(style->appearance.rows.size(), 2u);
  EXPECT_EQ(std::get<PatternPaint>(style->appearance.rows[0].paint).symbol, back->symbols[0].id);

  // A pattern whose symbol the document no longer holds is refused before anything is written.
  auto missing = build_appearance_style(patterned_look(9, 6), 77, symbols, gradients);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Symbol 9 is missing; the clipboard was not changed");
}

// A radial gradient's focal circle comes back with the style, and so does a focal point kept
// outside the circle; a style without either is written as before, with no key for them.
TEST(AppearanceStyles, ARadialGradientsFocalCircleTravelsWithTheStyle) {
  Appearance look;
  AppearanceItem fill;
  GradientPaint g;
  g.kind = GradientPaintKind::Radial;
  g.ramp.stops = {{0, {255, 0, 0}, 255, false}, {1, {0, 0, 255}, 255, false}};
  g.focal = {1.5f, 0};
  g.focal_radius = 0.4f;
  g.cone = true;
  fill.paint = g;
  look.rows = {fill};
  auto file = build_appearance_style(look, 5, {}, {});
  ASSERT_TRUE(file) << file.error();
  auto text = encode_appearance_style(*file);
  ASSERT_TRUE(text) << text.error();
  auto back = load_style_file(*text);
  ASSERT_TRUE(back) << back.error();
  const VectorObject* style = back->artwork.at(0)->object();
  ASSERT_TRUE(style);
  const auto* radial = std::get_if<GradientPaint>(&style->appearance.rows.at(0).paint);
  ASSERT_TRUE(radial);
  EXPECT_EQ(radial->focal_radius, 0.4f);
  EXPECT_EQ(radial->focal, (std::array<float, 2>{1.5f, 0}));
  EXPECT_TRUE(radial->cone);

  std::get<GradientPaint>(look.rows[0].paint).focal_radius = 0;
  std::get<GradientPaint>(look.rows[0].paint).cone = false;
  auto plain = encode_appearance_style(*build_appearance_style(look, 5, {}, {}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->find("focal_radii"), std::string::npos);
}

TEST(AppearanceStyles, APatternSymbolHoldingAnAdvancedObjectIsRefusedRatherThanSavedWithoutIt) {
  VectorObject mesh = test::filled_rectangle(42, 0, 0, 10, 10, {1, 2, 3, 255});
  mesh.live = LiveData(AdvancedBox(AdvancedLive{std::nullopt, {}, {}, AdvMesh{}}));
  VectorGroup holder;
  holder.id = 43;
  holder.children = {make_vector_node(std::move(mesh))};
  std::vector<SharedRecord<SymbolDefinition>> symbols{
      std::make_shared<const SymbolDefinition>(SymbolDefinition{"Meshes", {make_vector_node(std::move(holder))}, 4})};
  SharedGradient shared;
  shared.id = 6;
  std::vector<SharedRecord<SharedGradient>> gradients{std::make_shared<const SharedGradient>(shared)};
  auto file = build_appearance_style(patterned_look(4, 6), 77, symbols, gradients);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), kStyleAdvancedUnsupported);
}

TEST(AppearanceStyles, RestylingReachesSelectedObjectsAndGroupsButSkipsLockedAndHiddenBranches) {
  VectorGroup locked;
  locked.id = 10;
  locked.locked = true;
  locked.children = {style_rect(11)};
  VectorGroup open;
  open.id = 20;
  VectorGroup nested;
  nested.id = 21;
  nested.children = {style_rect(22)};
  VectorObject hidden = test::filled_rectangle(23, 0, 0, 1, 1, {});
  hidden.hidden = true;
  open.children = {make_vector_node(nested), make_vector_node(hidden)};
  const VectorNodeList before{make_vector_node(locked), make_vector_node(open), style_rect(30), style_rect(31)};
  const Appearance look = patterned_look(1, 1);

  VectorNodeList work = before;
  ASSERT_TRUE(restyle_nodes(work, {11, 20, 30}, look));
  const auto rows_of = [&](std::uint64_t id) { return find_leaf_object_by_id(work, id)->appearance.rows.size(); };
  EXPECT_EQ(rows_of(11), 1u) << "inside a locked group";
  EXPECT_EQ(rows_of(22), 2u) << "nested inside the selected group";
  EXPECT_EQ(rows_of(23), 1u) << "hidden";
  EXPECT_EQ(rows_of(30), 2u);
  EXPECT_EQ(rows_of(31), 1u) << "not selected";
  EXPECT_EQ(work[0], before[0]) << "unchanged branches stay shared";
  EXPECT_EQ(work[3], before[3]);
  EXPECT_EQ(before[2]->object()->appearance.rows.size(), 1u) << "the input tree is never changed";

  VectorNodeList untouched = before;
  EXPECT_FALSE(restyle_nodes(untouched, {11}, look));
}

std::vector<SceneSnapshot> one_layer(VectorNodeList nodes) { return {SceneSnapshot{std::move(nodes), 5}}; }

std::vector<std::uint64_t> ids_under(const VectorNodeList& nodes) {
  std::vector<std::uint64_t> ids;
  walk_vector_tree(nodes, [&](const VectorNode& n, std::span<const std::size_t>) {
    ids.push_back(n.id());
    return true;
  });
  return ids;
}

TEST(SymbolCommands, CreateKeepsTheSelectedObjectsAsTheInstanceAndCopiesThemForTheDefinition) {
  std::vector<SharedRecord<SymbolDefinition>> symbols{
      std::make_shared<const SymbolDefinition>(SymbolDefinition{"Symbol 1", {style_rect(90)}, 2})};
  auto update = create_symbol(one_layer({style_rect(1), style_rect(2), style_rect(3)}), 0, {1, 3}, symbols, 7, 50);
  ASSERT_TRUE(update) << update.error();
  ASSERT_EQ(update->changes.size(), 1u);
  const VectorNodeList& after = update->changes[0].after;
  const VectorGroup* instance = find_group_by_id(after, update->select_id);
  ASSERT_TRUE(instance);
  EXPECT_EQ(instance->symbol, 7u);
  EXPECT_EQ(instance->name, "Symbol 2") << "named by the count of definitions";
  EXPECT_EQ(ids_under(instance->children), (std::vector<std::uint64_t>{1, 3}));
  ASSERT_EQ(update->symbols.size(), 2u);
  const SymbolDefinition& made = update->symbols[1];
  EXPECT_EQ(made.id, 7u);
  const std::vector<std::uint64_t> copied = ids_under(made.roots);
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_TRUE(copied[0] > 50 && copied[1] > 50) << "fresh ids, after the group's";
  EXPECT_EQ(update->next_object_id, 53u);

  struct Refusal {
    std::uint64_t next_symbol_id;
    std::set<std::uint64_t> ids;
    const char* text;
  };
  const Refusal refusals[] = {
      {0, {1}, kNoSymbolCapacity},
      {2, {1}, kNoSymbolCapacity},  // the id is taken
      {~std::uint64_t{0}, {1}, kNoSymbolCapacity},
  };
  for (const Refusal& r : refusals) {
    auto refused = create_symbol(one_layer({style_rect(1)}), 0, r.ids, symbols, r.next_symbol_id, 50);
    ASSERT_FALSE(refused) << r.text;
    EXPECT_EQ(refused.error(), r.text);
  }
}

TEST(SymbolCommands, RedefineRewritesTheOtherInstancesAndRefusesASymbolInsideItself) {
  const auto instance = [](std::uint64_t id, std::uint64_t symbol, VectorNodeList children) {
    VectorGroup g;
    g.id = id;
    g.symbol = symbol;
    g.children = std::move(children);
    return make_vector_node(std::move(g));
  };
  std::vector<SharedRecord<SymbolDefinition>> symbols{
      std::make_shared<const SymbolDefinition>(SymbolDefinition{"Symbol 1", {style_rect(90)}, 4})};
  // The edited instance (10) now holds two objects; 20 on another layer still shows the old content.
  std::vector<SceneSnapshot> layers{{{instance(10, 4, {style_rect(11), style_rect(12)})}, 1},
                                    {{instance(20, 4, {style_rect(21)}), style_rect(30)}, 2}};
  auto update = redefine_symbol(layers, 10, symbols, 100);
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(update->select_id, 10u);
  ASSERT_EQ(update->changes.size(), 1u) << "the edited instance keeps its children";
  EXPECT_EQ(update->changes[0].layer_id, 2u);
  const VectorGroup* other = find_group_by_id(update->changes[0].after, 20);
  ASSERT_TRUE(other);
  const std::vector<std::uint64_t> other_ids = ids_under(other->children);
  ASSERT_EQ(other_ids.size(), 2u);
  EXPECT_GE(other_ids[0], 102u) << "a further copy after the definition's";
  EXPECT_EQ(ids_under(update->symbols[0].roots), (std::vector<std::uint64_t>{100, 101}));

  // An instance that holds an instance of its own symbol.
  std::vector<SceneSnapshot> nested{{{instance(10, 4, {instance(15, 4, {style_rect(16)})})}, 1}};
  auto refused = redefine_symbol(nested, 10, symbols, 100);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kSymbolContainsItself);

  // Another definition draws this symbol as a pattern.
  VectorObject patterned = test::filled_rectangle(95, 0, 0, 1, 1, {});
  patterned.appearance.rows[0].paint = PatternPaint{4};
  symbols.push_back(std::make_shared<const SymbolDefinition>(SymbolDefinition{"Symbol 2", {make_vector_node(patterned)}, 5}));
  refused = redefine_symbol(layers, 10, symbols, 100);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kSymbolUsedByAnother);

  refused = redefine_symbol(layers, 30, symbols, 100);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kSelectSymbolInstance);
}

// The copies between a definition and its instances: ids unique and within the walk's
// limits, a definition copy keeping ids (and only the clone links it can keep), an update
// copy renumbering and drawing on one allowance shared by every instance of a command.
TEST(SymbolCopies, DefinitionAndUpdateCopiesKeepTheirLimits) {
  VectorGroup shared_id;
  shared_id.id = 5;
  shared_id.children = {style_rect(5)};
  std::unordered_set<std::uint64_t> seen;
  EXPECT_EQ(check_unique_object_ids({make_vector_node(shared_id)}, seen).error(), kSymbolDuplicateIds)
      << "a group and an object share an id";

  VectorObject clone = test::filled_rectangle(2, 0, 0, 4, 4, {});
  clone.live = LiveClone{1};
  VectorObject orphan = clone;
  orphan.id = 3;
  orphan.live = LiveClone{77};
  const VectorNodeList content{style_rect(1), make_vector_node(clone), make_vector_node(orphan)};
  auto definition = prepare_symbol_definition_copy(content);
  ASSERT_TRUE(definition) << definition.error();
  EXPECT_EQ(ids_under(*definition), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_TRUE((*definition)[1]->object()->live) << "a clone copied with its source stays linked";
  EXPECT_FALSE((*definition)[2]->object()->live) << "a clone of an outside source becomes a path";
  EXPECT_EQ((*definition)[2]->object()->subpaths, orphan.subpaths);
  EXPECT_TRUE(content[2]->object()->live) << "the content itself is untouched";

  // Three instances of a 40,000-node content: the third runs past the shared 100,000.
  const VectorNodeList big = [] {
    VectorNodeList nodes;
    for (std::uint64_t id = 1; id <= 40'000; ++id) nodes.push_back(style_rect(id));
    return nodes;
  }();
  std::uint64_t counter = 1'000'000, allowance = kSymbolCopyBudget;
  ASSERT_TRUE(prepare_symbol_update_copy(big, counter, allowance));
  auto second = prepare_symbol_update_copy(big, counter, allowance);
  ASSERT_TRUE(second);
  EXPECT_EQ(allowance, 20'000u);
  EXPECT_EQ(counter, 1'080'000u);
  EXPECT_EQ((*second)[0]->id(), 1'040'000u);
  EXPECT_EQ(prepare_symbol_update_copy(big, counter, allowance).error(), kSymbolTooManyObjects);
  EXPECT_EQ(allowance, 20'000u);
  EXPECT_EQ(counter, 1'080'000u) << "a refusal spends nothing";

  // The node budget of one walk is exactly 100,000.
  VectorNodeList full;
  for (std::uint64_t id = 1; id <= kSymbolCopyBudget; ++id) full.push_back(style_rect(id));
  EXPECT_TRUE(prepare_symbol_definition_copy(full));
  full.push_back(style_rect(kSymbolCopyBudget + 1));
  EXPECT_EQ(prepare_symbol_definition_copy(full).error(), "Too many objects in the clipboard");

  std::uint64_t spent = std::numeric_limits<std::uint64_t>::max() - 1;
  allowance = kSymbolCopyBudget;
  EXPECT_EQ(prepare_symbol_update_copy(content, spent, allowance).error(), "The document has no unused object IDs");
  spent = 0;
  EXPECT_EQ(prepare_symbol_update_copy(content, spent, allowance).error(), "The document has no unused object IDs");
  EXPECT_EQ(prepare_symbol_definition_copy(test::nested_groups(65, true)).error(),
            "Object nesting exceeds the clipboard limit");
}

// A symbol reaches itself through its own instance, a pattern of itself, or another symbol
// that does either.
TEST(SymbolCopies, NoSymbolContainsItself) {
  VectorGroup instance;
  instance.id = 40;
  instance.symbol = 4;
  VectorObject patterned = test::filled_rectangle(41, 0, 0, 1, 1, {});
  patterned.appearance.rows[0].paint = PatternPaint{4};
  VectorGroup other;
  other.id = 42;
  other.symbol = 6;
  std::vector<SharedRecord<SymbolDefinition>> symbols{
      std::make_shared<const SymbolDefinition>(SymbolDefinition{"Inner", {make_vector_node(patterned)}, 6})};
  for (const VectorNodeRef& inside : {make_vector_node(instance), make_vector_node(patterned), make_vector_node(other)})
    EXPECT_EQ(check_symbol_not_self_containing({style_rect(1), inside}, symbols, 4).error(), kSymbolContainsItself);
  EXPECT_TRUE(check_symbol_not_self_containing({style_rect(1), make_vector_node(other)}, symbols, 5));
}

}  // namespace
}  // namespace quoril
