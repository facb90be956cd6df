#include "document/color_sample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "common/process_values.h"
#include "document/tile_grid.h"
#include "tiles/tile_blob.h"

namespace quoril {

namespace {

// Pixels in rows of `stride` pixels, the first row's first pixel at canvas point (x0, y0):
// the whole buffer and a patch are read through the same loops, so they sum in the same order.
struct PixelRows {
  const std::uint8_t* data = nullptr;
  std::uint64_t x0 = 0, y0 = 0, stride = 0;
  const std::uint8_t* at(std::uint64_t x, std::uint64_t y) const {
    return data + ((y - y0) * stride + (x - x0)) * 4;
  }
};

bool inside_canvas(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y) {
  return width != 0 && height != 0 && x < width && y < height;
}

bool valid_point(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::uint32_t x,
                 std::uint32_t y) {
  if (!inside_canvas(width, height, x, y)) return false;
  return std::uint64_t{width} * height * 4 == rgba.size();  // cannot overflow in 64 bits
}

// The rows of a patch that holds the square; none when it does not.
std::optional<PixelRows> patch_rows(const CanvasPatch& patch, const PixelRect& square) {
  if (!patch_holds(patch, square)) return std::nullopt;
  return PixelRows{patch.rgba.data(), patch.rect.x0, patch.rect.y0, patch.rect.x1 - patch.rect.x0 + 1};
}

std::uint8_t encode_srgb(double c) {
  c = std::clamp(c, 0.0, 1.0);
  const double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::clamp(std::round(e * 255.0), 0.0, 255.0));
}

std::optional<Rgb8> average_over(const PixelRows& rows, const PixelRect& square, PixelForm form) {
  const auto& linear = srgb_to_linear_table();
  double sum[3] = {0, 0, 0}, weight = 0;
  for (std::uint64_t py = square.y0; py <= square.y1; ++py) {
    const std::uint8_t* p = rows.at(square.x0, py);
    for (std::uint64_t px = square.x0; px <= square.x1; ++px, p += 4) {
      const double a = p[3] / 255.0;
      for (int c = 0; c < 3; ++c) sum[c] += form == PixelForm::Straight ? a * linear[p[c]] : linear[p[c]];
      weight += a;
    }
  }
  if (weight <= 0x1p-23) return std::nullopt;
  return Rgb8{encode_srgb(sum[0] / weight), encode_srgb(sum[1] / weight), encode_srgb(sum[2] / weight)};
}

PixelNeighbourhood neighbourhood_of(const PixelRows& rows, std::uint32_t width, std::uint32_t height, std::uint32_t x,
                                    std::uint32_t y) {
  PixelNeighbourhood out;
  std::memcpy(out.color.data(), rows.at(x, y), 3);
  std::uint8_t* dst = out.pixels.data();
  for (std::int64_t dy = -4; dy <= 4; ++dy) {
    const auto sy = static_cast<std::uint64_t>(std::clamp<std::int64_t>(std::int64_t{y} + dy, 0, height - 1));
    for (std::int64_t dx = -4; dx <= 4; ++dx, dst += 4) {
      const auto sx = static_cast<std::uint64_t>(std::clamp<std::int64_t>(std::int64_t{x} + dx, 0, width - 1));
      std::memcpy(dst, rows.at(sx, sy), 4);
    }
  }
  return out;
}

}  // namespace

PixelRect pick_square(std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y,
                      std::uint32_t radius) {
  radius = std::min(radius, kPickRadiusMax);
  return {x > radius ? x - radius : 0, y > radius ? y - radius : 0,
          std::min<std::uint64_t>(width - 1, std::uint64_t{x} + radius),
          std::min<std::uint64_t>(height - 1, std::uint64_t{y} + radius)};
}

PixelRect widen_to_cells(const PixelRect& rect, std::uint32_t width, std::uint32_t height) {
  const auto cell_end = [](std::uint64_t v) { return v / kTileSize * kTileSize + kTileSize - 1; };
  return {rect.x0 / kTileSize * kTileSize, rect.y0 / kTileSize * kTileSize,
          std::min<std::uint64_t>(cell_end(rect.x1), width - 1), std::min<std::uint64_t>(cell_end(rect.y1), height - 1)};
}

bool patch_holds(const CanvasPatch& patch, const PixelRect& rect) {
  const PixelRect& p = patch.rect;
  if (p.x1 < p.x0 || p.y1 < p.y0) return false;
  if (patch.rgba.size() != (p.x1 - p.x0 + 1) * (p.y1 - p.y0 + 1) * 4) return false;
  return p.x0 <= rect.x0 && rect.x1 <= p.x1 && p.y0 <= rect.y0 && rect.y1 <= p.y1;
}

