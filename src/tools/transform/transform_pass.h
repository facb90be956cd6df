// The CPU transform pass: floating pixels drawn through a transform's map into a destination
// rectangle of the canvas, bilinear or bicubic, rows split over the worker pool. Pixels are
// premultiplied RGBA8; samples outside the floating area are transparent.
#pragma once

#include "tools/transform/transform_geometry.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quoril {

enum class TransformFilter : std::uint8_t { Bilinear, Bicubic };

struct TransformSource {
  std::span<const std::uint8_t> pixels;  // width x height x 4, premultiplied
  std::uint32_t x = 0, y = 0;             // the area's top-left corner on the canvas
  std::uint32_t width = 0, height = 0;
};

// Catmull-Rom weights of the four neighbours for the fractional offset t (they sum to one).
void catmull_rom_weights(float t, float w[4]);

// One destination pixel (canvas x, y) through the inverse map (canvas -> source canvas point).
void sample_transformed_pixel(const TransformSource& src, const Projective& inverse, std::uint32_t x, std::uint32_t y,
                              TransformFilter filter, std::uint8_t* out);

// The destination rectangle's pixels (rect width x height x 4); all transparent when the map
// cannot be inverted.
std::vector<std::uint8_t> render_transform(const TransformSource& src, const Projective& forward, const PixelBox& dest,
                                           TransformFilter filter);

// Source-over of premultiplied `top` onto `bottom`, byte for byte, in place.
void composite_premultiplied_over(std::span<std::uint8_t> bottom, std::span<const std::uint8_t> top);

}  // namespace quoril
