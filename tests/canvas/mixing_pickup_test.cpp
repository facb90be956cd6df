#include "canvas/mixing_pickup.h"
#include "canvas/compositor.h"
#include "canvas/tile_residency.h"
#include "document/layers.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "platform_gpu/headless_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

using namespace quoril;

namespace {

TilePixels tile_of(std::array<std::uint8_t, 4> first, std::array<std::uint8_t, 4> rest) {
  TilePixels px(kTileBytes);
  for (std::size_t i = 0; i < px.size(); i += 4) std::copy_n((i == 0 ? first : rest).data(), 4, px.data() + i);
  return px;
}

}  // namespace

TEST(MixingPickup, LayerTilesComeBackStraightAndMaskTilesGrey) {
  auto store = make_tile_store(nullptr, 8);
  // Cell 0 holds a half-covered pixel and opaque ones; cell 1 is empty; cell 2 a clear pixel.
  const TileGrid layer{tile_from_pixels(store, tile_of({64, 64, 64, 128}, {10, 20, 30, 255})), TileRef{},
                       tile_from_pixels(store, tile_of({0, 0, 0, 0}, {5, 6, 7, 255}))};
  const std::uint64_t cells[] = {0, 1, 2};
  auto read = read_tiles_for_sampling(*store, layer, cells, false);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  ASSERT_EQ(read->size(), 3u);
  EXPECT_GT((*read)[0][0], 64) << "a half-covered pixel comes back brighter";
  EXPECT_EQ((*read)[0][3], 128);
  EXPECT_EQ((*read)[0][4], 10) << "opaque pixels keep their bytes";
  EXPECT_TRUE((*read)[1].empty()) << "a cell without a tile picks up nothing";
  EXPECT_EQ((*read)[2][0], 0) << "clear pixels keep their bytes";
  EXPECT_EQ((*read)[2][3], 0);

  // A mask reads as opaque grey; a mask cell without a tile reveals everything: white.
  const TileGrid mask{tile_from_pixels(store, tile_of({200, 0, 0, 255}, {90, 0, 0, 255})), TileRef{}};
  const std::uint64_t mask_cells[] = {0, 1};
  auto grey = read_tiles_for_sampling(*store, mask, mask_cells, true);
  ASSERT_TRUE(grey.has_value());
  EXPECT_EQ((*grey)[0][0], 200);
  EXPECT_EQ((*grey)[0][1], 200);
  EXPECT_EQ((*grey)[0][2], 200);
  EXPECT_EQ((*grey)[0][3], 255);
  EXPECT_EQ((*grey)[0][5], 90);
  for (int k = 0; k < 4; ++k) EXPECT_EQ((*grey)[1][k], 255);
}

namespace {

// A compositor whose whole close level holds a picture whose every pixel says where it is: x and
// y within the tile in the first two bytes, the tile's index in the third; every tile held and
// current, as after a whole composite. The document is empty: a tile composited again is clear.
struct LocatedCanvas {
  std::unique_ptr<Compositor> c;
  DocumentLayers doc;
  CompositeInputs inputs;
};

std::optional<LocatedCanvas> located_canvas(const std::shared_ptr<gpu::Device>& dev, std::uint32_t w, std::uint32_t h) {
  auto made = create_compositor(dev, make_gpu_tile_store(dev, 16));
  if (!made) return std::nullopt;
  LocatedCanvas out;
  out.c = std::move(*made);
  Compositor& c = *out.c;
  reset_canvas(c, w, h);
  const std::uint32_t across = (w + 255) / 256;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
      p[0] = std::uint8_t(x % 256);
      p[1] = std::uint8_t(y % 256);
      p[2] = std::uint8_t(y / 256 * across + x / 256);
      p[3] = 255;
    }
  dev->queue().write_texture({c.close.texture, 0, {}}, px, {0, w * 4, h}, {w, h, 1});
  std::fill(c.dirty.begin(), c.dirty.end(), 0);
  std::fill(c.close_held.begin(), c.close_held.end(), 1);
  return out;
}

