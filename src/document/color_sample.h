// Colour picks for the Eyedropper and its loupe, from a canvas-sized RGBA8 buffer or from a
// patch of one (a rectangle copied out around the pick, so a pick on a print-size canvas
// reads a few tiles instead of the whole canvas). Pixels are either premultiplied (the tiles'
// form: colour times alpha in linear light, stored sRGB-encoded) or straight. A patch gives
// exactly what the whole buffer gives wherever it holds every pixel the sample reads. The
// samplers answer none for a buffer whose length does not match its size, a point outside
// the canvas or a patch that misses pixels the sample reads, instead of failing.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/pixel_rect.h"
#include "common/rgb8.h"
#include "document/tile_copy.h"

namespace quoril {

enum class PixelForm : std::uint8_t { Straight, Premultiplied };

// The largest half-side a pick averages over; a larger radius counts as this one.
inline constexpr std::uint32_t kPickRadiusMax = 300;
// The half-side of the loupe's neighbourhood.
inline constexpr std::uint32_t kNeighbourhoodRadius = 4;

// A rectangle of a canvas's pixels: `rect` in canvas pixels (inclusive), `rgba` its rows of
// (x1 - x0 + 1) x 4 bytes.
struct CanvasPatch {
  PixelRect rect;
  std::vector<std::uint8_t> rgba;
};

// The pixels a sample at (x, y) inside a width x height canvas reads: the square of
// half-side min(radius, 300) clipped to the canvas (the loupe's: kNeighbourhoodRadius).
PixelRect pick_square(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y,
                      std::uint32_t radius);
// The rectangle widened outwards to whole 256-pixel cells, clipped to the canvas: what a
// reader of tiles unpacks anyway, so a pick moving within it needs no new read.
PixelRect widen_to_cells(const PixelRect& rect, std::uint32_t width, std::uint32_t height);
// The patch holds every pixel of the rectangle (and its bytes match its rectangle).
bool patch_holds(const CanvasPatch& patch, const PixelRect& rect);

// The alpha-weighted average colour, in linear light, of the square of half-side
// min(radius, 300) around (x, y) clipped to the buffer; none when the square is (nearly) fully
// transparent (alpha sum at most 2^-23).
std::optional<Rgb8> sample_average_color(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t x, std::uint32_t y,
                                         std::uint32_t radius, PixelForm form);
// The same from a patch of a width x height canvas.
std::optional<Rgb8> sample_average_color(const CanvasPatch& patch, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t x, std::uint32_t y, std::uint32_t radius, PixelForm form);

// The pixel's own colour bytes and its 9 x 9 neighbourhood (rows y-4..y+4, each row's columns
// x-4..x+4, coordinates clamped into the buffer, every pixel's four bytes as stored).
struct PixelNeighbourhood {
  Rgb8 color{};
  std::array<std::uint8_t, 324> pixels{};
};
std::optional<PixelNeighbourhood> sample_pixel_neighbourhood(std::span<const std::uint8_t> rgba,
                                                             std::uint32_t width, std::uint32_t height,
                                                             std::uint32_t x, std::uint32_t y);
std::optional<PixelNeighbourhood> sample_pixel_neighbourhood(const CanvasPatch& patch, std::uint32_t width,
                                                             std::uint32_t height, std::uint32_t x,
                                                             std::uint32_t y);

// The rectangle (inside the width x height canvas) of a layer grid, in the tiles' own form:
// only the tiles under it are read (GPU-newer ones read back first); cells without a tile,
// or past the end of the grid, are transparent.
std::expected<CanvasPatch, GpuTileError> read_grid_patch(const std::shared_ptr<TileStore>& store,
                                                         const TileGrid& grid, std::uint32_t width,
                                                         std::uint32_t height, const PixelRect& rect);

}  // namespace quoril
