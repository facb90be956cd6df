/*
 * Turns the occupied cells of a tile grid into one flat byte stream and back. Going out,
 * detach_tile_slots lists the tiles, tile_stream_size plans the length and
 * for_each_tile_stream_piece lays out the bytes, which write_tile_stream copies into a buffer.
 * tile_stream_crc32 walks the same order by itself so that it can hash tiles in parallel, so a
 * change to the layout has to be made in both. Coming in, parse_tile_stream first reads the whole
 * list of slots and lengths from a ZipEntryReader, then has the tile bytes read together.
 */
#include "io/native/container/tile_stream.h"

#include "common/assert.h"
#include "common/memory_guard.h"
#include "io/native/container/zip_layout.h"
#include "io/native/container/zip_reader.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <new>

namespace quoril {

std::string_view tile_folder_name(TileFolder folder) {
  switch (folder) {
    case TileFolder::Layers: return "layers";
    case TileFolder::Masks: return "masks";
    case TileFolder::FolderMasks: return "gmasks";
  }
  return {};
}

std::string tile_entry_name(TileFolder folder, std::uint64_t owner_id) {
  return fmt::format("{}/{}.tiles", tile_folder_name(folder), owner_id);
}

// For the folder "layers", "layers/+007.tiles" is cut to "/+007.tiles", "+007.tiles", "+007" and
// "007", which gives 7.
std::optional<std::uint64_t> parse_tile_entry_name(std::string_view name,
                                                   std::string_view folder) {
  constexpr std::string_view kSuffix = ".tiles";
  if (!name.starts_with(folder) || !name.ends_with(kSuffix)) return std::nullopt;
  name.remove_prefix(folder.size());
  if (!name.starts_with('/')) return std::nullopt;
  name.remove_prefix(1);
  if (name.size() < kSuffix.size()) return std::nullopt;
  std::string_view id = name.substr(0, name.size() - kSuffix.size());
  if (id.starts_with('+')) id.remove_prefix(1);
  if (id.empty()) return std::nullopt;
  for (const char c : id)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  // from_chars reports a value past 64 bits through ec, so 18446744073709551616 is no match and
  // does not wrap to 0.
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
  if (ec != std::errc{} || end != id.data() + id.size()) return std::nullopt;
  return value;
}

// Tiles of 10 and 0 bytes give 4 + 18 + 8 = 30: an empty tile still costs its slot and length.
std::expected<std::uint64_t, std::string> tile_stream_size(
    std::span<const TileStreamEntry> tiles) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t size = 4;
  for (const auto& t : tiles) {
    // The length test comes first, so 8 + the length cannot wrap; the total is then compared by
    // subtraction, since adding first could wrap and hide the overflow.
    if (t.bytes.size() > std::numeric_limits<std::uint32_t>::max() ||
        kMax - size < 8 + t.bytes.size())
      return std::unexpected("native tile stream size overflowed");
    size += 8 + t.bytes.size();
  }
  return size;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_tile_stream(
    std::span<const TileStreamEntry> tiles) {
  const auto planned = tile_stream_size(tiles);
  if (!planned) return std::unexpected(planned.error());
  const std::uint64_t size = *planned;
  std::vector<std::uint8_t> out;
  try {
    // Where size_t is narrower than 64 bits, resize would take a truncated size. Throwing here
    // sends both refusals through the handler that also catches a failed resize.
    if (size > std::numeric_limits<std::size_t>::max() || !allocation_may_succeed(size))
      throw std::bad_alloc();
    out.resize(size);
  } catch (const std::bad_alloc&) {
    return std::unexpected("not enough memory to assemble native tile stream");
  }
  write_tile_stream(tiles, out);
  return out;
}

void for_each_tile_stream_piece(std::span<const TileStreamEntry> tiles,
                                const std::function<void(std::span<const std::uint8_t>)>& piece) {
  // One small buffer serves the count and then each tile's fields, so a span given to `piece`
  // holds its bytes only until `piece` returns; a receiver that needs them later has to copy them.
  std::uint8_t head[8];
  store_le32(head, static_cast<std::uint32_t>(tiles.size()));
  piece({head, 4});
  for (const auto& t : tiles) {
    store_le32(head, t.slot);
    store_le32(head + 4, static_cast<std::uint32_t>(t.bytes.size()));
    piece({head, 8});
    if (!t.bytes.empty()) piece(t.bytes);
  }
}

std::uint32_t tile_stream_crc32(std::span<const TileStreamEntry> tiles) {
  std::vector<std::uint32_t> tile_crcs(tiles.size());
  // Each task writes only its own element of tile_crcs, so no lock is needed. The joining below
  // stays serial because the order of the pieces decides the result.
  tbb::parallel_for(std::size_t{0}, tiles.size(),
                    [&](std::size_t i) { tile_crcs[i] = zip_crc32(tiles[i].bytes); });
  std::uint8_t head[8];
  store_le32(head, static_cast<std::uint32_t>(tiles.size()));
  std::uint32_t crc = zip_crc32({head, 4});
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    store_le32(head, tiles[i].slot);
    store_le32(head + 4, static_cast<std::uint32_t>(tiles[i].bytes.size()));
    // The eight header bytes continue the running CRC directly, then the tile's finished CRC is
    // joined on with the tile's length; an empty tile adds CRC 0 over 0 bytes and changes nothing.
    crc = zip_crc32({head, 8}, crc);
    crc = zip_crc32_combine(crc, tile_crcs[i], tiles[i].bytes.size());
  }
  return crc;
}

