// The mode loops of a document whose blend modes work on linear values (the formulas'
// kLinearModes): the per-pixel formula step for step in vector lanes, then round_to_half, so
// a span and composite_level_pixel give the same bits. Pixels are RGBA floats, four a pixel,
// premultiplied in linear light.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quoril {

// The codes the loop takes, without the mark: every named mode but Normal and Dissolve.
bool blend_linear_mode_spans(std::uint32_t code);
// dst = half(the blend of `code` + kLinearModesCode at coverage k) per pixel. `k4` holds each
// pixel's coverage four times (already clamped to 0..1); null: `k` (clamped here) for every
// pixel.
void blend_linear_mode_span(std::uint32_t code, float* dst, const float* src, const float* k4, float k,
                            std::size_t pixels);

}  // namespace quoril
