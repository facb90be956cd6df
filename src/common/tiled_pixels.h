// Where a canvas pixel lives in a canvas-sized scratch buffer: in plain rows, or in square
// tiles of 2^shift pixels a side laid one after another (a row of tiles, then the next), each
// tile's rows one after another. A thin stroke crossing a canvas in rows keeps a whole page
// resident for every row it crosses (a 4 KiB page of 4-byte pixels is 1024 pixels of one
// row); in 32-pixel tiles a page is a 32 x 32 square, so what is resident follows what the
// stroke touches. Runs of a row are contiguous only within one tile: readers and writers go
// along a row a run at a time (`run_end`).
#pragma once

#include "common/pixel_rect.h"
#include "common/zero_pages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace quoril {

// 32 x 32 pixels of 4 bytes: one tile is one 4 KiB page.
inline constexpr std::uint8_t kScratchTileShift = 5;

struct PixelLayout {
  std::uint32_t width = 0, height = 0;
  std::uint8_t shift = 0;  // 0: plain rows

  static constexpr PixelLayout rows(std::uint32_t w, std::uint32_t h) { return {w, h, 0}; }
  static constexpr PixelLayout tiled(std::uint32_t w, std::uint32_t h) { return {w, h, kScratchTileShift}; }

  constexpr std::uint64_t side() const { return std::uint64_t{1} << shift; }
  constexpr std::uint64_t tiles_across() const { return shift ? (std::uint64_t{width} + side() - 1) >> shift : 1; }
  constexpr std::uint64_t tiles_down() const { return shift ? (std::uint64_t{height} + side() - 1) >> shift : 1; }
  // The buffer's length in pixels (tiled: the edge tiles whole).
  constexpr std::size_t pixels() const {
    return shift ? tiles_across() * tiles_down() << (2 * shift) : std::size_t{width} * height;
  }
  // The pixel (x, y)'s index.
  constexpr std::size_t at(std::uint64_t x, std::uint64_t y) const {
    if (!shift) return y * width + x;
    const std::uint64_t m = side() - 1;
    return (((y >> shift) * tiles_across() + (x >> shift)) << (2 * shift)) + ((y & m) << shift) + (x & m);
  }
  // The last column of the contiguous run starting at column x that ends at or before x1.
  constexpr std::uint64_t run_end(std::uint64_t x, std::uint64_t x1) const {
    return shift ? std::min(x1, x | (side() - 1)) : x1;
  }
  bool operator==(const PixelLayout&) const = default;
};

// Calls f(x, y, index, n) for each contiguous run of the inclusive rectangle, row by row.
template <typename F>
void for_each_run(const PixelLayout& l, const PixelRect& r, F&& f) {
  for (std::uint64_t y = r.y0; y <= r.y1; ++y) {
    for (std::uint64_t x = r.x0; x <= r.x1;) {
      const std::uint64_t e = l.run_end(x, r.x1);
      f(x, y, l.at(x, y), static_cast<std::size_t>(e - x + 1));
      x = e + 1;
    }
  }
}

// Zeroes the inclusive rectangle of a zero-page buffer of `bytes_per_pixel`-byte pixels laid
// out by `l` that holds zeros everywhere outside it, handing its pages back (the tiles under
// the rectangle whole: outside it they hold zeros already).
inline void release_layout_rect(std::uint8_t* base, std::size_t bytes_per_pixel, const PixelLayout& l,
                                const PixelRect& r) {
  if (r.x1 < r.x0 || r.y1 < r.y0) return;
  if (!l.shift) {
    release_zero_rows(base + l.at(r.x0, r.y0) * bytes_per_pixel, std::size_t{l.width} * bytes_per_pixel,
                      (r.x1 - r.x0 + 1) * bytes_per_pixel, r.y1 - r.y0 + 1);
    return;
  }
  const std::size_t tile_bytes = (std::size_t{1} << (2 * l.shift)) * bytes_per_pixel;
  const std::uint64_t tx0 = r.x0 >> l.shift, tx1 = r.x1 >> l.shift;
  for (std::uint64_t ty = r.y0 >> l.shift; ty <= r.y1 >> l.shift; ++ty) {
    const std::size_t bytes = (tx1 - tx0 + 1) * tile_bytes;
    release_zero_rows(base + (ty * l.tiles_across() + tx0) * tile_bytes, bytes, bytes, 1);
  }
}

}  // namespace quoril
