#include "canvas/layer_pixels.h"

#include "canvas/tile_readback.h"
#include "common/assert.h"
#include "common/pixel_resize.h"
#include "common/process_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quoril {
namespace {

constexpr std::size_t kTileRowBytes = std::size_t{kTileSize} * 4;

struct CellRect {
  uint32_t x = 0, y = 0, w = 0, h = 0;  // the part of the cell inside the canvas
};

CellRect cell_rect(CanvasSize size, uint64_t cell) {
  const uint32_t across = tiles_across(size);
  CellRect r;
  if (across == 0) return r;
  const uint64_t x = (cell % across) * kTileSize, y = (cell / across) * kTileSize;
  if (x >= size.width || y >= size.height) return r;
  r.x = static_cast<uint32_t>(x);
  r.y = static_cast<uint32_t>(y);
  r.w = std::min<uint32_t>(kTileSize, size.width - r.x);
  r.h = std::min<uint32_t>(kTileSize, size.height - r.y);
  return r;
}

struct PresentCell {
  uint32_t cell;
  TileRef tile;
};

std::vector<PresentCell> present_cells(TileCells cells, uint64_t limit) {
  std::vector<PresentCell> out;
  const uint64_t n = std::min<uint64_t>(cells.size(), limit);
  for (uint64_t i = 0; i < n; ++i)
    if (cells[i]) out.push_back({static_cast<uint32_t>(i), cells[i]});
  return out;
}

// The common read loop: batches of at most 64 tiles, each block handed to `place` with its
// cell index and dropped before the next batch. A tile found in several cells (a new canvas's
// paper is one tile in every cell) is read once: its block is kept, up to one batch of them,
// until its last cell has been placed. A 16384-pixel paper read 64 copies of one tile back.
template <typename Place>
std::expected<void, GpuTileError> read_present(TileStore& store,
                                               const std::vector<PresentCell>& present,
                                               Place&& place) {
  std::unordered_map<const void*, std::size_t> last_use;
  for (std::size_t k = 0; k < present.size(); ++k) last_use[present[k].tile.get()] = k;
  struct Kept {
    const void* tile;
    TilePixels block;
  };
  std::vector<Kept> kept;
  auto kept_block = [&](const void* tile) -> const TilePixels* {
    for (const Kept& k : kept)
      if (k.tile == tile) return &k.block;
    return nullptr;
  };
  std::vector<TileRef> batch;
  std::vector<std::size_t> slots;
  constexpr std::size_t kFromKept = SIZE_MAX;
  for (std::size_t start = 0; start < present.size(); start += kReadbackBatchTiles) {
    const std::size_t end = std::min(present.size(), start + kReadbackBatchTiles);
    batch.clear();
    slots.clear();
    for (std::size_t k = start; k < end; ++k) {
      if (kept_block(present[k].tile.get())) {
        slots.push_back(kFromKept);
        continue;
      }
      const auto same = std::find(batch.begin(), batch.end(), present[k].tile);
      slots.push_back(std::size_t(same - batch.begin()));
      if (same == batch.end()) batch.push_back(present[k].tile);
    }
    std::vector<TilePixels> blocks;
    if (!batch.empty()) {
      auto read = read_tile_pixels(store, batch);
      if (!read) return std::unexpected(read.error());
      blocks = std::move(*read);
    }
    for (std::size_t k = start; k < end; ++k) {
      const std::size_t slot = slots[k - start];
      place(present[k].cell, slot == kFromKept ? *kept_block(present[k].tile.get()) : blocks[slot]);
    }
    std::erase_if(kept, [&](const Kept& k) { return last_use[k.tile] < end; });
    for (std::size_t i = 0; i < batch.size() && kept.size() < kReadbackBatchTiles; ++i)
      if (last_use[batch[i].get()] >= end) kept.push_back({batch[i].get(), std::move(blocks[i])});
  }
  return {};
}

void copy_cell_into_canvas(CanvasSize size, uint32_t cell, const TilePixels& block,
                           std::span<uint8_t> canvas) {
  const CellRect r = cell_rect(size, cell);
  for (uint32_t row = 0; row < r.h; ++row)
    std::memcpy(canvas.data() + (std::size_t{r.y + row} * size.width + r.x) * 4,
                block.data() + row * kTileRowBytes, std::size_t{r.w} * 4);
}

#if defined(__SSE2__)
// The first pixel, in reading order, of the most opaque in a whole 4 x 4 block: the four rows'
// alphas side by side, their largest, then the first row and column holding it. A layer's
// clear and half-clear parts looked at every pixel one branch at a time, and the branches
// missed on soft edges and noise.
inline void most_opaque_of_block(const uint8_t* top_left, uint32_t& x, uint32_t& y, int& alpha) {
  __m128i rows[4];
  for (int k = 0; k < 4; ++k)
    rows[k] = _mm_srli_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(top_left + std::size_t{k} * kTileRowBytes)), 24);
  // Alphas fit in each lane's low 16 bits, so the 16-bit maximum is the 32-bit one.
  __m128i most = _mm_max_epi16(_mm_max_epi16(rows[0], rows[1]), _mm_max_epi16(rows[2], rows[3]));
  most = _mm_max_epi16(most, _mm_shuffle_epi32(most, _MM_SHUFFLE(1, 0, 3, 2)));
  most = _mm_max_epi16(most, _mm_shuffle_epi32(most, _MM_SHUFFLE(2, 3, 0, 1)));
  alpha = _mm_cvtsi128_si32(most);
  for (uint32_t k = 0; k < 4; ++k) {
    const int hits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(rows[k], most)));
    if (hits != 0) {
      y = k;
      x = static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(hits)));
      return;
    }
  }
}
#endif

