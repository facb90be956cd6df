// One Liquefy dab on the CPU: the pixels inside the brush are redrawn from a copy of the area
// as it was before the dab, read at displaced points. Push moves them along the dab's
// displacement, Pinch toward the centre, Expand away from it, Twirl around it; reverse flips
// each. The amount falls off smoothly to nothing at the radius, so a dab never writes outside
// its write rectangle and an amount of 0 changes nothing. Rows are split over the worker pool.
// Pixels are premultiplied RGBA8, canvas-sized.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tools/liquefy/liquefy_stroke.h"

namespace quoril {

// A dab ready to draw: where it reads, where it writes (half-open pixel ranges) and how much.
struct LiquefyDabPlan {
  std::uint32_t src_x0 = 0, src_y0 = 0, src_x1 = 0, src_y1 = 0;
  std::uint32_t dst_x0 = 0, dst_y0 = 0, dst_x1 = 0, dst_y1 = 0;
  float x = 0, y = 0, dx = 0, dy = 0, radius = 1;
  float amount = 0;  // the effective strength, 0..1
  LiquefyMode mode = LiquefyMode::Push;
  bool reverse = false;  // after the Alt flip
};

// None when the dab draws nothing: an empty canvas, a bad radius or position, an effective
// strength of (nearly) 0, a Push without displacement, or an area larger than the scratch side.
std::optional<LiquefyDabPlan> plan_liquefy_dab(const LiquefyDab& dab, const LiquefyStroke& stroke,
                                               std::uint32_t width, std::uint32_t height);

// Draws the dab into `pixels` (width x height x 4); `scratch` is reused for the copy it reads.
void apply_liquefy_dab(std::span<std::uint8_t> pixels, std::uint32_t width, const LiquefyDabPlan& plan,
                       std::vector<std::uint8_t>& scratch);

}  // namespace quoril
