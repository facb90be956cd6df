// Saving an appearance as a style file and giving it to objects; Create and Redefine Symbol
// over the layers' trees.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quoril
