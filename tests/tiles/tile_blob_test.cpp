#include "tiles/tile_blob.h"
#include "tiles/tile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

using namespace quoril;

namespace {

TilePixels pixels_with_runs(std::size_t runs) {
  // `runs - 1` single pixels alternating two colours, then one run for the rest.
  TilePixels p(kTileBytes, 0);
  for (std::size_t i = 0; i + 1 < runs; ++i) p[i * 4] = (i % 2) ? 1 : 2;
  return p;
}

TileBlob run_blob(std::initializer_list<std::pair<uint32_t, uint32_t>> runs) {
  TileBlob b{1};
  for (auto [count, pixel] : runs) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(count >> (8 * k)));
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(pixel >> (8 * k)));
  }
  return b;
}

TileBlob raw_blob(std::size_t pixel_bytes, uint8_t fill) {
  TileBlob b(pixel_bytes + 1, fill);
  b[0] = 0;
  return b;
}

}  // namespace

TEST(TileBlob, PackingChoosesTheSmallerForm) {
  struct Case {
    std::string name;
    TilePixels pixels;
    std::size_t blob_size;
    uint8_t form;
  };
  TilePixels all_differ(kTileBytes);
  for (std::size_t i = 0; i < kTilePixels; ++i) std::memcpy(&all_differ[i * 4], &i, 4);
  const Case cases[] = {
      {"transparent", TilePixels(kTileBytes, 0), 9, 1},
      {"32767 runs", pixels_with_runs(32'767), 262'137, 1},
      {"32768 runs", pixels_with_runs(32'768), kRawBlobBytes, 0},
      {"all differ", all_differ, kRawBlobBytes, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TileBlob blob = pack_tile(c.pixels);
    EXPECT_EQ(blob.size(), c.blob_size);
    EXPECT_EQ(blob[0], c.form);
    EXPECT_EQ(unpack_tile_blob(blob), c.pixels);
    EXPECT_EQ(decode_tile_blob(blob), c.pixels);
  }
  EXPECT_EQ(pack_tile(TilePixels(kTileBytes, 0)), (TileBlob{1, 0, 0, 1, 0, 0, 0, 0, 0}));
}

// Packing again into a tile's old blob gives the bytes a fresh pack gives, from every form
// to every other; the old memory is kept only when the new form fills at least half of it.
TEST(TileBlob, PackingIntoAnOldBlob) {
  TilePixels noise(kTileBytes);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  const TilePixels forms[] = {TilePixels(kTileBytes, 0), pixels_with_runs(30'000), noise,
                              pixels_with_runs(200)};
  for (const auto& before : forms) {
    for (const auto& after : forms) {
      TileBlob blob = pack_tile(before);
      const uint8_t* old_memory = blob.data();
      const std::size_t old_capacity = blob.capacity();
      pack_tile_into(after, blob);
      EXPECT_EQ(blob, pack_tile(after));
      const bool fits = blob.size() <= old_capacity && blob.size() >= old_capacity / 2;
      if (fits) {
        EXPECT_EQ(blob.data(), old_memory) << old_capacity << " -> " << blob.size();
      } else {
        EXPECT_EQ(blob.capacity(), blob.size()) << old_capacity << " -> " << blob.size();
      }
    }
  }

  auto store = make_tile_store(nullptr, 8);
  std::vector<TileRef> tiles;
  std::vector<PackItem> items;
  for (std::size_t i = 0; i < std::size(forms); ++i) {
    tiles.push_back(tile_from_pixels(store, forms[i]));
    items.push_back({i, forms[(i + 1) % std::size(forms)]});
  }
  pack_tiles_parallel(tiles, std::move(items));
  std::vector<TilePixels> kept(1, TilePixels(3, 7));
  unpack_tiles_parallel_into(tiles, kept);
  ASSERT_EQ(kept.size(), tiles.size());
  EXPECT_EQ(kept, unpack_tiles_parallel(tiles));
  for (std::size_t i = 0; i < tiles.size(); ++i)
    EXPECT_EQ(kept[i], forms[(i + 1) % std::size(forms)]) << i;
}

TEST(TileBlob, DecodersOnMalformedBlobs) {
  const uint32_t red = 0xFF0000FFu;  // R=255, A=255 in memory order
  auto red_then_clear = [&](std::size_t red_pixels) {
    TilePixels p(kTileBytes, 0);
    for (std::size_t i = 0; i < red_pixels; ++i) std::memcpy(&p[i * 4], &red, 4);
    return p;
  };
  TileBlob partial = run_blob({{kTilePixels, red}});
  partial.insert(partial.end(), {1, 2, 3});
  TileBlob full_raw = raw_blob(kTileBytes, 9);
  TilePixels nines(kTileBytes, 9);
  TilePixels short_raw_pixels(kTileBytes, 0);
  std::memset(short_raw_pixels.data(), 9, kTileBytes - 1);
  TilePixels grain(kTileBytes);
  for (std::size_t i = 0; i < grain.size(); ++i) grain[i] = std::uint8_t(i * 7 % 251);
  // Counts summing past 2^32 must be cut at the block's end, not wrapped.
  const TileBlob huge = run_blob({{0xFFFFFFFFu, red}, {0xFFFFFFFFu, 0}, {2, 0}});

  struct Case {
    std::string name;
    TileBlob blob;
    bool strict_ok;
    TilePixels lenient;
  };
  const Case cases[] = {
      {"empty", {}, false, TilePixels(kTileBytes, 0)},
      {"single byte 1", {1}, false, TilePixels(kTileBytes, 0)},
      {"first byte 2", {2, 0, 0, 1, 0, 0, 0, 0, 0}, false, TilePixels(kTileBytes, 0)},
      {"raw one byte short", raw_blob(kTileBytes - 1, 9), false, short_raw_pixels},
      {"raw one byte long", raw_blob(kTileBytes + 1, 9), false, nines},
      {"raw exact", full_raw, true, nines},
      {"runs sum to 65535", run_blob({{kTilePixels - 1, red}}), false,
       red_then_clear(kTilePixels - 1)},
      {"runs sum past 65536", run_blob({{kTilePixels, red}, {5, 0}}), false,
       red_then_clear(kTilePixels)},
      {"trailing partial record", partial, false, red_then_clear(kTilePixels)},
      {"zero counts between runs",
       run_blob({{0, 7}, {10, red}, {0, 9}, {kTilePixels - 10, 0}, {0, 1}}), true,
       red_then_clear(10)},
      {"huge counts", huge, false, red_then_clear(kTilePixels)},
      {"raw grain", pack_tile(grain), true, grain},
      {"many short runs", pack_tile(pixels_with_runs(3000)), true, pixels_with_runs(3000)},
  };
  // Parts of the tile: a strip of 32 rows, runs cut at both ends, the last pixel.
  const std::pair<std::size_t, std::size_t> parts[] = {
      {0, kTilePixels}, {0, 1}, {5, 7}, {9, 3000}, {2999, 2}, {32 * kTileSize, 32 * kTileSize},
      {kTilePixels - 1, 1}, {kTilePixels - 2, 2}, {kTilePixels, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_tile_blob(c.blob).has_value(), c.strict_ok);
    EXPECT_EQ(unpack_tile_blob(c.blob), c.lenient);
    for (const auto& [first, count] : parts) {
      TilePixels part(count * 4, 0xAB);  // stale bytes, as a reused block holds
      unpack_tile_blob_pixels_into(c.blob, first, count, part);
      EXPECT_TRUE(std::equal(part.begin(), part.end(), c.lenient.begin() + std::ptrdiff_t(first * 4)))
          << "pixels " << first << " to " << first + count;
    }
    auto store = make_tile_store(nullptr, 8);
    EXPECT_EQ(tile_from_packed(store, c.blob).has_value(), c.strict_ok);
  }
}

TEST(TileBlob, SolidColourTiles) {
  struct Case {
    std::array<double, 4> colour;
    std::array<uint8_t, 4> pixel;
  };
  const Case cases[] = {
      {{1, 0.3, 0.7, 0}, {0, 0, 0, 0}},
      {{1, 1, 1, 1}, {255, 255, 255, 255}},
      {{0.5, 0.5, 0.5, 1}, {188, 188, 188, 255}},
      {{2, -1, 0.5, 0.5}, {255, 0, 137, 128}},
  };
  auto store = make_tile_store(nullptr, 8);
  for (const auto& c : cases) {
    EXPECT_EQ(solid_color_pixel(c.colour), c.pixel);
    auto tile = solid_color_tile(store, c.colour);
    const auto px = unpack_tile_blob(tile->state.packed);
    EXPECT_EQ(0, std::memcmp(&px[kTileBytes - 4], c.pixel.data(), 4));
    EXPECT_EQ(packed_tile_size(*tile), 9u);
  }
}

TEST(TileBlob, FingerprintsCompareContentNotForm) {
  EXPECT_EQ(fingerprint_tiles({}), 0xcbf29ce484222325ull);
  const TileBlob runs = pack_tile(TilePixels(kTileBytes, 0));
  const TileBlob raw = raw_blob(kTileBytes, 0);
  const FingerprintEntry a[] = {{3, &runs}};
  const FingerprintEntry b[] = {{3, &raw}};
  const FingerprintEntry none[] = {{3, nullptr}};
  const FingerprintEntry other_index[] = {{4, &runs}};
  EXPECT_EQ(fingerprint_tiles(a), fingerprint_tiles(b));
  EXPECT_NE(fingerprint_tiles(a), fingerprint_tiles(none));
  EXPECT_NE(fingerprint_tiles(a), fingerprint_tiles(other_index));
}

TEST(TileBlobCheck, AgreesWithTheStrictDecoder) {
  const auto runs = [](std::vector<std::pair<uint32_t, uint8_t>> list) {
    TileBlob b{1};
    for (const auto& [count, v] : list) {
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(count >> (8 * i)));
      for (int i = 0; i < 4; ++i) b.push_back(v);
    }
    return b;
  };
  TileBlob trailing = runs({{kTilePixels, 1}});
  trailing.push_back(0);
  const std::vector<TileBlob> cases{
      {},
      {1},
      {2, 0, 0, 0},
      runs({{kTilePixels, 7}}),
      runs({{0, 1}, {kTilePixels - 1, 2}, {1, 3}, {0, 4}}),
      runs({{kTilePixels - 1, 2}}),
      runs({{kTilePixels, 2}, {1, 3}}),
      runs({{0xFFFFFFFFu, 2}}),
      trailing,
      raw_blob(kTileBytes, 5),
      raw_blob(kTileBytes - 1, 5),
      pack_tile(TilePixels(kTileBytes, 9)),
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(tile_blob_is_well_formed(cases[i]), decode_tile_blob(cases[i]).has_value()) << i;
}

TEST(TileMakers, PaddingBlankAndPackedCopies) {
  auto store = make_tile_store(nullptr, 8);
  const std::vector<uint8_t> three{1, 2, 3};
  TilePixels expected(kTileBytes, 0);
  expected[0] = 1, expected[1] = 2, expected[2] = 3;
  EXPECT_EQ(unpack_tile_blob(tile_from_pixels_padded(store, three)->state.packed), expected);
  std::vector<uint8_t> longer(kTileBytes + 10, 4);
  EXPECT_EQ(unpack_tile_blob(tile_from_pixels_padded(store, longer)->state.packed),
            TilePixels(kTileBytes, 4));
  EXPECT_EQ(blank_tile_blob(), pack_tile(TilePixels(kTileBytes, 0)));
  EXPECT_EQ(blank_tile(store)->state.packed, blank_tile_blob());
  // A valid raw blob of a flat tile is kept as given, not repacked.
  const TileBlob raw = raw_blob(kTileBytes, 0);
  EXPECT_EQ((*tile_from_packed(store, raw))->state.packed, raw);
  EXPECT_EQ(blank_tile(store)->store(), store);
}
