#include "canvas/tile_readback.h"

#include "tiles/live_slots.h"
#include "common/assert.h"
#include "platform/gpu/gpu.h"

#include <fmt/format.h>

#include <cstring>

namespace quoril {
namespace {

constexpr uint32_t kReadbackSlotColumns = kPageSize / kTileSize;
constexpr uint32_t kReadbackRowBytes = kTileSize * 4;

std::shared_ptr<gpu::Buffer> take_readback_buffer(TileStore& store, ReadbackPool pool) {
  if (auto b = take_pooled_readback_buffer(store, pool)) return b;
  const uint64_t size = pool == ReadbackPool::Tile ? kTileBytes : kBatchReadbackBytes;
  return store.device->create_buffer(
      {pool == ReadbackPool::Tile ? "tile readback" : "batch readback", size,
       gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
}

struct DirtyEntry {
  std::size_t index;
  TileSlot slot;
};

void pack_blocks(std::span<const TileRef> tiles, std::vector<PackItem> items) {
  if (items.size() >= kParallelPackTiles) {
    pack_tiles_parallel(tiles, std::move(items));
    return;
  }
  for (auto& item : items) {
    TileBlob blob = pack_tile(item.pixels);
    Tile& tile = *tiles[item.index];
    std::lock_guard lock(tile.mutex);
    tile.state.packed = std::move(blob);
    tile.state.gpu_dirty = false;
  }
}

// Strong references to every tile still alive in the residency list, in node storage order.
std::vector<TileRef> resident_tiles(TileStore& store) {
  std::vector<TileRef> out;
  std::lock_guard lock(store.state_mutex);
  for (std::size_t n = 1; n < store.state.residency.size(); ++n)
    if (auto t = store.state.residency[n].tile.lock()) out.push_back(std::move(t));
  return out;
}

}  // namespace

std::expected<std::vector<TilePixels>, GpuTileError> read_slot_squares(
    TileStore& store, ReadbackPool pool, std::span<const SlotSquare> squares) {
  QUORIL_ASSERT(!squares.empty() && squares.size() <= kReadbackBatchTiles &&
                    (pool == ReadbackPool::Batch || squares.size() == 1),
                "a read-back batch fits its buffer");
  gpu::Device& dev = *store.device;
  auto buffer = take_readback_buffer(store, pool);
  auto enc = dev.create_command_encoder();
  for (std::size_t j = 0; j < squares.size(); ++j) {
    const auto& sq = squares[j];
    enc.copy_texture_to_buffer({sq.page_texture, 0, {sq.column * kTileSize, sq.row * kTileSize, 0}},
                               {buffer, {j * kTileBytes, kReadbackRowBytes, kTileSize}},
                               {kTileSize, kTileSize, 1});
  }
  dev.queue().submit(enc.finish());
  if (!dev.poll_wait())
    return std::unexpected(record_tile_fault(store, GpuTileError::readback("device poll failed")));
  auto mapped = buffer->map_read(0, squares.size() * kTileBytes);
  if (!mapped)
    return std::unexpected(record_tile_fault(store, GpuTileError::readback("buffer map failed")));
  std::vector<TilePixels> blocks(squares.size());
  for (std::size_t j = 0; j < squares.size(); ++j)
    blocks[j].assign(mapped->begin() + j * kTileBytes, mapped->begin() + (j + 1) * kTileBytes);
  buffer->unmap();
  return_readback_buffer(store, pool, std::move(buffer));
  return blocks;
}

std::expected<void, GpuTileError> read_back_tiles(TileStore& store,
                                                  std::span<const TileRef> tiles) {
  if (auto f = tile_store_fault(store)) return std::unexpected(*f);
  std::vector<DirtyEntry> dirty;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    std::lock_guard lock(tiles[i]->mutex);
    if (!tiles[i]->state.gpu_dirty) continue;
    if (!tiles[i]->state.slot)
      return std::unexpected(
          record_tile_fault(store, GpuTileError::readback("dirty tile has no resident slot")));
    dirty.push_back({i, *tiles[i]->state.slot});
  }
  for (std::size_t start = 0; start < dirty.size(); start += kReadbackBatchTiles) {
    if (auto f = tile_store_fault(store)) return std::unexpected(*f);
    const std::size_t end = std::min(dirty.size(), start + kReadbackBatchTiles);
    std::vector<SlotSquare> squares;
    {
      std::lock_guard lock(store.state_mutex);
      for (std::size_t k = start; k < end; ++k) {
        const TileSlot s = dirty[k].slot;
        QUORIL_ASSERT(s.page < store.state.pages.size() && store.state.pages[s.page].has_value(),
                      "readback page live");
        squares.push_back(
            {store.state.pages[s.page]->texture, s.slot % kReadbackSlotColumns, s.slot / kReadbackSlotColumns});
      }
    }
    auto blocks = read_slot_squares(store, ReadbackPool::Batch, squares);
    if (!blocks) return std::unexpected(blocks.error());
    std::vector<PackItem> items;
    items.reserve(end - start);
    for (std::size_t k = start; k < end; ++k)
      items.push_back({dirty[k].index, std::move((*blocks)[k - start])});
    pack_blocks(tiles, std::move(items));
  }
  return {};
}

std::expected<std::vector<TilePixels>, GpuTileError> read_tile_pixels(
    TileStore& store, std::span<const TileRef> tiles) {
  if (auto r = read_back_tiles(store, tiles); !r) return std::unexpected(r.error());
  if (tiles.size() >= kParallelPackTiles) return unpack_tiles_parallel(tiles);
  std::vector<TilePixels> out(tiles.size());
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    out[i].resize(kTileBytes);
    std::lock_guard lock(tiles[i]->mutex);
    unpack_tile_blob_into(tiles[i]->state.packed, out[i]);
  }
  return out;
}

std::expected<void, GpuTileError> sync_all_tiles_to_cpu(TileStore& store) {
  if (auto f = tile_store_fault(store)) return std::unexpected(*f);
  const std::vector<TileRef> tiles = resident_tiles(store);
  for (std::size_t start = 0; start < tiles.size(); start += kReadbackBatchTiles) {
    const std::size_t n = std::min(kReadbackBatchTiles, tiles.size() - start);
    if (auto r = read_back_tiles(store, std::span(tiles).subspan(start, n)); !r) return r;
  }
  return {};
}

std::expected<uint64_t, GpuTileError> release_all_tile_pages(TileStore& store) {
  empty_readback_pools(store);
  if (auto f = tile_store_fault(store)) return std::unexpected(*f);
  if (auto r = sync_all_tiles_to_cpu(store); !r) return std::unexpected(r.error());
  std::vector<TileRef> holders;
  {
    std::lock_guard lock(store.state_mutex);
    std::size_t cursor = 1;
    while (auto live = next_live_slot_page(store.state, cursor)) holders.push_back(std::move(live->tile));
  }
  for (const TileRef& t : holders) {
    std::lock_guard lock(t->mutex);
    t->state.slot.reset();
    t->state.residency_node.reset();
    t->state.gpu_dirty = false;
  }
  return drop_all_pages(store);
}

std::shared_ptr<gpu::Buffer> make_region_readback_buffer(gpu::Device& device, uint32_t width,
                                                         uint32_t height) {
  const uint64_t row = (uint64_t{width} + 63) / 64 * 256;
  return device.create_buffer({"region readback", row * std::max(height, 1u),
                               gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
}

std::expected<std::vector<uint8_t>, std::string> read_back_texture_rgba(
    gpu::Device& device, const std::shared_ptr<gpu::Texture>& texture, uint32_t x, uint32_t y,
    uint32_t width, uint32_t height, const std::shared_ptr<gpu::Buffer>& buffer, uint32_t level) {
  const uint32_t row = (width + 63) / 64 * 256;
  if (width == 0 || height == 0) return std::vector<uint8_t>{};
  auto enc = device.create_command_encoder();
  enc.copy_texture_to_buffer({texture, level, {x, y, 0}}, {buffer, {0, row, height}},
                             {width, height, 1});
  device.queue().submit(enc.finish());
  if (auto w = device.poll_wait(); !w)
    return std::unexpected(fmt::format("GPU readback failed: {}", w.error()));
  auto mapped = buffer->map_read(0, uint64_t{row} * height);
  if (!mapped) return std::unexpected(fmt::format("GPU readback map failed: {}", mapped.error()));
  std::vector<uint8_t> out(std::size_t{width} * 4 * height);
  for (uint32_t r = 0; r < height; ++r)
    std::memcpy(out.data() + std::size_t{r} * width * 4, mapped->data() + std::size_t{r} * row,
                std::size_t{width} * 4);
  buffer->unmap();
  return out;
}

std::expected<std::vector<uint8_t>, std::string> read_back_texture_region(
    gpu::Device& device, const std::shared_ptr<gpu::Texture>& texture, uint32_t x, uint32_t y,
    uint32_t width, uint32_t height) {
  auto buffer = make_region_readback_buffer(device, width, height);
  return read_back_texture_rgba(device, texture, x, y, width, height, buffer);
}

std::shared_ptr<gpu::Texture> make_canvas_texture(gpu::Device& device, uint32_t width,
                                                  uint32_t height) {
  gpu::TextureDesc d;
  d.label = "canvas";
  d.size = {width, height, 1};
  d.format = gpu::TextureFormat::Rgba8UnormSrgb;
  d.usage =
      gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst | gpu::TextureUsage::RenderAttachment;
  return device.create_texture(d);
}

void clear_frame_cache(PlaybackFrameCache& cache) {
  cache.frames.clear();  // keeps its buckets
  cache.usage_order.clear();
  cache.total_bytes = 0;
}

}  // namespace quoril
