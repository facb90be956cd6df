// The retouching tools' dab kernels: Clone copies from an offset and Heal does the same with
// each dab's colours shifted to match the area it covers. Each kernel changes a canvas-sized
// premultiplied RGBA buffer in place under one dab (placed by the brush engine's stroke
// geometry) and returns the pixels it changed, or none. Smudge's round tip and Blur's reach
// live here too; their strokes are painted by the brush engine's mixing and blur strokes.
//
// Everything here runs on the caller's thread and touches only the dab's box; the source of
// Clone and Heal is a separate buffer, so a stroke whose source overlaps its destination
// copies the pixels as they were before the stroke.
//
// Every kernel works under the brush's tip: a bitmap tip (`tip`) in the frame the paint brush
// stamps it in, or without one the round tip with the dab's hardness, roundness and angle.
#pragma once

#include "brush/brush_preset.h"
#include "brush/dab_raster.h"
#include "common/pixel_rect.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quoril {

struct RetouchCanvas {
  std::span<std::uint8_t> pixels;  // premultiplied RGBA, width x height
  std::uint32_t width = 0, height = 0;
};

// The round tip's coverage at distance `d` from a dab of radius `r`: full inside the inner
// radius min(max(r - 0.5, 0), r x hardness), a smoothstep fall to 0 at r.
float round_tip_weight(float d, float r, float hardness);

// The tip Smudge uses when the brush has none: 128 x 128 cells, 255 within 64 x hardness
// (at most 63.5) of the centre, a smoothstep fall to 0 at 64.
TipImage smudge_round_tip(float hardness);

// The Blur tool's reach in pixels: the brush's blur radius when above 0, else its size / 6,
// rounded half away from zero, at most 24 and at least 1.
std::uint32_t blur_reach(float blur_radius, float brush_size);

// Copies `source` read at (x + dx, y + dy) under the dab. With `heal`, the copied colours are
// shifted by the difference of the mean colours (straight, over the dab's disc) of the source
// buffer at the destination and at the source, so the copy takes on the destination's tone.
std::optional<PixelRect> clone_dab(RetouchCanvas c, std::span<const std::uint8_t> source, const Dab& dab,
                                   std::int32_t dx, std::int32_t dy, bool heal, const TipImage* tip = nullptr);

}  // namespace quoril
