#include <gtest/gtest.h>

#include "edit/magic_wand.h"
#include "edit/selection_shapes.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

TEST(MagicWand, OnlyWideRegionsGetASolidInterior) {
  // A region three pixels wide keeps its soft values; a 20 x 20 one is solid inside.
  constexpr std::uint64_t w = 30, h = 30;
  std::vector<std::uint8_t> region(w * h, 0), coverage(w * h, 100);
  for (std::uint64_t y = 0; y < h; ++y)
    for (std::uint64_t x = 2; x < 5; ++x) region[y * w + x] = 1;
  for (std::uint64_t y = 5; y < 25; ++y)
    for (std::uint64_t x = 8; x < 28; ++x) region[y * w + x] = 1;
  solidify_region_interior(region, coverage, w, h);
  for (std::uint64_t y = 0; y < h; ++y) EXPECT_EQ(coverage[y * w + 3], 100);
  EXPECT_EQ(coverage[15 * w + 18], 255);  // deep inside
  EXPECT_EQ(coverage[15 * w + 8], 100);   // on the edge
  EXPECT_EQ(coverage[15 * w + 9], 100);   // 6 units in
  EXPECT_EQ(coverage[15 * w + 10], 255);  // 9 units in
  const auto d = region_chamfer_distance(region, w, h);
  EXPECT_EQ(d[15 * w + 8], 3);
  EXPECT_EQ(d[15 * w + 9], 6);
  EXPECT_EQ(d[0], 0);
  EXPECT_TRUE(region_chamfer_distance(region, w, h + 1).empty());
}

TEST(MagicWand, AnEmptyRegionEmptiesUnderReplaceAndIntersectOnly) {
  const SelectionCombine modes[] = {SelectionCombine::Replace, SelectionCombine::Add, SelectionCombine::Subtract,
                                    SelectionCombine::Intersect};
  for (SelectionCombine mode : modes) {
    SelectionSession s;
    s.mask = create_selection_mask(10, 10);
    UndoHistory h;
    set_selection_rectangle(s.mask, {2, 2}, {6, 6}, SelectionCombine::Replace, {});
    apply_magic_wand(s, h, std::vector<std::uint8_t>(100, 0), false, mode);
    const bool empties = mode == SelectionCombine::Replace || mode == SelectionCombine::Intersect;
    EXPECT_EQ(s.mask.non_empty, !empties);
    EXPECT_EQ(h.undo.size(), empties ? 1u : 0u);
  }
  SelectionSession s;
  s.mask = create_selection_mask(10, 10);
  UndoHistory h;
  std::vector<std::uint8_t> coverage(100, 0);
  coverage[55] = 255;
  apply_magic_wand(s, h, coverage, true, SelectionCombine::Add);
  EXPECT_EQ(s.mask.selection_plane[55], 255);
  EXPECT_EQ(h.undo.size(), 1u);
}

}  // namespace
}  // namespace quoril
