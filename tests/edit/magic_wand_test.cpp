/*
 * Checks how apply_magic_wand combines a coverage plane with an existing selection, and that an
 * undo step is recorded only when the selection changes.
 */
#include <gtest/gtest.h>

#include "edit/magic_wand.h"
#include "edit/selection_shapes.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

TEST(MagicWand, AnEmptyRegionEmptiesUnderReplaceAndIntersectOnly) {
  const SelectionCombine modes[] = {SelectionCombine::Replace, SelectionCombine::Add, SelectionCombine::Subtract,
                                    SelectionCombine::Intersect};
  for (SelectionCombine mode : modes) {
    SelectionSession s;
    s.mask = create_selection_mask(10, 10);
    UndoHistory h;
    set_selection_rectangle(s.mask, {2, 2}, {6, 6}, SelectionCombine::Replace, {});
    apply_magic_wand(s, h, std::vector<std::uint8_t>(100, 0), false, mode);
    // Adding or subtracting nothing leaves the rectangle as it was, so those modes record no step;
    // the other two clear it.
    const bool empties = mode == SelectionCombine::Replace || mode == SelectionCombine::Intersect;
    EXPECT_EQ(s.mask.non_empty, !empties);
    EXPECT_EQ(h.undo.size(), empties ? 1u : 0u);
  }
  SelectionSession s;
  s.mask = create_selection_mask(10, 10);
  UndoHistory h;
  std::vector<std::uint8_t> coverage(100, 0);
  // In a plane 10 wide, index 55 is column 5 of row 5.
  coverage[55] = 255;
  apply_magic_wand(s, h, coverage, true, SelectionCombine::Add);
  EXPECT_EQ(s.mask.selection_plane[55], 255);
  EXPECT_EQ(h.undo.size(), 1u);
}

}  // namespace
}  // namespace quoril
