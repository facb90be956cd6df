// Quick Mask: while it is on, finished strokes edit the selection instead of a layer
// (painting protects, erasing selects). The selection mask stays the one true selection, so
// leaving the mode needs no conversion. Toggling records no undo entry; every stroke applied
// to the selection is one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/pixel_rect.h"
#include "edit/selection_commands.h"

namespace quoril {

struct QuickMaskState {
  bool on = false;
  bool started_empty = false;  // nothing was selected when the mode was turned on
  bool painted = false;        // a stroke changed the selection since then
};

// The caller first finishes the stroke in progress and any held-to-snap shape.
void toggle_quick_mask(QuickMaskState& q, SelectionSession& s);

// The part of a stroke rectangle that lies on the canvas; none when it starts past an edge.
std::optional<PixelRect> quick_mask_stroke_rect(const SelectionMask& mask, const PixelRect& rect);

enum class StrokeEffect : std::uint8_t { Protect, Select };

// Applies a stroke's coverage (`stroke_rgba`: the read-back of `rect`, the clipped rectangle,
// RGBA row after row; none when the read-back failed) to the selection. A failed read-back
// leaves the selection unchanged and returns a status for the caller to show, so a stroke
// never vanishes silently.
std::optional<SelectionStatus> apply_stroke_to_selection(QuickMaskState& q, SelectionSession& s, UndoHistory& h,
                                                         const PixelRect& rect,
                                                         std::optional<std::span<const std::uint8_t>> stroke_rgba,
                                                         StrokeEffect effect, float strength);

}  // namespace quoril
