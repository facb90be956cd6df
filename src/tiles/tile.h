// Tile: one 256 x 256 RGBA8 tile of a layer, mask or generated image, shared by reference
// count (layers, undo entries, snapshots, exports).
//
// Its pixels always exist as a packed blob; while resident they also live in a GPU slot,
// which may then hold newer pixels (`gpu_dirty`). Invariants: `gpu_dirty` implies `slot`;
// every field is read and written under the tile's mutex. When the last reference goes the
// destructor gives the slot back to the store.
#pragma once

#include "tiles/tile_blob.h"
#include "tiles/tile_store.h"
#include "common/shared_bytes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace quoril {

struct TileState {
  std::optional<TileSlot> slot;
  std::optional<uint64_t> residency_node;
  SharedBytes packed;  // shared with saves and snapshots, never changed while shared
  bool gpu_dirty = false;
};

class Tile {
 public:
  Tile(std::shared_ptr<TileStore> store, SharedBytes packed);
  ~Tile();  // drop_tile
  Tile(const Tile&) = delete;
  Tile& operator=(const Tile&) = delete;

  const std::shared_ptr<TileStore>& store() const { return store_; }

  std::mutex mutex;
  TileState state;  // guarded by `mutex`

 private:
  std::shared_ptr<TileStore> store_;
};

using TileRef = std::shared_ptr<Tile>;

TileRef tile_from_pixels(const std::shared_ptr<TileStore>& store, std::span<const uint8_t> pixels);
// The tile of the kTileBytes of pixels at `raw.data() + 1` (`raw` kRawBlobBytes long), the bytes
// pack_tile gives them: where that is the raw form, `raw` becomes the blob with no copy made
// and is left empty; otherwise it is left as it was, for the caller to fill again.
TileRef tile_from_raw_block(const std::shared_ptr<TileStore>& store, TileBlob& raw);
// A blob pack_tile made for `store`'s tiles ahead of the store, taken over as it is.
TileRef tile_from_packed_pixels(const std::shared_ptr<TileStore>& store, TileBlob&& blob);
// Up to kTileBytes: shorter input is extended with transparent bytes, longer input is cut.
TileRef tile_from_pixels_padded(const std::shared_ptr<TileStore>& store,
                                std::span<const uint8_t> bytes);
// Only well-formed blobs (strict decoder) make a tile; it keeps the bytes exactly as given.
std::optional<TileRef> tile_from_packed(const std::shared_ptr<TileStore>& store,
                                        std::span<const uint8_t> blob);
TileRef blank_tile(const std::shared_ptr<TileStore>& store);
// Colour is linear R, G, B, A; see solid_color_pixel.
TileRef solid_color_tile(const std::shared_ptr<TileStore>& store,
                         const std::array<double, 4>& linear_rgba);

void mark_tile_gpu_dirty(Tile& tile);
std::size_t packed_tile_size(Tile& tile);

// Packs each (index into `tiles`, pixel block) into that tile's blob and clears gpu_dirty,
// one tile per pool task. A tile's blob keeps its memory where the new form fits it (see
// pack_tile_into). The blocks stay the caller's.
struct PackItem {
  std::size_t index = 0;
  TilePixels pixels;
};
void pack_tiles_parallel(std::span<const TileRef> tiles, std::span<const PackItem> items);
// Unpacks every tile's blob (lenient), one tile per pool task, in the order of `tiles`.
std::vector<TilePixels> unpack_tiles_parallel(std::span<const TileRef> tiles);
// Same, into the caller's blocks (one per tile, each made kTileBytes long), so blocks kept
// from an earlier call are filled again instead of new memory being taken.
void unpack_tiles_parallel_into(std::span<const TileRef> tiles, std::vector<TilePixels>& out);

// True when the data-parallel pool has more than one thread.
bool pool_is_parallel();

// Straight sRGB RGBA8 to the tiles' form (premultiplied linear light, each channel
// sRGB-encoded), and back (alpha 0 and 255 keep their colour bytes as they are; a fully
// transparent pixel reads back as zeros).
void straight_to_tile_rgba8(std::span<std::uint8_t> pixels);
void tile_to_straight_rgba8(std::span<std::uint8_t> pixels);

}  // namespace quoril
