/*
 * Builds small trees with leaf and group, runs build_draw_list over them and checks the resulting
 * items. A leaf's id doubles as its x offset and each group made by the helper scales by 2, so an
 * item's matrix shows which groups it was composed through.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vector/draw_list.h"

namespace quoril {
namespace {

VectorNodeRef leaf(std::uint64_t id, bool hidden = false) {
  VectorObject o;
  o.id = id;
  o.hidden = hidden;
  o.transform = {1, 0, 0, 1, float(id), 0};
  return make_vector_node(o);
}

VectorNodeRef group(std::uint64_t id, VectorNodeList children, float opacity = 1.0f, BlendMode blend = BlendMode::Normal) {
  VectorGroup g;
  g.id = id;
  g.children = std::move(children);
  g.opacity = opacity;
  g.blend = blend;
  g.transform = {2, 0, 0, 2, 0, 0};
  return make_vector_node(g);
}

TEST(DrawList, PlainGroupsFlattenAndCompositingGroupsKeepAnEntry) {
  // Group 10 has full opacity and Normal blending, so it dissolves and leaf 1's offset becomes 1 *
  // 2 = 2. Group 11 keeps an entry for its 0.5 opacity. Hidden leaf 3 yields no item.
  VectorNodeList roots = {group(10, {leaf(1), group(11, {leaf(2)}, 0.5f)}), leaf(3, true)};
  auto items = build_draw_list(roots);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].object->id, 1u);
  EXPECT_EQ(items[0].transform[4], 2.0f) << "the flattened group's transform is composed in";
  ASSERT_TRUE(items[1].is_group());
  EXPECT_EQ(items[1].opacity, 0.5f);
  ASSERT_EQ(items[1].children.size(), 1u);
  // Two nested scales multiply, 2 * 2 = 4, although only group 11 remains as an entry.
  EXPECT_EQ(items[1].children[0].transform[0], 4.0f);
  EXPECT_EQ(max_group_depth(items), 1u);
}

TEST(DrawList, GroupCompositeValuesAreSanitised) {
  struct Case {
    float opacity;
    BlendMode blend;
    float want_opacity;
    BlendMode want_blend;
  };
  // NaN falls back to 1, while 3 and -2 are clamped to 1 and 0. PassThrough is reported as Normal,
  // yet that group still keeps its entry.
  for (Case c : {Case{NAN, BlendMode::Multiply, 1.0f, BlendMode::Multiply}, {3.0f, BlendMode::Screen, 1.0f, BlendMode::Screen},
                 {-2.0f, BlendMode::Normal, 0.0f, BlendMode::Normal}, {1.0f, BlendMode::PassThrough, 1.0f, BlendMode::Normal}}) {
    auto items = build_draw_list({group(1, {leaf(2)}, c.opacity, c.blend)});
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0].is_group());
    EXPECT_EQ(items[0].opacity, c.want_opacity);
    EXPECT_EQ(items[0].blend, c.want_blend);
  }
}

TEST(DrawList, ClipGroupsHandTheirLastObjectDown) {
  VectorGroup clip;
  clip.id = 20;
  clip.clip = true;
  clip.clip_mode = ClipMode::Alpha;
  clip.children = {leaf(1), leaf(2), leaf(3)};
  auto items = build_draw_list({make_vector_node(clip)});
  ASSERT_EQ(items.size(), 2u) << "the mask itself is not drawn";
  ASSERT_TRUE(items[0].clip.has_value());
  EXPECT_EQ(items[0].clip->mask->id, 3u);
  EXPECT_EQ(items[0].clip->mode, ClipMode::Alpha);

  clip.children = {leaf(1)};
  items = build_draw_list({make_vector_node(clip)});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(items[0].clip.has_value()) << "a single child is not a mask";

  clip.children = {leaf(1), group(5, {leaf(2)})};
  items = build_draw_list({make_vector_node(clip)});
  EXPECT_EQ(items.size(), 2u) << "a group as last child leaves the clip flag without effect";
  EXPECT_FALSE(items[0].clip.has_value());
}

}  // namespace
}  // namespace quoril