void write_tile_stream(std::span<const TileStreamEntry> tiles, std::span<std::uint8_t> out) {
  std::size_t at = 0;
  for_each_tile_stream_piece(tiles, [&](std::span<const std::uint8_t> bytes) {
    QUORIL_ASSERT(out.size() - at >= bytes.size(), "a tile stream fills exactly its planned size");
    std::memcpy(out.data() + at, bytes.data(), bytes.size());
    at += bytes.size();
  });
  // A stream shorter than the buffer would leave stale bytes at its end, so the total is checked
  // as well as each step.
  QUORIL_ASSERT(at == out.size(), "a tile stream fills exactly its planned size");
}

std::expected<std::vector<TileStreamEntry>, std::string> parse_tile_stream(
    ZipEntryReader& stream) {
  std::uint8_t head[8];
  if (stream.remaining() < 4 || !stream.read({head, 4}))
    return std::unexpected("tile stream too short");
  const std::uint32_t count = load_le32(head);
  // The bound comes before the two reserve calls, so a damaged count cannot ask for billions of
  // elements.
  if (count > kMaxTilesPerStream)
    return std::unexpected(fmt::format("tile stream declares {} tiles", count));
  std::vector<TileStreamEntry> tiles;
  std::vector<std::uint32_t> lengths;
  tiles.reserve(count);
  lengths.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Both header fields are read at once; the two tests only let the error say which field is cut
    // off.
    const std::uint64_t left = stream.remaining();
    if (left < 4) return std::unexpected("tile stream truncated at a slot");
    if (left < 8) return std::unexpected("tile stream truncated at a length");
    if (!stream.read({head, 8})) return std::unexpected("tile stream truncated at a slot");
    const std::uint32_t slot = load_le32(head);
    const std::uint32_t length = load_le32(head + 4);
    // The length is checked against what the stream still holds before anything is made;
    // the bytes are read once the whole list is known, all tiles at once on the task pool,
    // each straight into its own buffer.
    if (stream.remaining() < length) return std::unexpected("tile stream truncated in a tile");
    // The length test above meets defer's precondition. A later error return leaves the pieces
    // deferred, and the reader's skip_rest still reads them for the checksum.
    stream.defer(length);
    tiles.push_back({slot, {}});
    lengths.push_back(length);
  }
  if (stream.remaining() != 0) return std::unexpected("tile stream carries trailing bytes");
  // defer ignores a length of 0, so piece numbers and tile indexes can differ: lengths 5, 0, 7
  // make pieces 0 and 1, which belong to tiles 0 and 2.
  std::vector<std::size_t> tile_of_piece;
  tile_of_piece.reserve(tiles.size());
  for (std::size_t i = 0; i < tiles.size(); ++i)
    if (lengths[i] != 0) tile_of_piece.push_back(i);
  // The callback runs on several threads at once. Each call touches one tile of its own, and the
  // tiles vector must not grow or shrink while they run.
  const bool read = stream.read_deferred([&](std::size_t piece) {
    auto& bytes = tiles[tile_of_piece[piece]].bytes.reuse_storage();
    bytes.resize(lengths[tile_of_piece[piece]]);
    return std::span<std::uint8_t>(bytes);
  });
  if (!read) return std::unexpected("tile stream truncated in a tile");
  return tiles;
}

std::expected<std::vector<TileStreamEntry>, std::string> parse_tile_stream(
    std::span<const std::uint8_t> stream) {
  ZipEntryReader reader(stream);
  return parse_tile_stream(reader);
}

std::vector<TileStreamEntry> detach_tile_slots(TileSlotList& grid) {
  std::vector<TileStreamEntry> tiles;
  for (std::size_t slot = 0; slot < grid.size(); ++slot) {
    if (!grid[slot]) continue;
    tiles.push_back({static_cast<std::uint32_t>(slot), std::move(*grid[slot])});
    // Moving the value out leaves the optional engaged, so the cell has to be reset to count as
    // empty.
    grid[slot].reset();
  }
  return tiles;
}

void restore_tile_stream_into_grid(TileSlotList& grid, std::vector<TileStreamEntry>&& stream) {
  for (auto& t : stream) {
    QUORIL_ASSERT(t.slot < grid.size(), "native tile stream came from this exact grid");
    grid[t.slot] = std::move(t.bytes);
  }
  stream.clear();
}

}  // namespace quoril
