/*
 * Reads tile pixels back to main memory for strokes that sample colour, by two separate routes.
 * Layer and mask cells come from the tile store in batches and are then converted in place, while
 * backdrop cells come from the compositor's output. On the backdrop route a constructor snapshots
 * which tiles were current, keep_tile copies a tile aside before it is overwritten, and
 * read_backdrop_tiles takes each cell from its first available source: earlier read, kept copy,
 * close level or fresh composite. Results line up with the requested cells by position.
 */
#include "canvas/mixing_pickup.h"

#include "canvas/compositor.h"
#include "canvas/tile_readback.h"
#include "tiles/tile_blob.h"
#include "common/assert.h"
#include "common/pixel_resize.h"
#include "platform/gpu/gpu.h"

#include <fmt/format.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>

namespace quoril {

namespace {
// Bounds the memory of one round trip: a full backdrop chunk needs a 64 x 262,144 = 16,777,216
// byte readback buffer.
constexpr std::size_t kReadChunk = 64;
}

std::expected<std::vector<std::vector<std::uint8_t>>, GpuTileError> read_grid_cells(
    TileStore& store, const TileGrid& grid, std::span<const std::uint64_t> cells) {
  std::vector<std::vector<std::uint8_t>> out(cells.size());
  std::vector<std::size_t> present;
  // Holds positions in `cells`, not cell numbers. A cell past the grid's end or without a tile is
  // skipped, so its output buffer stays empty.
  for (std::size_t k = 0; k < cells.size(); ++k)
    if (cells[k] < grid.size() && grid[cells[k]]) present.push_back(k);
  for (std::size_t at = 0; at < present.size(); at += kReadChunk) {
    const std::size_t end = std::min(present.size(), at + kReadChunk);
    std::vector<TileRef> batch;
    for (std::size_t k = at; k < end; ++k) batch.push_back(grid[cells[present[k]]]);
    auto read = read_tile_pixels(store, batch);
    if (!read) return std::unexpected(read.error());
    // Goes back through `present` to the caller's order: for cells {5, 9, 7} where 9 has no tile,
    // present is {0, 2} and the second tile read lands in out[2].
    for (std::size_t k = at; k < end; ++k) out[present[k]] = std::move((*read)[k - at]);
  }
  return out;
}

std::expected<std::vector<std::vector<std::uint8_t>>, GpuTileError> read_tiles_for_sampling(
    TileStore& store, const TileGrid& grid, std::span<const std::uint64_t> cells, bool mask) {
  auto read = read_grid_cells(store, grid, cells);
  if (!read) return read;
  auto& tiles = *read;
  // Touches tiles[k] alone, which is what lets the calls run in parallel without locking.
  const auto convert = [&](std::size_t k) {
    std::vector<std::uint8_t>& px = tiles[k];
    if (mask) {
      // Must come before the loop, which would otherwise have no pixels to visit in a cell without
      // a tile.
      if (px.empty()) px.assign(kTileBytes, 255);
      for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i + 1] = px[i + 2] = px[i];
        px[i + 3] = 255;
      }
    } else if (!px.empty()) {
      unpremultiply_linear_pixels(px);
    }
  };
  // With a single thread in the current arena the plain loop does the same work without starting
  // tasks.
  if (tbb::this_task_arena::max_concurrency() > 1)
    tbb::parallel_for(std::size_t{0}, tiles.size(), convert);
  else
    for (std::size_t k = 0; k < tiles.size(); ++k) convert(k);
  return read;
}

