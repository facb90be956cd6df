// The packed tile blob: the compact CPU form of one 256 x 256 RGBA8 tile.
//
// Byte 0 tells the form: 0 = raw (the 262,144 pixel bytes follow, 262,145 bytes in all),
// 1 = runs (8-byte records: u32 little-endian pixel count, then the pixel's R, G, B, A).
// The encoder picks the run form only when it is strictly smaller (at most 32,767 runs).
// Two decoders: the lenient one always yields 262,144 bytes and never writes past them,
// whatever the counts say; the strict one refuses anything not exactly well formed and is
// the only one to use on blobs that come from files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quoril {

inline constexpr uint32_t kTileSize = 256;
inline constexpr uint32_t kTilePixels = kTileSize * kTileSize;           // 65,536
inline constexpr std::size_t kTileBytes = std::size_t{kTilePixels} * 4;  // 262,144
inline constexpr std::size_t kRawBlobBytes = kTileBytes + 1;             // 262,145
inline constexpr std::size_t kMaxRuns = 32'767;

using TileBlob = std::vector<uint8_t>;
using TilePixels = std::vector<uint8_t>;  // always kTileBytes long

// `pixels` must be exactly kTileBytes long.
TileBlob pack_tile(std::span<const uint8_t> pixels);
// The same bytes into `out`, keeping its memory when the new form fills at least half of it.
void pack_tile_into(std::span<const uint8_t> pixels, TileBlob& out);
// Makes the fresh pages under memory reserved for a raw blob present in one call before it is
// written, as pack_tile does for its own (a hint: without it they come as they are written).
void prepare_raw_tile_pages(uint8_t* p, std::size_t bytes);
// Whether pack_tile gives these pixels the raw form (the runs would be no smaller).
bool raw_form_is_smaller(std::span<const uint8_t> pixels);
// Lenient: malformed parts become transparent pixels; always kTileBytes.
TilePixels unpack_tile_blob(std::span<const uint8_t> blob);
// Same, into a caller's block of kTileBytes.
void unpack_tile_blob_into(std::span<const uint8_t> blob, std::span<uint8_t> out);
// Same, for the pixels [first, first + count) of the tile only, into `out` (count * 4 bytes):
// a strip of rows costs the writes of its own pixels, the runs before it only being counted.
void unpack_tile_blob_pixels_into(std::span<const uint8_t> blob, std::size_t first, std::size_t count,
                                  std::span<uint8_t> out);
// Strict: none for any blob that is not exactly well formed.
std::optional<TilePixels> decode_tile_blob(std::span<const uint8_t> blob);
// What the strict decoder accepts, checked without decoding: no pixels are made.
bool tile_blob_is_well_formed(std::span<const uint8_t> blob);

// The packed form of a fully transparent tile (one run of zero pixels), built once: the one
// blank tile every tile grid, loader and history shares.
const TileBlob& blank_tile_blob();

// One pixel of a solid colour: linear RGBA (premultiplied here by alpha in linear light),
// stored with the sRGB transfer function.
std::array<uint8_t, 4> solid_color_pixel(const std::array<double, 4>& linear_rgba);

struct FingerprintEntry {
  uint64_t tile_index = 0;
  const TileBlob* blob = nullptr;  // null: no tile in this cell
};
// FNV-1a over each entry's index and unpacked pixels; equal pixels in either blob form give
// equal fingerprints.
uint64_t fingerprint_tiles(std::span<const FingerprintEntry> entries);

}  // namespace quoril
