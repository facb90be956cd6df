// A brush stroke kept in the tiles it touches: each tile it writes gets a zeroed slot on an
// atlas page, a clear gives slots back (and lets go of emptied pages), and the stroke pass
// reading the slots shows exactly what it shows from a canvas-sized stroke texture.
#include "canvas/compositor.h"
#include "canvas/stroke_tiles.h"
#include "canvas/tile_readback.h"
#include "canvas/tile_residency.h"
#include "document/layers.h"
#include "platform_gpu/headless_device.h"
#include "tiles/tile_blob.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace quoril;
using namespace quoril::testing;

namespace {

// Straight RGBA rows of a w x h rectangle, every pixel painted with a pattern of its place.
std::vector<std::uint8_t> painted(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const auto p = std::uint32_t(i / 4) * 2654435761u + seed;
    px[i] = std::uint8_t(p >> 24), px[i + 1] = std::uint8_t(p >> 16), px[i + 2] = std::uint8_t(p >> 8);
    px[i + 3] = std::uint8_t(p % 7 == 0 ? 0 : 64 + p % 192);
  }
  return px;
}

bool all_zero(const std::vector<std::uint8_t>& bytes) {
  for (const std::uint8_t b : bytes)
    if (b != 0) return false;
  return true;
}

// The slot's pixels of one tile (256 x 256 straight RGBA).
std::vector<std::uint8_t> slot_pixels(gpu::Device& dev, const StrokeTileSlot& s) {
  return read_texture(dev, s.page, s.x, s.y, kTileSize, kTileSize);
}

}  // namespace

