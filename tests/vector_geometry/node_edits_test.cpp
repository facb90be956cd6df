/*
 * Exercises edits on trees of shared nodes: removing and replacing by id, resolving a path of
 * group ids, cutting out the part to export, and setting the first fill or stroke row. Lists are
 * copied before an edit and compared afterwards, which shows that an edit builds new groups along
 * the changed branch and leaves the nodes held by other lists alone.
 */
#include "vector/geometry/node_edits.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

VectorNodeRef leaf(std::uint64_t id, bool hidden = false) {
  VectorObject o;
  o.id = id;
  o.hidden = hidden;
  return make_vector_node(std::move(o));
}
VectorNodeRef group(std::uint64_t id, VectorNodeList children, bool clip = false, bool locked = false) {
  VectorGroup g;
  g.id = id;
  g.children = std::move(children);
  g.clip = clip;
  g.locked = locked;
  // Each group shifts x by its own id, so a combined transform reveals which groups went into it.
  g.transform = {1, 0, 0, 1, float(id), 0};
  return make_vector_node(std::move(g));
}

// Lists one level only; nested levels are reached through group()->children.
std::vector<std::uint64_t> ids_of(const VectorNodeList& l) {
  std::vector<std::uint64_t> out;
  for (const auto& n : l) out.push_back(n->id());
  return out;
}

TEST(NodeEdits, RemoveAndReplace) {
  const VectorNodeRef untouched = group(10, {leaf(11)});
  VectorNodeList nodes = {group(1, {leaf(2), leaf(3)}), group(4, {group(5, {leaf(6), leaf(7)})}), untouched};
  const VectorNodeList before = nodes;
  // Id 1 is a whole group and takes 2 and 3 with it, 7 sits two groups deep, and 99 matches
  // nothing and is ignored. Group 4 therefore moves to index 0 and keeps group 5 with only leaf 6.
  remove_objects_by_id(nodes, {1, 7, 99});
  EXPECT_EQ(ids_of(nodes), (std::vector<std::uint64_t>{4, 10}));
  EXPECT_EQ(ids_of(nodes[0]->group()->children[0]->group()->children), std::vector<std::uint64_t>{6});
  EXPECT_EQ(nodes[1], untouched) << "a group without listed ids stays the same shared node";
  EXPECT_EQ(ids_of(before[1]->group()->children[0]->group()->children), (std::vector<std::uint64_t>{6, 7}))
      << "the earlier list keeps its nodes";

  VectorNodeList again = before;
  // When no id matches, the list must still hold the same nodes.
  remove_objects_by_id(again, {404});
  EXPECT_EQ(again, before);

  const std::vector<VectorNodeRef> with = {leaf(20), leaf(21)};
  // Both new nodes take the place of 6, in their given order and ahead of its sibling 7.
  EXPECT_TRUE(replace_node_by_id(again, 6, with));
  EXPECT_EQ(ids_of(again[1]->group()->children[0]->group()->children), (std::vector<std::uint64_t>{20, 21, 7}));
  EXPECT_FALSE(replace_node_by_id(again, 404, with));
}

TEST(NodeEdits, GroupPathsAndExportSets) {
  const VectorNodeList nodes = {group(1, {group(2, {leaf(3)}), group(4, {leaf(5)}, false, true)}),
                                group(6, {leaf(7), leaf(8, true), leaf(9)}, true)};
  const auto path = resolve_group_path(nodes, std::vector<std::uint64_t>{1, 2});
  ASSERT_TRUE(path);
  // The first part of the result points at the children of the last group on the path, the second
  // is the combined transform.
  EXPECT_EQ(ids_of(*path->first), std::vector<std::uint64_t>{3});
  // Element 4 is the x shift: 1 from group 1 plus 2 from group 2.
  EXPECT_EQ(path->second[4], 3.0f);
  EXPECT_FALSE(resolve_group_path(nodes, std::vector<std::uint64_t>{1, 4})) << "locked";
  EXPECT_FALSE(resolve_group_path(nodes, std::vector<std::uint64_t>{1, 3})) << "an object";

  std::unordered_set<std::uint64_t> found;
  // Group 6 clips, and its last child, 9, is the clip path. Asking for 7 and 8 keeps 7, drops the
  // hidden 8 and adds 9, since 7 would otherwise be exported unclipped.
  const VectorNodeList cut = export_set_subtree(nodes, {7, 8}, found);
  ASSERT_EQ(ids_of(cut), std::vector<std::uint64_t>{6});
  EXPECT_EQ(ids_of(cut[0]->group()->children), (std::vector<std::uint64_t>{7, 9})) << "the clip path comes along";
  EXPECT_EQ(found, (std::unordered_set<std::uint64_t>{7})) << "a hidden member is not found";
  std::unordered_set<std::uint64_t> found_clip;
  EXPECT_TRUE(export_set_subtree(nodes, {9}, found_clip).empty()) << "the clip path alone drops the group";
}

TEST(NodeEdits, FirstPaintRow) {
  std::vector<AppearanceItem> rows(1);
  rows[0].kind = AppearanceRowKind::Fill;
  // No stroke row exists yet, so one is added after the fill with width 1.
  set_first_paint_row(rows, PaintRow::Stroke, SolidPaint{});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].kind, AppearanceRowKind::Stroke);
  EXPECT_EQ(rows[1].width, 1.0f);
  std::vector<AppearanceItem> strokes(1);
  strokes[0].kind = AppearanceRowKind::Stroke;
  strokes[0].visible = false;
  // A missing fill goes in front of the existing stroke, which moves to index 1.
  set_first_paint_row(strokes, PaintRow::Fill, SolidPaint{});
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(strokes[0].kind, AppearanceRowKind::Fill);
  // Setting the paint of a hidden row also shows it, even when the new paint is NoPaint.
  set_first_paint_row(strokes, PaintRow::Stroke, NoPaint{});
  EXPECT_TRUE(strokes[1].visible);
}

}  // namespace
}  // namespace quoril
