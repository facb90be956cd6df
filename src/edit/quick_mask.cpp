/*
 * Switches the mode on and off and turns finished strokes into edits of the selection plane.
 * Turning it on over an empty selection fills the plane with 255; `started_empty` and `painted`
 * remember this, so turning it off can empty the selection again if no stroke changed it. A stroke
 * is clipped, its read-back size is checked, its alpha is added or subtracted in place, and the
 * result becomes one undo step.
 */
#include "edit/quick_mask.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quoril {

void toggle_quick_mask(QuickMaskState& q, SelectionSession& s) {
  if (q.on) {
    q.on = false;
    if (q.started_empty && !q.painted) {
      clear_selection_mask(s.mask);
      update_selection_anchor(s);
    }
    return;
  }
  q.started_empty = !s.mask.non_empty;
  q.painted = false;
  if (q.started_empty) {
    // The whole canvas starts unprotected.
    std::fill(s.mask.selection_plane.begin(), s.mask.selection_plane.end(), std::uint8_t{255});
    refresh_selection_mask(s.mask);
    update_selection_anchor(s);
  }
  q.on = true;
}

std::optional<PixelRect> quick_mask_stroke_rect(const SelectionMask& mask, const PixelRect& rect) {
  if (rect.x0 >= mask.width || rect.y0 >= mask.height || rect.x1 < rect.x0 || rect.y1 < rect.y0)
    return std::nullopt;
  return PixelRect{rect.x0, rect.y0, std::min(rect.x1, mask.width - 1), std::min(rect.y1, mask.height - 1)};
}

std::optional<SelectionStatus> apply_stroke_to_selection(QuickMaskState& q, SelectionSession& s, UndoHistory& h,
                                                         const PixelRect& rect,
                                                         std::optional<std::span<const std::uint8_t>> stroke_rgba,
                                                         StrokeEffect effect, float strength) {
  const auto r = quick_mask_stroke_rect(s.mask, rect);
  if (!r) return std::nullopt;
  // Corners are inclusive: x0 = 10 and x1 = 12 give a width of 3.
  const std::uint64_t rw = r->x1 - r->x0 + 1, rh = r->y1 - r->y0 + 1;
  if (!stroke_rgba || stroke_rgba->size() != rw * rh * 4)
    return SelectionStatus{"Quick Mask stroke not applied",
                           "The stroke could not be read back, so the selection is unchanged."};
  // The plane is edited in place; the snapshot is what the undo step restores.
  const auto snapshot = s.mask.selection_plane;
  // NaN is caught first and acts as strength 0, so such a stroke changes nothing.
  const float k_scale = std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f);
  bool changed = false;
  for (std::uint64_t y = 0; y < rh; ++y) {
    const std::uint8_t* src = stroke_rgba->data() + y * rw * 4;
    std::uint8_t* dst = s.mask.selection_plane.data() + (r->y0 + y) * s.mask.width + r->x0;
    for (std::uint64_t x = 0; x < rw; ++x) {
      const std::uint8_t t = src[x * 4 + 3];
      if (t == 0) continue;
      // Rounds to nearest: alpha 255 at strength 0.5 gives 128.
      const int k = int(float(t) * k_scale + 0.5f);
      const int u = dst[x];
      // Stops at the byte's ends: with u = 200 and k = 100, Select gives 255 and Protect gives
      // 100.
      const int v = effect == StrokeEffect::Select ? std::min(u + k, 255) : std::max(u - k, 0);
      if (v != u) {
        dst[x] = std::uint8_t(v);
        changed = true;
      }
    }
  }
  // A stroke without effect adds no undo step and leaves `painted` as it was.
  if (!changed) return std::nullopt;
  refresh_selection_mask(s.mask);
  push_selection_delta_undo(h, s.mask, snapshot);
  update_selection_anchor(s);
  q.painted = true;
  return std::nullopt;
}

}  // namespace quoril
