// Colour picks from a canvas-sized RGBA8 buffer, for the Eyedropper and its loupe. Buffers are
// either premultiplied (the tiles' form: colour times alpha in linear light, stored
// sRGB-encoded) or straight. Both samplers answer none for a buffer whose length is not
// width x height x 4 or a point outside it, instead of failing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "common/rgb8.h"

namespace quoril {

enum class PixelForm : std::uint8_t { Straight, Premultiplied };

// The largest half-side a pick averages over; a larger radius counts as this one.
inline constexpr std::uint32_t kPickRadiusMax = 300;

// The alpha-weighted average colour, in linear light, of the square of half-side
// min(radius, 300) around (x, y) clipped to the buffer; none when the square is (nearly) fully
// transparent (alpha sum at most 2^-23).
std::optional<Rgb8> sample_average_color(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t x, std::uint32_t y,
                                         std::uint32_t radius, PixelForm form);

// The pixel's own colour bytes and its 9 x 9 neighbourhood (rows y-4..y+4, each row's columns
// x-4..x+4, coordinates clamped into the buffer, every pixel's four bytes as stored).
struct PixelNeighbourhood {
  Rgb8 color{};
  std::array<std::uint8_t, 324> pixels{};
};
std::optional<PixelNeighbourhood> sample_pixel_neighbourhood(std::span<const std::uint8_t> rgba,
                                                             std::uint32_t width, std::uint32_t height,
                                                             std::uint32_t x, std::uint32_t y);

}  // namespace quoril
