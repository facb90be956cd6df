// The Eyedropper's colour sampling: the average colour of a square of pixels, taken in linear
// light and weighted by alpha, so a pick over an edge gives the colour the eye sees there.
#pragma once

#include "common/rgb8.h"

#include <cstdint>
#include <optional>
#include <span>

namespace quoril {

inline constexpr std::uint16_t kPickRadiusMax = 300;

// The average over the (2r + 1)² square around pixel (x, y), r = min(radius, 300), clipped to
// the buffer (RGBA, width x height). Colour channels are taken to linear light; a straight
// buffer weights them by alpha, a premultiplied one already is. Nothing for a transparent
// spot (alpha sum at most 2^-23), a pixel off the buffer or a buffer of the wrong size.
std::optional<Rgb8> sample_average_color(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t x, std::uint32_t y,
                                         std::uint16_t radius, bool premultiplied);

}  // namespace quoril
