// A placed image sits on the canvas as a corner quad: p0 top-left, p1 top-right, p2
// bottom-right, p3 bottom-left, in canvas pixels. The mapping uses p0, p1 and p3; p2 only
// widens the area visited.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quoril {

struct QuadPoint {
  double x = 0;
  double y = 0;
};
using ImageQuad = std::array<QuadPoint, 4>;

// Every coordinate finite with magnitude at most 10,000,000, and an area that is neither zero
// nor below 1e-12 of the longer edge squared.
bool image_quad_is_valid(const ImageQuad& quad);

// Clears the destination, then draws the straight RGBA8 source so that its corners land on
// the quad, with alpha-weighted bilinear sampling. A refused call leaves it all zero.
void resample_image_into_quad(std::span<const std::uint8_t> src, std::uint64_t src_w, std::uint64_t src_h,
                              const ImageQuad& quad, std::span<std::uint8_t> dst, std::uint64_t dst_w,
                              std::uint64_t dst_h);

}  // namespace quoril
