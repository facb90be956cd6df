// Painting a gradient into an RGBA8 buffer on the CPU from a 256-entry colour ramp and two
// points, for the gradient overlay effect, gradient fill layers and the gradient tool.
// Large buffers are spread over the data-parallel pool one row per task; the bytes equal
// those of the serial loop.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/tool_gradient.h"

namespace quoril {

using GradientShape = ToolGradientShape;  // 0 Linear, 1 Radial, 2 Reflected, 3 Conical, 4 Diamond
using GradientRamp = std::array<std::array<std::uint8_t, 4>, 256>;

struct GradientPoint {
  float x = 0;
  float y = 0;
};

enum class Dither : std::uint8_t { Off, On };

// The ordered-dither offset of pixel (x, y): (M[y mod 8][x mod 8] + 0.5) / 64 - 0.5 with M the
// 8 x 8 Bayer index matrix.
float gradient_dither_offset(std::uint32_t x, std::uint32_t y);
// A fast atan2(b, a) approximation in radians.
float gradient_angle(float a, float b);
// One packed pixel (R, G, B, A) for ramp position t in 0..255 units.
std::array<std::uint8_t, 4> sample_gradient_ramp(const GradientRamp& ramp, float t, float offset);

// The ramp of a stop list: entry i is the colour at i / 255 (1 - i / 255 when reversed).
GradientRamp gradient_ramp(const std::vector<ToolGradientStop>& stops, Rgb8 main, bool reverse);

// Fills every whole row of the buffer; two points less than one pixel apart give a fully
// transparent buffer.
void render_gradient_fill(std::span<std::uint8_t> buffer, std::uint32_t width, std::uint32_t height,
                          GradientPoint p0, GradientPoint p1, const GradientRamp& ramp,
                          GradientShape shape, Dither dither);

}  // namespace quoril
