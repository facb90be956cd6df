// Bringing tiles' packed blobs up to date with their GPU slots (in batches of at most 64,
// one submission and one mapping per batch), and reading texture regions back.
#pragma once

#include "tiles/tile.h"
#include "tiles/tile_store.h"
#include "common/gpu_fwd.h"

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace quoril {

inline constexpr std::size_t kReadbackBatchTiles = 64;
inline constexpr std::size_t kBatchReadbackBytes = kReadbackBatchTiles * kTileBytes;
// Chunks of at least this many tiles are packed on the pool; lists longer than it minus one
// are unpacked there.
inline constexpr std::size_t kParallelPackTiles = 8;

// One slot square to copy out of a page.
struct SlotSquare {
  std::shared_ptr<gpu::Texture> page_texture;
  uint32_t column = 0;
  uint32_t row = 0;
};

// Copies the squares (at most 64) into a pooled buffer, waits and maps it; records and
// returns "device poll failed" or "buffer map failed" on failure.
std::expected<std::vector<TilePixels>, GpuTileError> read_slot_squares(
    TileStore& store, ReadbackPool pool, std::span<const SlotSquare> squares);

std::expected<void, GpuTileError> read_back_tiles(TileStore& store, std::span<const TileRef> tiles);
std::expected<std::vector<TilePixels>, GpuTileError> read_tile_pixels(
    TileStore& store, std::span<const TileRef> tiles);
std::expected<void, GpuTileError> sync_all_tiles_to_cpu(TileStore& store);

// The page release of a memory warning: empties both read-back pools, then (when the store
// has no fault and every resident tile could be synced) takes every slot away and drops all
// pages. Returns the number of pages released.
std::expected<uint64_t, GpuTileError> release_all_tile_pages(TileStore& store);

// Reads a region of mip level 0 back as width x height x 4 bytes, rows packed.
std::expected<std::vector<uint8_t>, std::string> read_back_texture_region(
    gpu::Device& device, const std::shared_ptr<gpu::Texture>& texture, uint32_t x, uint32_t y,
    uint32_t width, uint32_t height);
// Region read-back buffer: rows of ceil(width / 64) x 256 bytes, `height` rows.
std::shared_ptr<gpu::Buffer> make_region_readback_buffer(gpu::Device& device, uint32_t width,
                                                         uint32_t height);
// Copies the region of mip `level` into `buffer` (laid out as above), waits, and returns
// packed rows.
std::expected<std::vector<uint8_t>, std::string> read_back_texture_rgba(
    gpu::Device& device, const std::shared_ptr<gpu::Texture>& texture, uint32_t x, uint32_t y,
    uint32_t width, uint32_t height, const std::shared_ptr<gpu::Buffer>& buffer, uint32_t level = 0);
std::shared_ptr<gpu::Texture> make_canvas_texture(gpu::Device& device, uint32_t width,
                                                  uint32_t height);

// The animation playback frame cache: frames in usage order (oldest first) with their byte
// sizes, the byte total, and each frame's GPU texture.
struct PlaybackFrameCache {
  struct Entry {
    uint32_t frame = 0;
    uint64_t bytes = 0;
  };
  std::deque<Entry> usage_order;
  uint64_t total_bytes = 0;
  std::unordered_map<uint32_t, std::shared_ptr<gpu::Texture>> frames;
};
void clear_frame_cache(PlaybackFrameCache& cache);

}  // namespace quoril
