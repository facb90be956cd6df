/*
 * Turns the wand's coverage into one selection change: the plane kept beforehand is both the base
 * the shape is combined with and the earlier state given to undo.
 */
#include "edit/magic_wand.h"

#include "edit/selection_shapes.h"

namespace quoril {

void apply_magic_wand(SelectionSession& s, UndoHistory& h, std::span<const std::uint8_t> coverage,
                      bool region_found, SelectionCombine mode) {
  const auto snapshot = s.mask.selection_plane;
  if (region_found) {
    set_selection_shape(s.mask, coverage, mode, snapshot);
  } else {
    erase_selection_shape(s.mask);
    combine_selection_shape(s.mask, mode, snapshot);
  }
  push_selection_delta_undo(h, s.mask, snapshot);
  update_selection_anchor(s);
}

}  // namespace quoril