uint8_t encode_byte(double linear) {
  const double v =
      linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  const double r = std::round(v * 255.0);
  return static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
}

std::expected<Thumbnail, GpuTileError> thumbnail_of(TileStore& store, CanvasSize size,
                                                    TileCells cells, uint64_t limit, uint32_t tw,
                                                    uint32_t th) {
  LayerThumbnailBuild build(size, cells.first(std::min<uint64_t>(cells.size(), limit)), tw, th);
  auto done = build.step(store, SIZE_MAX);
  if (!done) return std::unexpected(done.error());
  return build.finish();
}

}  // namespace

uint32_t tiles_across(CanvasSize s) { return (s.width + kTileSize - 1) / kTileSize; }
uint32_t tiles_down(CanvasSize s) { return (s.height + kTileSize - 1) / kTileSize; }

uint32_t canvas_tile_count(CanvasSize s) {
  const uint64_t n = uint64_t{tiles_across(s)} * tiles_down(s);
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

std::expected<std::vector<uint8_t>, GpuTileError> read_layer_pixels(TileStore& store,
                                                                    CanvasSize size,
                                                                    TileCells cells) {
  if (auto f = tile_store_fault(store)) return std::unexpected(*f);
  std::vector<uint8_t> out(std::size_t{size.width} * size.height * 4, 0);
  auto r = read_present(
      store, present_cells(cells, canvas_tile_count(size)),
      [&](uint32_t cell, const TilePixels& b) { copy_cell_into_canvas(size, cell, b, out); });
  if (!r) return std::unexpected(r.error());
  return out;
}

std::expected<PixelsAndBlobs, GpuTileError> read_layer_pixels_and_blobs(TileStore& store,
                                                                        CanvasSize size,
                                                                        TileCells cells) {
  if (auto f = tile_store_fault(store)) return std::unexpected(*f);
  PixelsAndBlobs out;
  out.pixels.assign(std::size_t{size.width} * size.height * 4, 0);
  const uint32_t count = canvas_tile_count(size);
  out.blobs.resize(count);
  for (uint32_t i = 0; i < count; ++i) out.blobs[i].cell = i;
  auto r =
      read_present(store, present_cells(cells, count), [&](uint32_t cell, const TilePixels& b) {
        out.blobs[cell].blob = pack_tile(b);
        copy_cell_into_canvas(size, cell, b, out.pixels);
      });
  if (!r) return std::unexpected(r.error());
  return out;
}

std::expected<MaskPlane, GpuTileError> read_back_mask_plane(TileStore& store, CanvasSize size,
                                                            TileCells mask_cells, bool enabled) {
  if (auto f = tile_store_fault(store)) return std::unexpected(*f);
  MaskPlane out{std::vector<uint8_t>(std::size_t{size.width} * size.height, 255), enabled};
  auto r = read_present(store, present_cells(mask_cells, canvas_tile_count(size)),
                        [&](uint32_t cell, const TilePixels& b) {
                          const CellRect rect = cell_rect(size, cell);
                          for (uint32_t row = 0; row < rect.h; ++row) {
                            uint8_t* dst =
                                out.plane.data() + std::size_t{rect.y + row} * size.width + rect.x;
                            const uint8_t* src = b.data() + row * kTileRowBytes;
                            for (uint32_t c = 0; c < rect.w; ++c) dst[c] = src[c * 4];
                          }
                        });
  if (!r) return std::unexpected(r.error());
  return out;
}

LayerThumbnailBuild::LayerThumbnailBuild(CanvasSize size, TileCells cells, uint32_t thumb_w,
                                         uint32_t thumb_h)
    : size_(size), cells_(cells.begin(), cells.end()), acc_(thumb_w, thumb_h) {}

std::expected<bool, GpuTileError> LayerThumbnailBuild::step(TileStore& store,
                                                            std::size_t max_cells) {
  if (auto f = tile_store_fault(store)) return std::unexpected(*f);
  std::vector<PresentCell> present;
  std::vector<TileRef> tiles;
  std::size_t i = next_;
  for (; i < cells_.size() && present.size() < max_cells; ++i)
    if (cells_[i]) {
      present.push_back({static_cast<uint32_t>(i), cells_[i]});
      tiles.push_back(cells_[i]);
    }
  // Sampled where the pixels lie: a raw blob in place, a run blob unpacked into the one block
  // the build keeps; only tiles newer on the GPU are read back first. Unpacking every tile
  // into fresh memory cost a layer's worth of new pages per thumbnail, just after an open
  // made the layers themselves.
  if (auto r = read_back_tiles(store, tiles); !r) return std::unexpected(r.error());
  for (const PresentCell& p : present) {
    SharedBytes packed;
    {
      std::lock_guard lock(p.tile->mutex);
      packed = p.tile->state.packed;
    }
    std::span<const uint8_t> pixels;
    if (packed.size() == kRawBlobBytes && packed[0] == 0) {
      pixels = std::span<const uint8_t>(packed.data() + 1, kTileBytes);
    } else {
      // One tile in many cells (a paper's) is unpacked once.
      if (block_source_.empty() || block_source_.data() != packed.data()) {
        block_.resize(kTileBytes);
        unpack_tile_blob_into(packed, block_);
        block_source_ = packed;
      }
      pixels = block_;
    }
    const CellRect rect = cell_rect(size_, p.cell);
    accumulate_thumbnail_block(pixels, rect.x, rect.y, rect.w, rect.h, size_, acc_);
  }
  next_ = i;
  return next_ >= cells_.size();
}

Thumbnail LayerThumbnailBuild::finish() const {
  Thumbnail t{std::vector<uint8_t>(std::size_t{acc_.width} * acc_.height * 4, 0), acc_.width,
              acc_.height};
  finish_thumbnail_pixels(acc_, t.pixels);
  return t;
}

std::expected<Thumbnail, GpuTileError> read_tile_grid_thumbnail(TileStore& store, CanvasSize size,
                                                                TileCells cells, uint32_t tw,
                                                                uint32_t th) {
  return thumbnail_of(store, size, cells, cells.size(), tw, th);
}

std::expected<Thumbnail, GpuTileError> read_layer_thumbnail(TileStore& store, CanvasSize size,
                                                            TileCells cells, uint32_t tw,
                                                            uint32_t th) {
  return thumbnail_of(store, size, cells, canvas_tile_count(size), tw, th);
}

void unpremultiply_linear_rgba8(std::span<uint8_t> px) { unpremultiply_linear_pixels(px); }

std::expected<void, GpuTileError> read_layer_cells_for_preview(TileStore& store, CanvasSize size,
                                                               TileCells cells,
                                                               std::span<const uint32_t> wanted,
                                                               std::span<uint8_t> buffer) {
  if (auto f = tile_store_fault(store)) return std::unexpected(*f);
  QUORIL_ASSERT(buffer.size() >= std::size_t{size.width} * size.height * 4,
                "a preview buffer covers the canvas");
  const uint32_t count = canvas_tile_count(size);
  std::vector<PresentCell> queued;
  for (uint32_t cell : wanted) {
    if (cell >= count) continue;  // outside the canvas grid: nothing to fill
    if (cell < cells.size() && cells[cell]) {
      queued.push_back({cell, cells[cell]});
      continue;
    }
    const CellRect r = cell_rect(size, cell);
    for (uint32_t row = 0; row < r.h; ++row)
      std::memset(buffer.data() + (std::size_t{r.y + row} * size.width + r.x) * 4, 0,
                  std::size_t{r.w} * 4);
  }
  auto r = read_present(store, queued, [&](uint32_t cell, const TilePixels& block) {
    TilePixels b = block;
    unpremultiply_linear_pixels(b);
    for (std::size_t i = 0; i < b.size(); i += 4) {
      const unsigned a = b[i + 3];
      for (int k = 0; k < 3; ++k) b[i + k] = static_cast<uint8_t>((b[i + k] * a + 127) / 255);
    }
    copy_cell_into_canvas(size, cell, b, buffer);
  });
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<std::vector<uint8_t>, GpuTileError> read_layer_region(TileStore& store,
                                                                    CanvasSize size,
                                                                    TileCells cells, uint64_t x,
                                                                    uint64_t y, uint64_t width,
                                                                    uint64_t height) {
  if (auto f = tile_store_fault(store)) return std::unexpected(*f);
  const uint64_t W = size.width, H = size.height;
  auto sat_add = [](uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; };
  const uint64_t x0 = std::min(x, W), x1 = std::min(sat_add(x, width), W);
  const uint64_t y0 = std::min(y, H), y1 = std::min(sat_add(y, height), H);
  const uint64_t rw = x1 - x0, rh = y1 - y0;
  std::vector<uint8_t> out(rw * rh * 4, 0);
  if (x >= x1 || y >= y1 || cells.empty()) return out;
  const uint64_t across = tiles_across(size);
  std::vector<PresentCell> present;
  for (uint64_t row = y0 / kTileSize; row <= (y1 - 1) / kTileSize; ++row) {
    for (uint64_t col = x0 / kTileSize; col <= (x1 - 1) / kTileSize; ++col) {
      const uint64_t cell = row * across + col;
      if (cell < cells.size() && cells[cell])
        present.push_back({static_cast<uint32_t>(cell), cells[cell]});
    }
  }
  auto r = read_present(store, present, [&](uint32_t cell, const TilePixels& b) {
    const uint64_t cx = (cell % across) * kTileSize, cy = (cell / across) * kTileSize;
    const uint64_t first_col = std::max(cx, x0), last_col = std::min(cx + kTileSize, x1);
    const uint64_t first_row = std::max(cy, y0), last_row = std::min(cy + kTileSize, y1);
    for (uint64_t row = first_row; row < last_row; ++row)
      std::memcpy(out.data() + ((row - y0) * rw + (first_col - x0)) * 4,
                  b.data() + (row - cy) * kTileRowBytes + (first_col - cx) * 4,
                  (last_col - first_col) * 4);
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

void accumulate_thumbnail_block(std::span<const uint8_t> block, uint32_t cell_x, uint32_t cell_y,
                                uint32_t inside_w, uint32_t inside_h, CanvasSize canvas,
                                ThumbnailAccumulator& acc, std::span<const uint8_t> mask) {
  if (inside_w == 0 || inside_h == 0) return;
  QUORIL_ASSERT(block.size() >= kTileBytes && inside_w <= kTileSize && inside_h <= kTileSize,
                "a thumbnail block is one tile");
  QUORIL_ASSERT(canvas.width > 0 && canvas.height > 0 && acc.width > 0 && acc.height > 0,
                "thumbnail sizes are at least 1");
  const auto& decode = srgb_to_linear_table();
  // Where each column and row of the cell lands in the thumbnail, worked out once a cell
  // rather than twice a sample: a 16384-pixel canvas takes sixteen million samples.
  std::array<uint32_t, kTileSize> thumb_x, thumb_y;
  for (uint32_t i = 0; i < inside_w; ++i)
    thumb_x[i] = static_cast<uint32_t>((uint64_t{cell_x + i} * acc.width) / canvas.width);
  for (uint32_t i = 0; i < inside_h; ++i)
    thumb_y[i] = static_cast<uint32_t>((uint64_t{cell_y + i} * acc.height) / canvas.height);
  for (uint32_t by = 0; by < inside_h; by += 4) {
    for (uint32_t bx = 0; bx < inside_w; bx += 4) {
      const uint32_t ey = std::min(by + 4, inside_h), ex = std::min(bx + 4, inside_w);
      uint32_t best_x = bx, best_y = by;
      int best_a = block[by * kTileRowBytes + bx * 4 + 3];
      if (best_a == 255) {
        // An opaque first pixel is the block's sample: most layers' insides end here.
#if defined(__SSE2__)
      } else if (ey - by == 4 && ex - bx == 4) {
        most_opaque_of_block(block.data() + by * kTileRowBytes + bx * 4, best_x, best_y, best_a);
        best_x += bx;
        best_y += by;
#endif
      } else {
        best_a = -1;
        for (uint32_t py = by; py < ey && best_a < 255; ++py) {
          for (uint32_t px = bx; px < ex; ++px) {
            const int a = block[py * kTileRowBytes + px * 4 + 3];
            if (a > best_a) {
              best_a = a, best_x = px, best_y = py;
              if (a == 255) break;
            }
          }
        }
      }
      const uint64_t tx = thumb_x[best_x], ty = thumb_y[best_y];
      const uint64_t index = ty * acc.width + tx;
      QUORIL_ASSERT(tx < acc.width && ty < acc.height, "a thumbnail sample lands inside");
      if (!mask.empty() && mask[index] == 0) continue;
      const uint8_t* p = &block[best_y * kTileRowBytes + best_x * 4];
      float* sum = &acc.sums[index * 4];
      if (best_a != 0) {
        sum[0] += decode[p[0]];
        sum[1] += decode[p[1]];
        sum[2] += decode[p[2]];
      }
      sum[3] += static_cast<float>(best_a);
      acc.weights[index] += 1.0f;
    }
  }
}

void finish_thumbnail_pixels(const ThumbnailAccumulator& acc, std::span<uint8_t> out,
                             std::span<const uint8_t> mask) {
  const std::size_t n = std::size_t{acc.width} * acc.height;
  QUORIL_ASSERT(out.size() >= n * 4, "the thumbnail buffer holds every pixel");
  for (std::size_t i = 0; i < n; ++i) {
    if (!mask.empty() && mask[i] == 0) continue;
    uint8_t* px = &out[i * 4];
    std::memset(px, 0, 4);
    const float w = acc.weights[i];
    if (!(w > 0.0f)) continue;
    const float a = acc.sums[i * 4 + 3] / w;
    if (!(a > 0.5f)) continue;
    const auto alpha = static_cast<uint8_t>(std::clamp(a, 0.0f, 255.0f));
    if (alpha == 0) continue;
    for (int k = 0; k < 3; ++k) {
      const double v = std::max(0.0, static_cast<double>(acc.sums[i * 4 + k] / w) * (255.0 / a));
      px[k] = encode_byte(v);
    }
    px[3] = alpha;
  }
}

}  // namespace quoril
