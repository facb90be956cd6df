// Brush previews: one wave-shaped sample stroke drawn with the brush's own tip, spacing, size
// and flow by the real dab rasteriser, light on a near-black background. Deterministic: the
// random draws are seeded from the preset's name, so a preset always gives the same pixels.
#pragma once

#include "brush/brush_preset.h"
#include "brush/curve_pieces.h"
#include "brush/dab_raster.h"

#include <cstdint>
#include <vector>

namespace quoril {

// Opaque RGBA, w x h, rows top to bottom (220 x 44 for the brush in use, 128 x 34 in lists).
std::vector<uint8_t> render_brush_preview(const BrushPreset& preset, uint32_t w, uint32_t h);

// The preview's working state: buffers, stamp context and random state.
struct PreviewState {
  const BrushPreset* preset = nullptr;
  StampContext ctx;
  std::vector<float> coverage;
  std::vector<uint8_t> color;
  uint32_t random_state = 1;
  float base_radius = 1.0f;  // r0
};

// One preview dab from the preset's dynamics at this pressure, stamped with its scatter
// copies; `ratio` is the spacing step as a share of the dab size (sets the flow per dab).
void stamp_preview_dab(PreviewState& state, Vec2 position, float pressure, float angle,
                       float ratio);

}  // namespace quoril
