/*
 * Checks the byte stream that carries the filled cells of a tile grid, and the archive entry names
 * such streams are stored under. The main path runs in a circle: tiles are detached from the grid,
 * encoded, checksummed, parsed and restored, and the grid must end as it began. Malformed streams
 * and names come back as errors or empty values, while a slot outside the grid ends the process.
 * The parser knows nothing of the grid's size beyond the limit of 4096 tiles, so the restore step
 * relies on its caller to pair a stream with the right grid.
 */
#include "io/native/container/tile_stream.h"
#include "io/native/container/zip_layout.h"
#include "io_native/zip_test_support.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

using test::Bytes;

TEST(TileStream, RoundTripsThroughTheGrid) {
  TileSlotList grid(4096);
  grid[4095] = Bytes{1, 2, 3, 4, 5};
  grid[3] = Bytes{9};
  const TileSlotList original = grid;

  // Detaching empties the grid and lists the filled cells by rising slot, whatever order they were
  // filled in: 3 comes before 4095 here.
  auto tiles = detach_tile_slots(grid);
  for (const auto& cell : grid) EXPECT_FALSE(cell);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0].slot, 3u);
  EXPECT_EQ(tiles[1].slot, 4095u);

  const auto stream = encode_tile_stream(tiles);
  ASSERT_TRUE(stream);
  // Numbers are little-endian u32: a count of 2, then slot, length and bytes for each tile. Slot
  // 4095 is 0x0FFF, written ff0f0000.
  EXPECT_EQ(*stream, test::from_hex("02000000 03000000 01000000 09"
                                    "ff0f0000 05000000 0102030405"));
  // The checksum taken straight from the tiles must match that of the encoded bytes, count
  // included. With no tiles the stream is still the four zero bytes of the count, so the checksum
  // is theirs.
  EXPECT_EQ(tile_stream_crc32(tiles), zip_crc32(*stream));
  EXPECT_EQ(tile_stream_crc32({}), zip_crc32(test::from_hex("00000000")));
  auto parsed = parse_tile_stream(*stream);
  ASSERT_TRUE(parsed) << parsed.error();
  restore_tile_stream_into_grid(grid, std::move(*parsed));
  EXPECT_EQ(grid, original);
}

TEST(TileStream, ParsingRefusesMalformedStreams) {
  const struct {
    const char* hex;
    const char* error;  // null: parses
  } cases[] = {
      {"000000", "tile stream too short"},
      {"00000000", nullptr},
      {"00000000 00", "tile stream carries trailing bytes"},
      {"01100000", "tile stream declares 4097 tiles"},
      {"01000000 0000", "tile stream truncated at a slot"},
      {"01000000 00000000 0100", "tile stream truncated at a length"},
      {"01000000 00000000 02000000 aa", "tile stream truncated in a tile"},
      {"01000000 00000000 02000000 aabb cc", "tile stream carries trailing bytes"},
  };
  // The count is checked before the tiles: 01100000 is 0x1001, or 4097, and is refused for its
  // size although no slot follows. Bytes left after the last tile are an error too.
  for (const auto& c : cases) {
    const auto r = parse_tile_stream(test::from_hex(c.hex));
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << c.hex;
    } else {
      ASSERT_FALSE(r) << c.hex;
      EXPECT_EQ(r.error(), c.error) << c.hex;
    }
  }
  // The largest count a grid can have is accepted.
  Bytes full = test::from_hex("00100000");
  // Each of these tiles names slot 0 and has length 0, so the parser accepts repeated slots and
  // empty tiles.
  for (std::uint32_t i = 0; i < 4096; ++i) {
    const Bytes tile = test::from_hex("00000000 00000000");
    full.insert(full.end(), tile.begin(), tile.end());
  }
  EXPECT_TRUE(parse_tile_stream(full));
}

TEST(TileStream, EntryNamesMatchOnlyTheirFolder) {
  const struct {
    const char* name;
    const char* folder;
    std::optional<std::uint64_t> id;
  } cases[] = {
      {"layers/7.tiles", "layers", 7},
      {"layers/007.tiles", "layers", 7},
      {"layers/+7.tiles", "layers", 7},
      {"gmasks/0.tiles", "gmasks", 0},
      {"layers/18446744073709551615.tiles", "layers", UINT64_MAX},
      {"layers/18446744073709551616.tiles", "layers", std::nullopt},
      {"layers/-7.tiles", "layers", std::nullopt},
      {"layers/+.tiles", "layers", std::nullopt},
      {"layers/.tiles", "layers", std::nullopt},
      {"layers/7.TILES", "layers", std::nullopt},
      {"layers/a/7.tiles", "layers", std::nullopt},
      {"layers/7 .tiles", "layers", std::nullopt},
      {"layers7.tiles", "layers", std::nullopt},
      {"masks/7.tiles", "layers", std::nullopt},
      {"gmasks/7.tiles", "masks", std::nullopt},
  };
  // The id may have a plus sign or leading zeros but must fit 64 bits: 18446744073709551615 passes
  // and one more does not. The folder must match from the start of the name, so "gmasks/7.tiles"
  // is not found under "masks".
  for (const auto& c : cases)
    EXPECT_EQ(parse_tile_entry_name(c.name, c.folder), c.id) << c.name << " in " << c.folder;
  EXPECT_EQ(tile_entry_name(TileFolder::Layers, 7), "layers/7.tiles");
  EXPECT_EQ(tile_entry_name(TileFolder::FolderMasks, 12), "gmasks/12.tiles");
}

TEST(TileStreamDeathTest, RestoringOutsideTheGridIsAProgramError) {
  TileSlotList grid(4);
  // A grid of 4 cells has slots 0 to 3, so slot 4 is the first one outside it.
  std::vector<TileStreamEntry> stream{{4, Bytes{1}}};
  EXPECT_DEATH(restore_tile_stream_into_grid(grid, std::move(stream)),
               "native tile stream came from this exact grid");
}

}  // namespace
}  // namespace quoril
