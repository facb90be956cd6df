// The retouching tools' dab kernels: Smudge drags colour along the path, Blur softens under
// the brush, Clone copies from an offset and Heal does the same with each dab's colours
// shifted to match the area it covers. Each kernel changes a canvas-sized premultiplied RGBA
// buffer in place under one dab (placed by the brush engine's stroke geometry) and returns the
// pixels it changed, or none.
//
// Everything here runs on the caller's thread and touches only the dab's box (plus the blur
// reach around it); the source of Clone and Heal is a separate buffer, so a stroke whose source
// overlaps its destination copies the pixels as they were before the stroke.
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

// The smudge strength of dabs placed at pressure p with the brush's coefficients k1 and k2:
// clamp((0.3 + 0.6 p) x clamp(k1, 0.05, 1), 0.05, 0.9), then for k2 > 0 raised by 1 + min(k2, 1)
// and held to 0.05..1.
float smudge_strength(float pressure, float k1, float k2);

// The Blur tool's reach in pixels: the brush's blur radius when above 0, else its size / 6,
// rounded half away from zero, at most 24 and at least 1.
std::uint32_t blur_reach(float blur_radius, float brush_size);

// The colour a smudge stroke carries from dab to dab (premultiplied, 0..255 per channel);
// empty until the first dab picks it up.
struct SmudgeCarry {
  std::array<float, 4> color{};
  bool loaded = false;
  float x = 0, y = 0;  // the previous dab's centre
};

// Picks up the colour of `source` (the layer before the stroke, so a dab never picks up what
// the last one just left) under the dab's centre, over `sample_share` of its radius, into the
// carried colour, then mixes the pixels under the tip towards the carried colour. Both are
// measured per radius travelled: the carried colour keeps `strength` of itself, and the pixels
// move `strength` of the way, per radius, so the smear follows the brush size and not the dab
// spacing. The tip's shape shades the deposit; the dab's opacity (a paint brush's per-dab flow)
// is not used. The first dab of a stroke only picks up.
std::optional<PixelRect> smudge_dab(RetouchCanvas c, std::span<const std::uint8_t> source, const Dab& dab,
                                    float strength, float sample_share, SmudgeCarry& carry,
                                    const TipImage* tip = nullptr);

// Mixes each pixel under the dab towards the box average of its (2 reach + 1)² neighbourhood.
// `scratch` is reused between dabs.
std::optional<PixelRect> blur_dab(RetouchCanvas c, const Dab& dab, std::uint32_t reach, std::vector<float>& scratch,
                                  const TipImage* tip = nullptr);

// Copies `source` read at (x + dx, y + dy) under the dab. With `heal`, the copied colours are
// shifted by the difference of the mean colours (straight, over the dab's disc) of the source
// buffer at the destination and at the source, so the copy takes on the destination's tone.
std::optional<PixelRect> clone_dab(RetouchCanvas c, std::span<const std::uint8_t> source, const Dab& dab,
                                   std::int32_t dx, std::int32_t dy, bool heal, const TipImage* tip = nullptr);

}  // namespace quoril
