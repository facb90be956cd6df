/*
 * Packs tile pixels into blobs and back, makes tiles from them, and reads tiles whose newest
 * pixels may be on the GPU. The reading functions first run sync_newer, which refreshes stale
 * packed copies through the store's readback, and then take the packed pointer under the tile's
 * mutex. Blobs are never changed once a tile holds them, so tiles can share them and they can be
 * decoded without a lock. Failures come back as GpuTileError, and a failed readback is also
 * recorded in the store.
 */
#include "document/tile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "common/numeric.h"

namespace quoril {

namespace {

constexpr std::uint8_t kRawForm = 0;
constexpr std::uint8_t kRunForm = 1;
constexpr std::size_t kRunBytes = 8;

// Assembling the value byte by byte makes the blob format independent of the host's byte order. A
// pixel loaded here and written by store_u32 keeps its R, G, B, A byte order.
std::uint32_t load_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

void store_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

// The new tile has no GPU slot and gpu_newer is false, so its packed blob is its current content.
TileRef tile_with_blob(std::shared_ptr<const PackedBlob> blob) {
  auto tile = std::make_shared<Tile>();
  tile->packed = std::move(blob);
  return tile;
}

// Built on first use, with thread-safe initialization by the language. It takes 9 bytes: the form
// byte and a single run of 65,536 zero pixels. Each blank tile is still a separate Tile, so giving
// one new pixels doesn't affect the others.
const std::shared_ptr<const PackedBlob>& blank_blob() {
  static const std::shared_ptr<const PackedBlob> blob = [] {
    std::vector<std::uint8_t> zero(kTileBytes, 0);
    return std::make_shared<const PackedBlob>(pack_tile(zero));
  }();
  return blob;
}

}  // namespace

std::string gpu_tile_error_to_string(const GpuTileError& error) {
  switch (error.kind) {
    case GpuTileError::Kind::DeviceAbandoned:
      return "GPU tile device has been abandoned";
    case GpuTileError::Kind::ReadbackFailed:
      return fmt::format("GPU tile readback failed: {}", error.detail);
    case GpuTileError::Kind::RecoveryRequiresAbandonment:
      return "GPU recovery snapshots require deliberate device abandonment";
  }
  // Reached only if kind holds a value outside the enumerators.
  return "GPU tile device has been abandoned";
}

void TileStore::record_fault(GpuTileError error) {
  std::lock_guard lock(mutex);
  // The first fault is kept and later ones are dropped until recorded is cleared.
  if (!recorded) recorded = std::move(error);
}

std::optional<GpuTileError> recorded_tile_fault(const TileStore& store) {
  std::lock_guard lock(store.mutex);
  return store.recorded;
}

std::optional<GpuTileError> tile_store_fault(const TileStore& store) {
  if (store.abandoned.load()) return GpuTileError{GpuTileError::Kind::DeviceAbandoned, {}};
  return recorded_tile_fault(store);
}

PackedBlob pack_tile(std::span<const std::uint8_t> pixels) {
  // Input beyond one tile is ignored, and so is a trailing partial pixel.
  std::size_t n = std::min(pixels.size(), kTileBytes) / 4;
  // Count runs first so the smaller form is chosen without building both.
  std::size_t runs = 0;
  for (std::size_t i = 0; i < n;) {
    std::uint32_t px = load_u32(&pixels[i * 4]);
    std::size_t j = i + 1;
    while (j < n && load_u32(&pixels[j * 4]) == px) ++j;
    ++runs;
    i = j;
  }
  PackedBlob out;
  // The run form needs a full tile and fewer than 32,768 runs; at 32,768 the runs alone take
  // 262,144 bytes and save nothing. Short input goes to the raw form, whose zero fill pads the
  // missing pixels as transparent.
  if (n == kTilePixels && runs * kRunBytes < kTileBytes) {
    out.resize(1 + runs * kRunBytes);
    out[0] = kRunForm;
    std::uint8_t* w = out.data() + 1;
    for (std::size_t i = 0; i < n;) {
      std::uint32_t px = load_u32(&pixels[i * 4]);
      std::size_t j = i + 1;
      while (j < n && load_u32(&pixels[j * 4]) == px) ++j;
      store_u32(w, std::uint32_t(j - i));
      store_u32(w + 4, px);
      w += kRunBytes;
      i = j;
    }
    return out;
  }
  out.assign(1 + kTileBytes, 0);
  out[0] = kRawForm;
  std::memcpy(out.data() + 1, pixels.data(), n * 4);
  return out;
}

std::vector<std::uint8_t> unpack_tile_blob(std::span<const std::uint8_t> blob) {
  std::vector<std::uint8_t> out(kTileBytes, 0);
  if (blob.empty()) return out;
  if (blob[0] == kRawForm) {
    // A short raw blob fills only the start of the tile, and extra bytes are ignored.
    std::size_t n = std::min(blob.size() - 1, kTileBytes);
    std::memcpy(out.data(), blob.data() + 1, n);
    return out;
  }
  if (blob[0] != kRunForm) return out;
  std::size_t at = 0;
  // An incomplete run at the end of the blob is skipped.
  for (std::size_t r = 1; r + kRunBytes <= blob.size() && at < kTilePixels; r += kRunBytes) {
    // Clamped to the space left: after a run of 65,000 pixels, a count of 1,000 writes only 536.
    std::size_t count = std::min<std::size_t>(load_u32(&blob[r]), kTilePixels - at);
    std::uint32_t px = load_u32(&blob[r + 4]);
    for (std::size_t k = 0; k < count; ++k) store_u32(&out[(at + k) * 4], px);
    at += count;
  }
  return out;
}

bool packed_blob_is_valid(std::span<const std::uint8_t> blob) {
  if (blob.empty()) return false;
  if (blob[0] == kRawForm) return blob.size() == 1 + kTileBytes;
  if (blob[0] != kRunForm || (blob.size() - 1) % kRunBytes != 0) return false;
  // Rejecting zero counts and stopping as soon as the total passes one tile bounds the loop to
  // 65,536 runs, however long the blob is. A blob with the run form byte alone ends with total 0
  // and fails.
  std::uint64_t total = 0;
  for (std::size_t r = 1; r < blob.size(); r += kRunBytes) {
    std::uint32_t count = load_u32(&blob[r]);
    if (count == 0) return false;
    total += count;
    if (total > kTilePixels) return false;
  }
  return total == kTilePixels;
}

TileRef blank_tile(TileStore&) { return tile_with_blob(blank_blob()); }

TileRef solid_color_tile(TileStore& store, const float rgba[4]) {
  std::uint8_t px[4];
  for (int c = 0; c < 4; ++c)
    px[c] = saturating_round<std::uint8_t>(clamp_nan_to_lo(rgba[c], 0.0f, 1.0f) * 255.0f);
  if (px[0] == 0 && px[1] == 0 && px[2] == 0 && px[3] == 0) return blank_tile(store);
  // Writes the single-run blob directly, without filling and scanning a whole tile: form byte at
  // 0, count at 1, pixel at 5.
  auto blob = std::make_shared<PackedBlob>(1 + kRunBytes);
  (*blob)[0] = kRunForm;
  store_u32(blob->data() + 1, std::uint32_t(kTilePixels));
  std::memcpy(blob->data() + 5, px, 4);
  return tile_with_blob(std::move(blob));
}

TileRef tile_from_pixels(TileStore&, std::span<const std::uint8_t> pixels) {
  return tile_with_blob(std::make_shared<const PackedBlob>(pack_tile(pixels)));
}

TileRef tile_from_packed(TileStore&, std::span<const std::uint8_t> blob) {
  // The strict check matters because unpack_tile_blob would quietly turn damage into transparent
  // pixels. A null result looks like an empty cell in a TileGrid, so callers must test it before
  // storing it.
  if (!packed_blob_is_valid(blob)) return nullptr;
  return tile_with_blob(std::make_shared<const PackedBlob>(blob.begin(), blob.end()));
}

namespace {

// Brings GPU-newer tiles among `tiles` back into their packed copies, 64 at a time.
std::expected<void, GpuTileError> sync_newer(TileStore& store, std::span<const TileRef> tiles) {
  std::vector<TileRef> newer;
  for (const auto& t : tiles) {
    if (!t) continue;
    // Held only for this check and released before the readback, which has to replace the packed
    // copies of these same tiles.
    std::lock_guard lock(t->mutex);
    if (t->gpu_newer || !t->packed) newer.push_back(t);
  }
  // Returning before the device check lets tiles with current packed copies be read without a
  // device or after it was abandoned.
  if (newer.empty()) return {};
  if (!store.readback || store.abandoned.load())
    return std::unexpected(GpuTileError{GpuTileError::Kind::DeviceAbandoned, {}});
  // 150 stale tiles go out as batches of 64, 64 and 22. If a batch fails, the rest are not
  // attempted, while the batches before it stay synced.
  for (std::size_t i = 0; i < newer.size(); i += 64) {
    std::size_t n = std::min<std::size_t>(64, newer.size() - i);
    auto r = store.readback->sync_to_packed(std::span(newer).subspan(i, n));
    if (!r) {
      store.record_fault(r.error());
      return std::unexpected(r.error());
    }
  }
  return {};
}

}  // namespace

// The tile must not be null: sync_newer skips a null entry, but the lock below dereferences it.
std::expected<std::shared_ptr<const PackedBlob>, GpuTileError> tile_packed(TileStore& store,
                                                                          const TileRef& tile) {
  TileRef one[1] = {tile};
  if (auto r = sync_newer(store, one); !r) return std::unexpected(r.error());
  std::lock_guard lock(tile->mutex);
  return tile->packed;
}

std::expected<std::vector<std::vector<std::uint8_t>>, GpuTileError> read_tile_pixels(
    TileStore& store, std::span<const TileRef> tiles) {
  if (auto r = sync_newer(store, tiles); !r) return std::unexpected(r.error());
  std::vector<std::vector<std::uint8_t>> out;
  out.reserve(tiles.size());
  for (const auto& t : tiles) {
    if (!t) {
      // An empty cell still gets a zero block, so that result i belongs to tile i.
      out.emplace_back(kTileBytes, 0);
      continue;
    }
    std::shared_ptr<const PackedBlob> blob;
    {
      // Only the pointer is copied under the lock; the shared reference keeps the blob alive while
      // it is unpacked outside.
      std::lock_guard lock(t->mutex);
      blob = t->packed;
    }
    out.push_back(blob ? unpack_tile_blob(*blob) : std::vector<std::uint8_t>(kTileBytes, 0));
  }
  return out;
}

std::expected<TileGrid, GpuTileError> copy_grid_through_packed(TileStore& store,
                                                               const TileGrid& grid,
                                                               bool allow_abandoned) {
  if (!allow_abandoned && store.abandoned.load())
    return std::unexpected(GpuTileError{GpuTileError::Kind::DeviceAbandoned, {}});
  // Even with allow_abandoned, one tile that still needs a readback fails the whole copy; no
  // partial grid is returned.
  if (auto r = sync_newer(store, grid); !r) return std::unexpected(r.error());
  // A tile that appears in two cells of the source becomes two separate tiles here.
  TileGrid out(grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) {
    if (!grid[i]) continue;
    std::lock_guard lock(grid[i]->mutex);
    // Blobs are immutable once made, so the copy may share the bytes; the tile is its own.
    out[i] = tile_with_blob(grid[i]->packed);
  }
  return out;
}

}  // namespace quoril
