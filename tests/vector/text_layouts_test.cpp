/*
 * Collects layout records from a tree of live texts, applies them to a second tree with the same
 * ids but only point text, then collects again and expects the same records. One text sits inside
 * a group, so both directions must reach nested nodes.
 */
#include <gtest/gtest.h>

#include "vector/text_layouts.h"

namespace quoril {
namespace {

VectorNodeRef text_object(std::uint64_t id, LiveText text) {
  VectorObject o;
  o.id = id;
  o.live = LiveData(std::move(text));
  return make_vector_node(std::move(o));
}

TEST(TextLayouts, CollectAndApplyRoundTrip) {
  LiveText area;
  area.layout = TextLayoutKind::Area;
  area.width = 30;
  area.height = 12;
  area.overflow = true;
  LiveText path;
  path.layout = TextLayoutKind::OnPath;
  path.baseline = {{0, 0}, {10, 0}, {20, 5}};
  path.start = 0.25f;
  path.offset = 2;
  path.reverse = true;
  VectorGroup g;
  g.id = 10;
  g.children = {text_object(2, path)};
  VectorObject plain;
  plain.id = 4;
  VectorNodeList tree{text_object(1, area), make_vector_node(std::move(g)), text_object(3, LiveText{}),
                      make_vector_node(plain)};

  std::vector<GraphicTextLayoutData> records;
  collect_tree_text_layouts(tree, records);
  ASSERT_EQ(records.size(), 2u) << "point text and plain objects give no record";
  // The record reads object id 1, kind 1 for area text, width 30, height 12, an empty baseline,
  // and a final true that comes from area.overflow.
  EXPECT_EQ(records[0], (GraphicTextLayoutData{1, 1, 30, 12, {}, 0, 0, false, true}));
  EXPECT_EQ(records[1].kind, 2);
  EXPECT_EQ(records[1].baseline.size(), 3u);

  // Onto a tree of point texts with the same ids; a record for a plain object is ignored.
  VectorGroup g2;
  g2.id = 10;
  g2.children = {text_object(2, LiveText{})};
  VectorNodeList fresh{text_object(1, LiveText{}), make_vector_node(std::move(g2)), text_object(3, LiveText{}),
                       make_vector_node(plain)};
  VectorNodeList before = fresh;
  // Object 4 has no live text, so this record has nothing to land on; it is popped before the
  // comparison because collecting cannot give it back.
  records.push_back(GraphicTextLayoutData{4, 1, 5, 5, {}, 0, 0, false, false});
  apply_text_layouts(fresh, index_text_layouts(records));
  std::vector<GraphicTextLayoutData> again;
  collect_tree_text_layouts(fresh, again);
  records.pop_back();
  EXPECT_EQ(again, records);
  EXPECT_EQ(fresh[2], before[2]) << "objects without a record stay shared";
  EXPECT_EQ(fresh[3], before[3]);
}

}  // namespace
}  // namespace quoril