TEST(StrokeTiles, SlotsFollowWhatIsWrittenAndGoBackWhenCleared) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  StrokeTiles tiles;
  constexpr std::uint32_t side = 16384, across = side / kTileSize;
  tiles.reset(side, side);
  // A 40 x 20 patch across the corner of four tiles takes four slots of one page.
  const PixelRect patch{236, 246, 275, 265};
  const auto px = painted(40, 20, 3);
  tiles.write(*dev, patch, px, 40 * 4);
  EXPECT_EQ(tiles.slot_count(), 4u);
  const std::uint64_t page = std::uint64_t{4} * kTileSize * 4 * kTileSize * 4, slots_per_page = 16;
  EXPECT_EQ(tiles.page_bytes(), page) << "a stroke of four tiles held more than one page";
  // The top left tile's slot holds the patch's part at its place and zeros elsewhere.
  const StrokeTileSlot* first = tiles.find(0);
  ASSERT_NE(first, nullptr);
  const auto shown = slot_pixels(*dev, *first);
  for (std::uint32_t y = 0; y < kTileSize; ++y)
    for (std::uint32_t x = 0; x < kTileSize; ++x)
      for (int k = 0; k < 4; ++k) {
        const bool inside = x >= 236 && y >= 246;
        const std::uint8_t want = inside ? px[((y - 246) * 40 + (x - 236)) * 4 + k] : 0;
        ASSERT_EQ(shown[(std::size_t{y} * kTileSize + x) * 4 + k], want) << "at " << x << ", " << y;
      }
  EXPECT_EQ(tiles.find(2), nullptr) << "a tile the stroke did not reach got a slot";

  // A clear of part of what a tile holds keeps its slot and zeroes that part; a clear of the
  // rest gives every slot back.
  tiles.clear(*dev, {236, 246, 245, 255});
  ASSERT_NE(tiles.find(0), nullptr) << "a tile partly cleared lost its slot";
  const auto cut = slot_pixels(*dev, *tiles.find(0));
  for (std::uint32_t y = 246; y < kTileSize; ++y)
    for (std::uint32_t x = 236; x < kTileSize; ++x) {
      const std::uint8_t want = x <= 245 ? 0 : px[((y - 246) * 40 + (x - 236)) * 4 + 1];
      ASSERT_EQ(cut[(std::size_t{y} * kTileSize + x) * 4 + 1], want) << "at " << x << ", " << y;
    }
  tiles.clear(*dev, patch);
  EXPECT_EQ(tiles.slot_count(), 0u);

  // A slot given back and taken again starts from zeros: the stroke before does not show.
  tiles.write(*dev, {300, 300, 300, 300}, px, 4);
  ASSERT_EQ(tiles.slot_count(), 1u);
  const StrokeTileSlot* taken = nullptr;
  tiles.for_each_slot([&](std::uint64_t, const StrokeTileSlot& s) { taken = &s; });
  auto again = slot_pixels(*dev, *taken);
  const std::size_t at = (std::size_t{300 - kTileSize} * kTileSize + (300 - kTileSize)) * 4;
  EXPECT_EQ(again[at + 3], px[3]);
  again[at] = again[at + 1] = again[at + 2] = again[at + 3] = 0;
  EXPECT_TRUE(all_zero(again)) << "a slot taken again showed the stroke before";

  // A stroke across two rows of tiles takes as many slots as tiles and the pages they fill;
  // once cleared, only the first page is kept.
  tiles.clear(*dev, {0, 0, side - 1, side - 1});
  const auto row = painted(side, 1, 5);
  tiles.write(*dev, {0, 5000, side - 1, 5000}, row, std::size_t{side} * 4);
  tiles.write(*dev, {0, 5300, side - 1, 5300}, row, std::size_t{side} * 4);
  EXPECT_EQ(tiles.slot_count(), 2 * across);
  EXPECT_EQ(tiles.page_bytes(), (2 * across + slots_per_page - 1) / slots_per_page * page);
  tiles.clear(*dev, {0, 5000, side - 1, 5300});
  EXPECT_EQ(tiles.slot_count(), 0u);
  EXPECT_EQ(tiles.page_bytes(), page) << "an emptied page was kept";

  // A patch is its dabs' bounding box: a tile it crosses only with zeros takes no slot and
  // is not shown again, one already holding the stroke is written all the same.
  std::vector<std::uint8_t> corner(std::size_t{300} * 10 * 4, 0);
  for (std::size_t i = 0; i < 10; ++i) corner[i * 300 * 4 + 3] = 200;  // the first column only
  std::vector<std::uint64_t> written;
  tiles.write(*dev, {250, 240, 549, 249}, corner, 300 * 4, &written);
  EXPECT_EQ(written, std::vector<std::uint64_t>{0});
  EXPECT_EQ(tiles.find(1), nullptr) << "a tile crossed only by zeros got a slot";
  written.clear();
  tiles.write(*dev, {100, 100, 100, 100}, std::vector<std::uint8_t>(4, 0), 4, &written);
  EXPECT_EQ(written, std::vector<std::uint64_t>{0});

  // A small canvas's pages are no larger than its tiles: one tile, one 256 x 256 page.
  tiles.reset(100, 80);
  tiles.write(*dev, {10, 10, 11, 11}, px, 40 * 4);
  EXPECT_EQ(tiles.page_bytes(), std::uint64_t{kTileSize} * kTileSize * 4);
}

