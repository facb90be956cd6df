// The CPU side of a layer tile: one 256 x 256 RGBA8 cell of a layer or mask grid, shared by
// reference count between grids, undo entries and exports. Pixels are premultiplied in
// linear light and stored sRGB-encoded.
//
// A tile always has a packed copy (the blob codec below) unless its GPU slot holds newer
// pixels (`gpu_newer`); then reads go through the store's GPU read-back. Nothing here
// touches a device: without one, tiles live on their packed copies alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

inline constexpr std::uint32_t kTileSize = 256;
inline constexpr std::size_t kTilePixels = 65536;
inline constexpr std::size_t kTileBytes = 262144;

using PackedBlob = std::vector<std::uint8_t>;

struct TileGpuSlot {
  std::uint64_t page = 0;
  std::uint32_t slot = 0;  // 0..63; column slot % 8, row slot / 8 in the page
};

// One tile. The mutex guards the slot, the packed copy and the GPU-newer flag.
struct Tile {
  mutable std::mutex mutex;
  std::optional<TileGpuSlot> gpu_slot;
  std::shared_ptr<const PackedBlob> packed;  // shared: blank tiles share one blob
  bool gpu_newer = false;
};

using TileRef = std::shared_ptr<Tile>;
// One cell per canvas grid cell, row-major; null is an empty cell.
using TileGrid = std::vector<TileRef>;

// The tile store's error, shown as a notice body by the layer commands.
struct GpuTileError {
  enum class Kind : std::uint8_t { DeviceAbandoned, ReadbackFailed, RecoveryRequiresAbandonment };
  Kind kind = Kind::DeviceAbandoned;
  std::string detail;  // ReadbackFailed only
  friend bool operator==(const GpuTileError&, const GpuTileError&) = default;
};
std::string gpu_tile_error_to_string(const GpuTileError& error);

// Reads the pixels of GPU-resident tiles back (batched, at most 64 per call) and stores
// them as the tiles' packed copies. Installed by the GPU canvas; absent without a device.
class TileReadback {
 public:
  virtual ~TileReadback() = default;
  virtual std::expected<void, GpuTileError> sync_to_packed(std::span<const TileRef> tiles) = 0;
};

// The part of the shared tile store that the document model needs: the fault state and the
// way to the GPU copies. The GPU canvas owns the pages and slots beside it.
struct TileStore {
  std::atomic_bool abandoned{false};
  mutable std::mutex mutex;
  std::optional<GpuTileError> recorded;  // first fault since the last recovery, under mutex
  TileReadback* readback = nullptr;

  void record_fault(GpuTileError error);
};

// DeviceAbandoned when the device is gone, else the first recorded fault, else none.
std::optional<GpuTileError> tile_store_fault(const TileStore& store);
std::optional<GpuTileError> recorded_tile_fault(const TileStore& store);

// Blob codec: byte 0 then the raw 262,144 bytes, or byte 1 then (u32 count, u32 pixel)
// little-endian runs, whichever is smaller.
PackedBlob pack_tile(std::span<const std::uint8_t> pixels);
// Lenient: always 262,144 bytes; a short or damaged run form leaves the rest transparent.
// Runs never write past the tile, whatever their counts say. For blobs from memory only.
std::vector<std::uint8_t> unpack_tile_blob(std::span<const std::uint8_t> blob);
// Strict: exactly one tile of pixels, or none.
bool packed_blob_is_valid(std::span<const std::uint8_t> blob);

TileRef blank_tile(TileStore& store);
TileRef solid_color_tile(TileStore& store, const float rgba[4]);
TileRef tile_from_pixels(TileStore& store, std::span<const std::uint8_t> pixels);
// A copy of the blob when it decodes strictly; none otherwise.
TileRef tile_from_packed(TileStore& store, std::span<const std::uint8_t> blob);

// The tile's current packed copy, reading a GPU-newer tile back first.
std::expected<std::shared_ptr<const PackedBlob>, GpuTileError> tile_packed(TileStore& store,
                                                                          const TileRef& tile);
// One 262,144-byte block per tile, in order.
std::expected<std::vector<std::vector<std::uint8_t>>, GpuTileError> read_tile_pixels(
    TileStore& store, std::span<const TileRef> tiles);

// A grid of independent tiles made from each present tile's packed form; empty cells stay
// empty. With allow_abandoned set, an abandoned device does not stop tiles whose packed
// copy is current.
std::expected<TileGrid, GpuTileError> copy_grid_through_packed(TileStore& store,
                                                               const TileGrid& grid,
                                                               bool allow_abandoned);

}  // namespace quoril
