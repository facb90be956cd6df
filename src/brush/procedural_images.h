// Procedural brush images: grainy round tips, seamless paper grains and the process-wide set
// of built-in tip and grain images. Built from small integer seeds with wrapping u32 hashes
// and f32 arithmetic in a fixed order, so the bytes are the same on every machine.
#pragma once

#include "brush/brush_preset.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quoril {

// A 128 x 128 round tip broken up by two octaves of value noise; transparent corners.
TipImage generate_grainy_tip(uint32_t seed, float roughness);

// 256 x 256 paper grain bytes that tile seamlessly; `cells` is at least 1.
std::vector<uint8_t> generate_paper_grain(int32_t cells, uint32_t seed, float offset, float gain);

// Wraps 65,536 grain bytes into a new shared 256 x 256 texture; a non-zero contrast applies
// the level adjustment and keeps the given bytes as the source pixels.
SharedGrain make_builtin_grain(const std::vector<uint8_t>& pixels, GrainMode mode, float scale,
                               float strength, float contrast);

// A copy of the texture re-levelled from its unadjusted pixels with the given settings.
GrainTexture readjust_texture(const GrainTexture& texture, bool invert, float brightness,
                              float contrast);

// The eight shared built-in images: tips 1 to 5 (fine grainy, rough grainy, bristle, flat,
// oval) and paper grains 6 to 8 (fine, medium, coarse), built once per process on first use.
struct BuiltinBrushImages {
  std::array<SharedTip, 5> tips;
  std::array<std::shared_ptr<const std::vector<uint8_t>>, 3> grains;
};
const BuiltinBrushImages& builtin_brush_images();

}  // namespace quoril
