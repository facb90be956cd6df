#include "tiles/tile.h"
#include "common/process_values.h"

#include "common/assert.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace quoril {
namespace {

TileRef make_tile(const std::shared_ptr<TileStore>& store, SharedBytes blob) {
  QUORIL_ASSERT(store != nullptr, "a tile belongs to a tile store");
  return std::make_shared<Tile>(store, std::move(blob));
}

}  // namespace

Tile::Tile(std::shared_ptr<TileStore> store, SharedBytes packed) : store_(std::move(store)) {
  state.packed = std::move(packed);
}

Tile::~Tile() {
  // No other reference exists, so the mutex is free; the slot goes back under the state
  // mutex without any tile mutex held.
  if (state.slot && store_) return_tile_slot(*store_, *state.slot);
}

TileRef tile_from_pixels(const std::shared_ptr<TileStore>& store, std::span<const uint8_t> pixels) {
  return make_tile(store, pack_tile(pixels));
}

TileRef tile_from_raw_block(const std::shared_ptr<TileStore>& store, TileBlob& raw) {
  QUORIL_ASSERT(raw.size() == kRawBlobBytes, "a raw block holds its form byte and one tile of pixels");
  const std::span<const uint8_t> pixels(raw.data() + 1, kTileBytes);
  if (!raw_form_is_smaller(pixels)) return tile_from_pixels(store, pixels);
  raw[0] = 0;
  return make_tile(store, std::exchange(raw, TileBlob{}));
}

TileRef tile_from_packed_pixels(const std::shared_ptr<TileStore>& store, TileBlob&& blob) {
  return make_tile(store, std::move(blob));
}

TileRef tile_from_pixels_padded(const std::shared_ptr<TileStore>& store,
                                std::span<const uint8_t> bytes) {
  if (bytes.size() == kTileBytes) return tile_from_pixels(store, bytes);
  TilePixels block(kTileBytes, 0);
  std::memcpy(block.data(), bytes.data(), std::min(bytes.size(), kTileBytes));
  return tile_from_pixels(store, block);
}

std::optional<TileRef> tile_from_packed(const std::shared_ptr<TileStore>& store,
                                        std::span<const uint8_t> blob) {
  if (!tile_blob_is_well_formed(blob)) return std::nullopt;
  return make_tile(store, TileBlob(blob.begin(), blob.end()));
}

TileRef blank_tile(const std::shared_ptr<TileStore>& store) {
  return make_tile(store, blank_tile_blob());
}

TileRef solid_color_tile(const std::shared_ptr<TileStore>& store,
                         const std::array<double, 4>& linear_rgba) {
  const auto px = solid_color_pixel(linear_rgba);
  TilePixels block(kTileBytes);
  for (std::size_t i = 0; i < kTileBytes; i += 4) std::memcpy(&block[i], px.data(), 4);
  return make_tile(store, pack_tile(block));
}

void mark_tile_gpu_dirty(Tile& tile) {
  // A tile marked after its slot was taken away breaks the dirty-implies-resident rule; the
  // next read-back reports that as the store's fault, so this must not end the program.
  std::lock_guard lock(tile.mutex);
  tile.state.gpu_dirty = true;
}

std::size_t packed_tile_size(Tile& tile) {
  std::lock_guard lock(tile.mutex);
  return tile.state.packed.size();
}

bool pool_is_parallel() { return tbb::this_task_arena::max_concurrency() > 1; }

void pack_tiles_parallel(std::span<const TileRef> tiles, std::span<const PackItem> items) {
  for (const auto& item : items)
    QUORIL_ASSERT(item.index < tiles.size(), "pack item names a tile of the list");
  tbb::parallel_for(std::size_t{0}, items.size(), [&](std::size_t i) {
    Tile& tile = *tiles[items[i].index];
    {
      // Packed straight into the tile's own blob, whose memory is kept when it fits.
      std::lock_guard lock(tile.mutex);
      pack_tile_into(items[i].pixels, tile.state.packed.reuse_storage());
      tile.state.gpu_dirty = false;
    }
  });
}

std::vector<TilePixels> unpack_tiles_parallel(std::span<const TileRef> tiles) {
  std::vector<TilePixels> out(tiles.size());
  tbb::parallel_for(std::size_t{0}, tiles.size(), [&](std::size_t i) {
    std::lock_guard lock(tiles[i]->mutex);
    out[i] = unpack_tile_blob(tiles[i]->state.packed);
  });
  return out;
}

void unpack_tiles_parallel_into(std::span<const TileRef> tiles, std::vector<TilePixels>& out) {
  out.resize(tiles.size());
  tbb::parallel_for(std::size_t{0}, tiles.size(), [&](std::size_t i) {
    out[i].resize(kTileBytes);
    std::lock_guard lock(tiles[i]->mutex);
    unpack_tile_blob_into(tiles[i]->state.packed, out[i]);
  });
}

namespace {

// Entry a * 256 + c: the tile byte c (premultiplied by a / 255 in linear light) made
// straight: decoded, divided by a / 255 (capped at 1), encoded, rounded.
const std::array<std::uint8_t, 65536>& tile_unpremultiply_table() {
  static const auto table = [] {
    std::array<std::uint8_t, 65536> t{};
    const auto& lin = srgb_to_linear_table();
    for (unsigned a = 1; a < 256; ++a)
      for (unsigned c = 0; c < 256; ++c) {
        const double v = std::min(1.0, double(lin[c]) / (a / 255.0));
        const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
        t[a * 256 + c] = static_cast<std::uint8_t>(std::clamp(std::lround(e * 255.0), 0L, 255L));
      }
    return t;
  }();
  return table;
}

}  // namespace

// Each table is asked for at the first pixel that needs it: building one is 65536 powers (about
// a millisecond), which the opaque and the empty pixels of a picture never need.
void straight_to_tile_rgba8(std::span<std::uint8_t> pixels) {
  const std::array<std::uint8_t, 65536>* scale = nullptr;
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned a = pixels[i + 3];
    if (a == 255) continue;
    if (a == 0) {  // what the table gives: no light at all
      pixels[i] = pixels[i + 1] = pixels[i + 2] = 0;
      continue;
    }
    if (!scale) scale = &linear_light_scale_table();
    for (int k = 0; k < 3; ++k) pixels[i + k] = (*scale)[pixels[i + k] * 256u + a];
  }
}

void tile_to_straight_rgba8(std::span<std::uint8_t> pixels) {
  const std::array<std::uint8_t, 65536>* t = nullptr;
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned a = pixels[i + 3];
    if (a == 0 || a == 255) continue;
    if (!t) t = &tile_unpremultiply_table();
    for (int k = 0; k < 3; ++k) pixels[i + k] = (*t)[a * 256 + pixels[i + k]];
  }
}

}  // namespace quoril
