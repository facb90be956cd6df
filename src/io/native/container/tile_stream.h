// Tile streams: the data of each ".tiles" entry of a native container, holding the occupied
// cells of one tile grid (a layer, a layer mask or a folder mask):
//   u32 count N, then N times: u32 slot (row-major cell index), u32 length L, L bytes
// all little-endian, slots ascending, one tile per occupied cell. The tile bytes are packed
// tile blobs, opaque here. A grid has at most 4,096 cells (16,384 pixels a side), which is
// also the most tiles a stream may declare when read.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/shared_bytes.h"

namespace quoril {

class ZipEntryReader;

inline constexpr std::uint32_t kMaxTilesPerStream = 4096;

// A grid's cell list as records store it: one optional packed tile per cell, row-major.
using PackedTileBytes = SharedBytes;  // shared with the tiles, not copied
using TileSlotList = std::vector<std::optional<PackedTileBytes>>;

struct TileStreamEntry {
  std::uint32_t slot = 0;
  PackedTileBytes bytes;
};

// The three folders of tile entries, in the order they appear in a container.
enum class TileFolder { Layers, Masks, FolderMasks };

std::string_view tile_folder_name(TileFolder folder);  // "layers", "masks", "gmasks"

// "layers/7.tiles" and the like: the owner id in decimal without leading zeros.
std::string tile_entry_name(TileFolder folder, std::uint64_t owner_id);

// Matches "{folder}/{id}.tiles" where the id is an optional "+" and decimal digits whose
// value fits in 64 bits (leading zeros allowed); anything else is no match.
std::optional<std::uint64_t> parse_tile_entry_name(std::string_view name,
                                                   std::string_view folder);

// The stream's encoded size, 4 + the sum of (8 + tile length). Fails with "native tile
// stream size overflowed", also for a tile too long for its 32-bit length field.
std::expected<std::uint64_t, std::string> tile_stream_size(
    std::span<const TileStreamEntry> tiles);

// Hands the encoded stream to `piece` in order, without building it: the count, then each
// tile's slot and length and its bytes.
void for_each_tile_stream_piece(std::span<const TileStreamEntry> tiles,
                                const std::function<void(std::span<const std::uint8_t>)>& piece);

// The CRC-32 of the encoded stream, its tiles checked in parallel on the task pool.
std::uint32_t tile_stream_crc32(std::span<const TileStreamEntry> tiles);

// Writes the stream into `out`, which holds exactly tile_stream_size(tiles) bytes.
void write_tile_stream(std::span<const TileStreamEntry> tiles, std::span<std::uint8_t> out);

// Encodes a stream into a buffer of exactly its size. Errors: "native tile stream size
// overflowed", "not enough memory to assemble native tile stream".
std::expected<std::vector<std::uint8_t>, std::string> encode_tile_stream(
    std::span<const TileStreamEntry> tiles);

// Reads a stream, each tile's bytes straight into its own buffer (a length is checked
// against what the stream still holds first); refuses more than 4,096 tiles, truncation and
// trailing bytes.
std::expected<std::vector<TileStreamEntry>, std::string> parse_tile_stream(
    ZipEntryReader& stream);
std::expected<std::vector<TileStreamEntry>, std::string> parse_tile_stream(
    std::span<const std::uint8_t> stream);

// Moves every occupied cell's tile out of the grid (leaving the cell empty), in cell order.
std::vector<TileStreamEntry> detach_tile_slots(TileSlotList& grid);

// The inverse of detach_tile_slots: moves each tile back into its cell. Every slot must lie
// inside the grid the stream came from.
void restore_tile_stream_into_grid(TileSlotList& grid, std::vector<TileStreamEntry>&& stream);

}  // namespace quoril
