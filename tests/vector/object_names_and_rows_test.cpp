/*
 * Pins how copies of an object are named and how a tree of vector nodes is flattened into rows for
 * a layer list. The naming test is a plain table of names in and out. The row tests build small
 * trees with the two helpers, have object_layer_rows fill an empty vector and compare the fields
 * of the rows. Node lists run bottom first while rows run topmost first, so expected orders are
 * the reverse of how the trees are written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vector/copy_names.h"
#include "vector/object_layer_rows.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

TEST(CopyNames, ACopyNumberCountsUpInsteadOfStacking) {
  struct Case {
    std::string name, want;
  };
  // A number counts only when it is the whole tail after "copy" and fits an unsigned 64-bit
  // integer: "007" reads as 7 and gives 8, while "3x" and "-5" are ordinary text and get a new "
  // copy". The largest value, 18446744073709551615, stays put instead of wrapping to 0; one more
  // no longer parses, so it is treated as text too.
  const std::vector<Case> cases{
      {"", "copy"},
      {"   ", "copy"},
      {"\t\u3000", "copy"},  // any white space, the ideographic space included
      {"Star", "Star copy"},
      {"Star copy", "Star copy 2"},
      {"Star copy 3", "Star copy 4"},
      {"Star copy 007", "Star copy 8"},
      {"Star copy +5", "Star copy 6"},
      {"Star copy -5", "Star copy -5 copy"},
      {"Star copy +", "Star copy + copy"},
      {"Star copy 3x", "Star copy 3x copy"},
      {"Star copy 3 4", "Star copy 3 4 copy"},
      {"A copy 2 copy 3", "A copy 2 copy 4"},
      {"Star copy 3  \u00a0", "Star copy 4"},
      {"  Star", "  Star copy"},  // leading white space stays
      {"copy", "copy copy"},
      {"Star copy 18446744073709551614", "Star copy 18446744073709551615"},
      {"Star copy 18446744073709551615", "Star copy 18446744073709551615"},
      {"Star copy 18446744073709551616", "Star copy 18446744073709551616 copy"},
      {"Stern \xc3\xa9", "Stern \xc3\xa9 copy"},
      {"broken \xe3\x80", "broken \xe3\x80 copy"},  // a cut-off sequence is kept as it is
  };
  for (const Case& c : cases) EXPECT_EQ(next_copy_name(c.name), c.want) << '"' << c.name << '"';
}

VectorNodeRef object(std::uint64_t id, std::string name) {
  VectorObject o = test::filled_rectangle(id, 0, 0, 10, 10, {0, 0, 0, 255});
  o.name = std::move(name);
  return make_vector_node(std::move(o));
}

VectorNodeRef group(std::uint64_t id, std::string name, VectorNodeList children) {
  VectorGroup g;
  g.id = id;
  g.name = std::move(name);
  g.children = std::move(children);
  return make_vector_node(std::move(g));
}

// The rows run topmost first with each group followed by its contents; every node gets one,
// hidden and locked ones included, and each row reads its own flags and selection.
TEST(ObjectLayerRows, TopmostFirstEveryNodeWithItsOwnFlags) {
  VectorNodeRef hidden = object(3, "C");
  // The flag is set before the node goes into the group, so the group's child list takes the node
  // that carries it.
  make_node_editable(hidden).object()->hidden = true;
  VectorNodeRef locked = group(4, "G", {object(2, "B"), hidden});
  make_node_editable(locked).group()->locked = true;
  const VectorNodeList layer{object(1, "A"), locked};

  std::vector<ObjectLayerRow> rows;
  object_layer_rows(layer, 0, 77, {4, 1}, {}, {}, rows);
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::uint64_t> ids{rows[0].node_id, rows[1].node_id, rows[2].node_id, rows[3].node_id};
  // The layer is [1, group 4 [2, 3]] bottom first, so from the top it reads 4, its children 3 and
  // 2, then 1.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{4, 3, 2, 1}));
  EXPECT_EQ(rows[0].depth, 0u);
  EXPECT_EQ(rows[1].depth, 1u);
  EXPECT_EQ(rows[3].depth, 0u);
  EXPECT_EQ(rows[0].kind, "Group");
  EXPECT_TRUE(rows[0].group && rows[0].locked && rows[0].selected);
  EXPECT_TRUE(rows[1].hidden);
  EXPECT_FALSE(rows[1].locked) << "inside a locked group, its own flag";
  EXPECT_FALSE(rows[1].selected) << "a selected group does not select its rows";
  EXPECT_TRUE(rows[3].selected);
  EXPECT_EQ(rows[3].layer_id, 77u);
  EXPECT_EQ(rows[2].name, "B");
}

TEST(ObjectLayerRows, KindsCloneSourcesAndSymbolNames) {
  VectorObject compound = test::filled_rectangle(2, 0, 0, 10, 10, {0, 0, 0, 255});
  // The three copies are made before the assignment replaces the vector, so reading subpaths[0] on
  // the right is fine.
  compound.subpaths = {compound.subpaths[0], compound.subpaths[0], compound.subpaths[0]};
  VectorObject clone = test::filled_rectangle(3, 0, 0, 10, 10, {0, 0, 0, 255});
  clone.live = LiveClone{1};
  VectorObject orphan = clone;
  orphan.id = 4;
  // Id 99 has no entry in the source names passed below, which is what makes this clone an orphan.
  orphan.live = LiveClone{99};
  VectorObject text = test::filled_rectangle(5, 0, 0, 10, 10, {0, 0, 0, 255});
  text.live = LiveText{};
  VectorObject shape = test::filled_rectangle(6, 0, 0, 10, 10, {0, 0, 0, 255});
  shape.live = LiveRect{};
  VectorObject offset = shape;
  offset.id = 7;
  offset.live = LiveOffset{};
  VectorObject mesh = shape;
  mesh.id = 8;
  mesh.live = AdvancedBox(AdvancedLive{std::nullopt, {}, {}, AdvMesh{}});
  VectorNodeRef placed = group(9, "Star", {});
  // Symbol 50 has a name in the map passed below and 51 has none; both rows still count as groups.
  make_node_editable(placed).group()->symbol = 50;
  VectorNodeRef missing = group(10, "Gone", {});
  make_node_editable(missing).group()->symbol = 51;
  const VectorNodeList layer{object(1, "Source"), make_vector_node(compound), make_vector_node(clone),
                             make_vector_node(orphan), make_vector_node(text), make_vector_node(shape),
                             make_vector_node(offset), make_vector_node(mesh), placed, missing};

  std::vector<ObjectLayerRow> rows;
  object_layer_rows(layer, 0, 1, {}, {{1, "Source"}}, {{50, "Star symbol"}}, rows);
  ASSERT_EQ(rows.size(), layer.size());
  std::vector<std::string> kinds;
  // Walking the rows backwards restores the order of the layer list. This works because both
  // groups here are empty and add no child rows.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) kinds.push_back(it->kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"Path", "Compound", "Clone", "Clone", "Text", "Shape", "Offset",
                                             "Mesh Gradient", "Group", "Group"}));
  // An id without a row gives a default row, so the size check above must come first for the
  // EXPECT_FALSE lines to mean anything.
  const auto row = [&rows](std::uint64_t id) {
    for (const ObjectLayerRow& r : rows)
      if (r.node_id == id) return r;
    return ObjectLayerRow{};
  };
  EXPECT_EQ(row(3).clone_source, "Source");
  EXPECT_EQ(row(4).clone_source, "a deleted object");
  // The flag is separate from the text, so a living source that happens to be named "a deleted
  // object" can be told apart.
  EXPECT_TRUE(row(4).clone_source_deleted);
  EXPECT_FALSE(row(3).clone_source_deleted);
  EXPECT_FALSE(row(1).clone_source);
  EXPECT_EQ(row(9).symbol_name, "Star symbol");
  EXPECT_FALSE(row(10).symbol_name) << "a missing definition shows no name";
}

}  // namespace
}  // namespace quoril