std::array<std::uint8_t, 4> at(const std::vector<std::uint8_t>& tile, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = tile.data() + (std::size_t{y} * 256 + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

// The backdrop keeps the composite as it found it: a tile set aside before it is drawn over
// reads as it was, one never drawn over reads from the close level, which still holds it; every
// tile reads as first read from then on, and a tile the close level no longer holds is
// composited on its own.
TEST(MixingPickup, TheBackdropReadsTheCompositeAsItFoundItTileByTile) {
  auto dev = quoril::testing::shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  // 9 x 8 tiles (more than one chunk of 64), the last column 44 pixels wide, the last row 4 high.
  constexpr std::uint32_t w = 8 * 256 + 44, h = 7 * 256 + 4;
  auto canvas = located_canvas(dev, w, h);
  ASSERT_TRUE(canvas.has_value());
  Compositor& c = *canvas->c;
  CompositeBackdrop backdrop(c);
  EXPECT_EQ(backdrop.kept_tiles(), 0u) << "nothing is copied when it is taken";

  // Tiles drawn over since: every third, an edge tile among them, each kept before its draw
  // (twice for one: the second keep leaves the first copy alone).
  std::vector<std::uint64_t> drawn;
  for (std::uint64_t t = 0; t < 72; t += 3) drawn.push_back(t);
  drawn.push_back(71);
  const std::vector<std::uint8_t> cleared(kTileBytes, 0);
  for (int pass = 0; pass < 2; ++pass)
    for (const std::uint64_t t : drawn) {
      backdrop.keep_tile(*dev, c, t);
      const std::uint32_t x = std::uint32_t(t % 9 * 256), y = std::uint32_t(t / 9 * 256);
      dev->queue().write_texture({c.close.texture, 0, {x, y, 0}}, cleared, {0, 256 * 4, 256},
                                 {std::min<std::uint32_t>(256, w - x), std::min<std::uint32_t>(256, h - y), 1});
    }
  EXPECT_EQ(backdrop.kept_tiles(), drawn.size());
  // Another compositor's close level (another canvas) is not kept from.
  auto other = located_canvas(dev, w, h);
  ASSERT_TRUE(other.has_value());
  backdrop.keep_tile(*dev, *other->c, 1);
  EXPECT_EQ(backdrop.kept_tiles(), drawn.size());

  std::vector<std::uint64_t> cells(72);
  for (std::uint64_t k = 0; k < cells.size(); ++k) cells[k] = cells.size() - 1 - k;  // any order
  const auto check = [&](const std::vector<std::vector<std::uint8_t>>& read, bool located) {
    ASSERT_EQ(read.size(), cells.size());
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const auto& tile = read[k];
      ASSERT_EQ(tile.size(), kTileBytes);
      if (!located) {
        EXPECT_EQ(at(tile, 0, 0), (std::array<std::uint8_t, 4>{})) << "tile " << cells[k] << ": composited clear";
        continue;
      }
      const std::uint8_t index = std::uint8_t(cells[k]);
      EXPECT_EQ(at(tile, 0, 0), (std::array<std::uint8_t, 4>{0, 0, index, 255})) << "tile " << cells[k];
      const std::uint32_t last_x = cells[k] % 9 == 8 ? 43 : 255, last_y = cells[k] / 9 == 7 ? 3 : 255;
      EXPECT_EQ(at(tile, last_x, last_y), (std::array<std::uint8_t, 4>{std::uint8_t(last_x), std::uint8_t(last_y), index, 255}))
          << "tile " << cells[k];
      if (last_x < 255) {
        EXPECT_EQ(at(tile, last_x + 1, 0), (std::array<std::uint8_t, 4>{})) << "beyond the right edge";
      }
      if (last_y < 255) {
        EXPECT_EQ(at(tile, 0, last_y + 1), (std::array<std::uint8_t, 4>{})) << "below the bottom edge";
      }
    }
  };
  auto read = read_backdrop_tiles(c, canvas->doc, canvas->inputs, backdrop, cells);
  ASSERT_TRUE(read.has_value()) << read.error();
  check(*read, true);
  // The close level let go (the view zoomed out): every tile still reads as first read.
  drop_close_level(c);
  read = read_backdrop_tiles(c, canvas->doc, canvas->inputs, backdrop, cells);
  ASSERT_TRUE(read.has_value()) << read.error();
  check(*read, true);
  // A backdrop taken without a close level composites each tile it reads: here, clear.
  CompositeBackdrop later(c);
  read = read_backdrop_tiles(c, canvas->doc, canvas->inputs, later, cells);
  ASSERT_TRUE(read.has_value()) << read.error();
  check(*read, false);
}

TEST(MixingPickup, ABackdropReadOnALostDeviceFails) {
  quoril::testing::FreshTestDevice fresh;
  QUORIL_REQUIRE_GPU(fresh.device);
  fresh.device->set_error_callback([](GpuErrorKind, std::string_view) {});
  auto canvas = located_canvas(fresh.device, 256, 256);
  ASSERT_TRUE(canvas.has_value());
  CompositeBackdrop backdrop(*canvas->c);
  fresh.device->destroy();
  const std::uint64_t cell[] = {0};
  auto read = read_backdrop_tiles(*canvas->c, canvas->doc, canvas->inputs, backdrop, cell);
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().find("The backdrop could not be read back"), std::string::npos) << read.error();
}