// The stroke pass reads each tile's slot where a canvas-sized texture was read at the tile's
// place: the same composite, on full and partial edge tiles, on tiles with the stroke and
// without, painting, erasing and laying a mixing stroke on by its coverage (read from the
// coverage slot beside the colour's).
TEST(StrokeTiles, TheStrokePassShowsFromTheTilesWhatACanvasSizedTextureShows) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  constexpr std::uint32_t w = 700, h = 400;  // 3 x 2 tiles, the right and lower ones partial
  auto store = make_gpu_tile_store(dev, 16);
  auto made = create_compositor(dev, store);
  ASSERT_TRUE(made.has_value()) << (made ? "" : made.error());
  Compositor& comp = **made;

  DocumentLayers doc;
  Layer layer;
  layer.id = 3;
  for (std::uint64_t t = 0; t < 6; ++t) {
    // Opaque-ish premultiplied pixels so both paint and erase change what shows.
    auto px = painted(kTileSize, kTileSize, std::uint8_t(t));
    for (std::size_t i = 0; i < px.size(); i += 4) {
      px[i + 3] = 255;
    }
    layer.tiles.push_back(tile_from_pixels(store, px));
  }
  doc.layers.push_back(layer);
  doc.active_layer = 0;
  doc.revision = 1;
  reset_canvas(comp, w, h);
  ASSERT_TRUE(composite_canvas(comp, doc, {}).has_value());

  // The stroke over tiles 0, 1, 2 (the partial right one) and 5, not over 3 and 4.
  const PixelRect strokes[] = {{200, 100, 699, 150}, {520, 300, 699, 399}};
  auto canvas_sized = comp.device->create_texture({"", {w, h, 1}, 1, gpu::TextureDimension::D2,
                                                   gpu::TextureFormat::Rgba8Unorm,
                                                   gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst, {}});
  dev->queue().clear_texture({canvas_sized, 0, {}}, {w, h, 1});
  auto coverage = comp.device->create_texture({"", {w, h, 1}, 1, gpu::TextureDimension::D2, gpu::TextureFormat::R8Unorm,
                                               gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst, {}});
  dev->queue().clear_texture({coverage, 0, {}}, {w, h, 1});
  StrokeTiles tiles;
  tiles.reset(w, h);
  std::uint8_t seed = 40;
  for (const PixelRect& r : strokes) {
    const auto rw = std::uint32_t(r.x1 - r.x0 + 1), rh = std::uint32_t(r.y1 - r.y0 + 1);
    const auto px = painted(rw, rh, seed++);
    dev->queue().write_texture({canvas_sized, 0, {std::uint32_t(r.x0), std::uint32_t(r.y0), 0}}, px, {0, rw * 4, rh},
                               {rw, rh, 1});
    tiles.write(*dev, r, px, std::size_t{rw} * 4);
    std::vector<std::uint8_t> cover(std::size_t{rw} * rh);
    for (std::size_t i = 0; i < cover.size(); ++i) cover[i] = std::uint8_t(i * 37 + seed * 11);
    dev->queue().write_texture({coverage, 0, {std::uint32_t(r.x0), std::uint32_t(r.y0), 0}}, cover, {0, rw, rh},
                               {rw, rh, 1});
    tiles.write_coverage(*dev, r, cover, rw);
  }
  EXPECT_EQ(tiles.slot_count(), 4u);
  const auto view = canvas_sized->create_view();
  const auto coverage_view = coverage->create_view();
  const std::uint64_t all[] = {0, 1, 2, 3, 4, 5};
  struct Case {
    const char* what;
    bool erases;
    StrokeMixing mixing;
  };
  for (const Case& k : {Case{"painting", false, StrokeMixing::None}, Case{"erasing", true, StrokeMixing::None},
                        Case{"mixing by coverage", false, StrokeMixing::PaintWithCoverage}}) {
    SCOPED_TRACE(k.what);
    const bool erases = k.erases;
    std::vector<std::vector<std::uint8_t>> shown;
    for (const bool from_tiles : {false, true}) {
      PreviewInputs preview;
      preview.stroke = LiveStroke{from_tiles ? nullptr : view, nullptr, from_tiles ? nullptr : coverage_view, erases};
      preview.stroke->mixing = k.mixing;
      if (from_tiles) preview.stroke->tiles = &tiles;
      ASSERT_TRUE(composite_canvas_for_screen(comp, doc, {}, all, preview).has_value());
      shown.push_back(read_back_composite(comp).value());
    }
    EXPECT_EQ(shown[0], shown[1]) << "the tiles showed another stroke than the canvas-sized texture";
    mark_all_tiles_dirty(comp);
    ASSERT_TRUE(composite_canvas(comp, doc, {}).has_value());
    EXPECT_NE(shown[0], read_back_composite(comp).value()) << "the stroke did not show at all";
  }
}