// The tile count across is rounded up, so a width of 600 gives (600 + 255) / 256 = 3. It is
// computed from width_, which therefore has to stay declared before across_ in the class.
CompositeBackdrop::CompositeBackdrop(const Compositor& c)
    : close_(c.close.texture),
      width_(c.width),
      height_(c.height),
      across_((std::uint64_t{width_} + kTileSize - 1) / kTileSize),
      kept_(c.close_held.size()),
      read_(c.close_held.size()),
      stale_at_press_(c.close_held.size(), 0) {
  // `dirty` may be shorter than `close_held`; a tile past its end counts as current if it is held.
  for (std::size_t t = 0; t < stale_at_press_.size(); ++t)
    stale_at_press_[t] = !c.close_held[t] || (t < c.dirty.size() && c.dirty[t]);
}

void CompositeBackdrop::keep_tile(gpu::Device& device, const Compositor& c, std::uint64_t tile) {
  // A tile already read needs no copy, since read_ is consulted first. One stale at the press is
  // refused even if the close level has since been updated, because its pixels there are not those
  // the stroke found.
  if (tile >= kept_.size() || kept_[tile] || !read_[tile].empty() || stale_at_press_[tile]) return;
  if (!c.close.texture || c.close.texture != close_.lock() || !c.close_held[tile]) return;
  const auto slot = close_slot_origin(c, tile);
  if (!slot) return;
  const auto x = std::uint32_t(tile % across_ * kTileSize), y = std::uint32_t(tile / across_ * kTileSize);
  auto kept = device.create_texture({"kept backdrop tile", {kTileSize, kTileSize, 1}, 1, gpu::TextureDimension::D2,
                                     c.close.texture->format(), gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst, {}});
  auto encoder = device.create_command_encoder();
  // An edge tile is copied only as far as the canvas reaches: at width 600 the third column starts
  // at x = 512 and copies 88 pixels per row.
  encoder.copy_texture_to_texture({c.close.texture, 0, {(*slot)[0], (*slot)[1], 0}}, {kept, 0, {}},
                                  {std::min<std::uint32_t>(kTileSize, width_ - x),
                                   std::min<std::uint32_t>(kTileSize, height_ - y), 1});
  device.queue().submit(encoder.finish());
  kept_[tile] = std::move(kept);
  ++kept_count_;
}