std::optional<Rgb8> sample_average_color(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t x, std::uint32_t y,
                                         std::uint32_t radius, PixelForm form) {
  if (!valid_point(rgba, width, height, x, y)) return std::nullopt;
  return average_over({rgba.data(), 0, 0, width}, pick_square(width, height, x, y, radius), form);
}

std::optional<Rgb8> sample_average_color(const CanvasPatch& patch, std::uint32_t width, std::uint32_t height,
                                         std::uint32_t x, std::uint32_t y, std::uint32_t radius, PixelForm form) {
  if (!inside_canvas(width, height, x, y)) return std::nullopt;
  const PixelRect square = pick_square(width, height, x, y, radius);
  const auto rows = patch_rows(patch, square);
  if (!rows) return std::nullopt;
  return average_over(*rows, square, form);
}

std::optional<PixelNeighbourhood> sample_pixel_neighbourhood(std::span<const std::uint8_t> rgba,
                                                             std::uint32_t width, std::uint32_t height,
                                                             std::uint32_t x, std::uint32_t y) {
  if (!valid_point(rgba, width, height, x, y)) return std::nullopt;
  return neighbourhood_of({rgba.data(), 0, 0, width}, width, height, x, y);
}

std::optional<PixelNeighbourhood> sample_pixel_neighbourhood(const CanvasPatch& patch, std::uint32_t width,
                                                             std::uint32_t height, std::uint32_t x,
                                                             std::uint32_t y) {
  if (!inside_canvas(width, height, x, y)) return std::nullopt;
  const auto rows = patch_rows(patch, pick_square(width, height, x, y, kNeighbourhoodRadius));
  if (!rows) return std::nullopt;
  return neighbourhood_of(*rows, width, height, x, y);
}

std::expected<CanvasPatch, GpuTileError> read_grid_patch(const std::shared_ptr<TileStore>& store,
                                                         const TileGrid& grid, std::uint32_t width,
                                                         std::uint32_t height, const PixelRect& rect) {
  QUORIL_ASSERT(rect.x0 <= rect.x1 && rect.y0 <= rect.y1 && rect.x1 < width && rect.y1 < height,
                "a patch lies inside its canvas");
  if (auto f = tile_store_fault(*store)) return std::unexpected(*f);
  const std::uint64_t across = grid_size_for_canvas(width, height).tiles_across;
  const std::uint64_t col0 = rect.x0 / kTileSize, col1 = rect.x1 / kTileSize;
  const std::uint64_t row0 = rect.y0 / kTileSize, row1 = rect.y1 / kTileSize;
  std::vector<TileRef> under;
  std::vector<std::uint64_t> cells;
  for (std::uint64_t row = row0; row <= row1; ++row) {
    for (std::uint64_t col = col0; col <= col1; ++col) {
      const std::uint64_t cell = row * across + col;
      if (cell >= grid.size() || !grid[cell]) continue;
      under.push_back(grid[cell]);
      cells.push_back(cell);
    }
  }
  auto blobs = read_tile_blobs(*store, under);
  if (!blobs) return std::unexpected(blobs.error());

  CanvasPatch patch;
  patch.rect = rect;
  const std::uint64_t patch_width = rect.x1 - rect.x0 + 1;
  patch.rgba.assign(patch_width * (rect.y1 - rect.y0 + 1) * 4, 0);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if ((*blobs)[i].empty()) continue;
    const TilePixels px = unpack_tile_blob((*blobs)[i]);
    const std::uint64_t cell_x = cells[i] % across * kTileSize, cell_y = cells[i] / across * kTileSize;
    const std::uint64_t x0 = std::max(rect.x0, cell_x), x1 = std::min(rect.x1, cell_x + kTileSize - 1);
    const std::uint64_t y0 = std::max(rect.y0, cell_y), y1 = std::min(rect.y1, cell_y + kTileSize - 1);
    for (std::uint64_t y = y0; y <= y1; ++y)
      std::memcpy(patch.rgba.data() + ((y - rect.y0) * patch_width + (x0 - rect.x0)) * 4,
                  px.data() + ((y - cell_y) * kTileSize + (x0 - cell_x)) * 4, (x1 - x0 + 1) * 4);
  }
  return patch;
}

}  // namespace quoril
