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
  float base_radius = 1.0f;  // r0: the size scale scatter offsets are measured in
  float dab_size = 2.0f;     // the dab diameter before the size dynamics
};

// One point of the sample stroke; `ratio` is the spacing step as a share of the dab size
// (sets the flow per dab).
struct PreviewSample {
  Vec2 position;
  float pressure = 1.0f;
  float angle = 0.0f;
  float ratio = 1.0f;
};

// The flips and tip of a dab, hashed from its position's bit patterns so the same preset
// always gives the same pixels. `tip` is null for a round dab.
struct PreviewDabPick {
  bool flip_x = false;
  bool flip_y = false;
  const TipImage* tip = nullptr;
};
PreviewDabPick pick_preview_dab(const BrushPreset& preset, float x, float y);

// The dabs of one sample: size, flow and roundness from the preset's pressure dynamics, the
// scatter copies and angle jitter from the random state, each stamped with its tip.
void preview_dab(PreviewState& state, const PreviewSample& sample);

}  // namespace quoril