std::expected<std::vector<std::vector<std::uint8_t>>, std::string> read_backdrop_tiles(
    Compositor& c, const DocumentLayers& doc, const CompositeInputs& in, CompositeBackdrop& backdrop,
    std::span<const std::uint64_t> cells) {
  constexpr std::uint32_t kRowBytes = kTileSize * 4;
  gpu::Device& device = *c.device;
  const std::uint32_t width = backdrop.width_, height = backdrop.height_;
  const std::uint64_t across = backdrop.across_;
  // Cell numbers depend on the canvas width, so after a resize the same number would name
  // different pixels and no fresh composite is made.
  const bool same_canvas = c.width == width && c.height == height;
  // The lock holds the texture for the whole call, so it cannot be released between choosing a
  // cell's source and copying it.
  const std::shared_ptr<gpu::Texture> close = backdrop.close_.lock();
  const bool watched = close && close == c.close.texture;
  // Cells not read before and set aside by nobody: from the close level where it still holds
  // them as the press found them, else composited on their own now.
  std::vector<std::uint64_t> fresh;
  for (std::uint64_t cell : cells) {
    QUORIL_ASSERT(cell < backdrop.kept_.size(), "a backdrop tile lies on the canvas");
    if (!backdrop.read_[cell].empty() || backdrop.kept_[cell]) continue;
    const bool held_as_found = watched && !backdrop.stale_at_press_[cell] && c.close_held[cell];
    if (!held_as_found && same_canvas) fresh.push_back(cell);
  }
  if (!fresh.empty()) {
    // All missing cells are composited in one call, before any readback. A failure returns here
    // with nothing added to read_.
    auto made = read_composite_tiles(c, doc, in, fresh);
    if (!made) return std::unexpected(fmt::format("The backdrop could not be composited: {}", made.error().message()));
    for (std::size_t k = 0; k < fresh.size(); ++k) backdrop.read_[fresh[k]] = std::move((*made)[k]);
  }
  std::vector<std::vector<std::uint8_t>> out;
  out.reserve(cells.size());
  for (std::size_t at = 0; at < cells.size(); at += kReadChunk) {
    const std::span<const std::uint64_t> chunk = cells.subspan(at, std::min(kReadChunk, cells.size() - at));
    auto buffer = device.create_buffer({"backdrop readback", chunk.size() * kTileBytes,
                                        gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    auto encoder = device.create_command_encoder();
    // Marks which parts of the buffer receive a copy; the unmarked ones are never taken from the
    // mapped memory.
    std::vector<std::uint8_t> copied(chunk.size(), 0);
    for (std::size_t k = 0; k < chunk.size(); ++k) {
      const std::uint64_t cell = chunk[k];
      if (!backdrop.read_[cell].empty()) continue;
      const auto x = std::uint32_t(cell % across * kTileSize), y = std::uint32_t(cell / across * kTileSize);
      // The tile as first found: set aside before anything was drawn over it, else still in
      // the close level.
      const std::shared_ptr<gpu::Texture>& kept = backdrop.kept_[cell];
      // A kept copy wins over the close level, whose slot may have been drawn over since. Kept
      // textures hold one tile from their origin, whereas the close level needs the slot's offset.
      const auto slot = kept || !watched ? std::nullopt : close_slot_origin(c, cell);
      if (!kept && !slot) continue;
      const gpu::Origin3d origin = kept ? gpu::Origin3d{} : gpu::Origin3d{(*slot)[0], (*slot)[1], 0};
      // Each cell has its own full-tile stretch of the buffer, so k = 3 starts at byte 786,432
      // even when edge tiles before it filled only part of theirs.
      encoder.copy_texture_to_buffer({kept ? kept : close, 0, origin}, {buffer, {k * kTileBytes, kRowBytes, kTileSize}},
                                     {std::min<std::uint32_t>(kTileSize, width - x),
                                      std::min<std::uint32_t>(kTileSize, height - y), 1});
      copied[k] = 1;
    }
    device.queue().submit(encoder.finish());
    // The copies have to finish on the GPU before the buffer is mapped for reading.
    if (auto waited = device.poll_wait(); !waited)
      return std::unexpected(fmt::format("The backdrop could not be read back: {}", waited.error()));
    auto mapped = buffer->map_read(0, buffer->size());
    if (!mapped) return std::unexpected(fmt::format("The backdrop could not be read back: {}", mapped.error()));
    for (std::size_t k = 0; k < chunk.size(); ++k) {
      const std::uint64_t cell = chunk[k];
      // Also catches a cell listed twice in one chunk: the first occurrence stores its pixels in
      // read_ and the second returns a copy of them.
      if (!backdrop.read_[cell].empty()) {
        out.push_back(backdrop.read_[cell]);
        continue;
      }
      // Only the part of an edge tile on the canvas was copied; the rest reads as clear.
      const std::uint64_t x = cell % across * kTileSize, y = cell / across * kTileSize;
      const std::uint64_t row_bytes = std::min<std::uint64_t>(kTileSize, width - x) * 4;
      const std::uint64_t rows = std::min<std::uint64_t>(kTileSize, height - y);
      // Starts all zero, which supplies the clear area beyond the canvas edge. A cell with no
      // source is returned like this too but not stored in read_, so a later call looks for it
      // again.
      std::vector<std::uint8_t> tile(kTileBytes, 0);
      for (std::uint64_t r = 0; copied[k] && r < rows; ++r)
        std::copy_n(mapped->data() + k * kTileBytes + r * kRowBytes, row_bytes, tile.data() + r * kRowBytes);
      // Kept as first read: the close level may give the slot away or draw over it later.
      if (copied[k]) backdrop.read_[cell] = tile;
      out.push_back(std::move(tile));
    }
    buffer->unmap();
  }
  return out;
}

}  // namespace quoril
