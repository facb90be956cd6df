// The gradient fill kernels: for every pixel of an RGBA8 buffer a position along the
// gradient (one formula per shape), a lookup in the 256-entry ramp with linear
// interpolation, an optional 8 x 8 ordered dither, and the rounded colour.
//
// Each row depends only on its index, the geometry, the ramp and the dither flag, so rows
// may run in any order on any thread; fill_gradient runs them on the task pool when the
// buffer is large enough. This is the shared fill of the Gradient tool, gradient fill
// layers and the gradient overlay effect.
#pragma once

#include <cstdint>
#include <span>

#include "color/paint/gradient.h"

namespace quoril {

struct GradientGeometry {
  ToolGradientShape shape = ToolGradientShape::Linear;
  float x0 = 0, y0 = 0;  // start point, buffer pixels
  float x1 = 0, y1 = 0;  // end point
};

// True when the start and end lie less than one pixel apart (nothing to fill along).
bool gradient_degenerate(const GradientGeometry& g);

// Fills rows [first_row, first_row + rows) of a width-wide RGBA8 buffer whose first byte is
// `rows_bytes` (the first of those rows). The geometry must not be degenerate.
void gradient_fill_rows(std::uint8_t* rows_bytes, std::uint32_t first_row, std::uint32_t rows,
                        std::uint32_t width, const GradientGeometry& g, const GradientRamp& ramp, bool dither);

// The whole buffer (width x height RGBA8, no padding); rows in parallel on the task pool for
// buffers of at least 262,144 / (pool threads) pixels when the pool has two threads or more.
// A degenerate geometry leaves the buffer untouched and answers false.
bool fill_gradient(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                   const GradientGeometry& g, const GradientRamp& ramp, bool dither);

// The ramp lookup shared by the kernels: position p in ramp units (0..255), dither offset o
// in 8-bit steps.
Rgba8Bytes ramp_lookup(const GradientRamp& ramp, float p, float o);
// The ordered dither offset of a pixel: (B[y mod 8][x mod 8] + 0.5) / 64 − 0.5.
float gradient_dither_offset(std::uint32_t x, std::uint32_t y);
// The fast angle of (u, v) the conical shape uses (|error| below 0.005 radians).
float fast_atan2(float v, float u);

}  // namespace quoril
