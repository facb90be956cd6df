#include "canvas/layer_pixels.h"
#include "canvas/tile_residency.h"
#include "common/process_values.h"
#include "platform/gpu/gpu.h"
#include "platform_gpu/headless_device.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace quoril;

namespace {

// Pixel (x, y) of a test canvas, as it would be stored.
std::array<uint8_t, 4> canvas_pixel(uint32_t x, uint32_t y) {
  return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y), 255};
}

TilePixels cell_block(CanvasSize size, uint32_t cell) {
  const uint32_t across = tiles_across(size);
  TilePixels b(kTileBytes, 0);
  for (uint32_t r = 0; r < 256; ++r)
    for (uint32_t c = 0; c < 256; ++c) {
      const auto p = canvas_pixel(cell % across * 256 + c, cell / across * 256 + r);
      std::memcpy(&b[(r * 256 + c) * 4], p.data(), 4);
    }
  return b;
}

std::vector<TileRef> full_grid(const std::shared_ptr<TileStore>& store, CanvasSize size) {
  std::vector<TileRef> cells;
  for (uint32_t i = 0; i < canvas_tile_count(size); ++i)
    cells.push_back(tile_from_pixels(store, cell_block(size, i)));
  return cells;
}

std::vector<uint8_t> expected_region(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  std::vector<uint8_t> out;
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t c = 0; c < w; ++c) {
      const auto p = canvas_pixel(x + c, y + r);
      out.insert(out.end(), p.begin(), p.end());
    }
  return out;
}

}  // namespace

TEST(LayerPixels, CanvasBuffersCoverPartialEdgeCells) {
  auto store = make_tile_store(nullptr, 8);
  const CanvasSize size{300, 300};
  EXPECT_EQ(canvas_tile_count(size), 4u);
  const auto cells = full_grid(store, size);
  EXPECT_EQ(read_layer_pixels(*store, size, cells).value(), expected_region(0, 0, 300, 300));
  auto both = read_layer_pixels_and_blobs(*store, size, cells).value();
  EXPECT_EQ(both.pixels, expected_region(0, 0, 300, 300));
  ASSERT_EQ(both.blobs.size(), 4u);
  EXPECT_EQ(both.blobs[3].cell, 3u);
  EXPECT_EQ(unpack_tile_blob(*both.blobs[3].blob), cell_block(size, 3));

  // No tiles (or no layer at all): transparent, with a blob entry per cell and none filled.
  const std::vector<TileRef> empty(4);
  EXPECT_EQ(read_layer_pixels(*store, size, {}).value(), std::vector<uint8_t>(300 * 300 * 4, 0));
  const auto none = read_layer_pixels_and_blobs(*store, size, empty).value();
  EXPECT_EQ(none.blobs.size(), 4u);
  for (const auto& b : none.blobs) EXPECT_FALSE(b.blob.has_value());
  const auto plane = read_back_mask_plane(*store, size, empty, false).value();
  EXPECT_EQ(plane.plane, std::vector<uint8_t>(300 * 300, 255));
  EXPECT_FALSE(plane.enabled);
}

TEST(LayerPixels, ManyTilesReadInBatchesAlike) {
  auto store = make_tile_store(nullptr, 8);
  const CanvasSize size{256 * 70, 256};
  const auto cells = full_grid(store, size);
  const auto pixels = read_layer_pixels(*store, size, cells).value();
  EXPECT_EQ(pixels, expected_region(0, 0, size.width, 256));
}

// A paper layer is one tile in every cell: read once a batch, each cell still gets its block,
// among cells of their own and across the batch boundary.
TEST(LayerPixels, CellsSharingATileReadLikeCopies) {
  auto store = make_tile_store(nullptr, 8);
  const CanvasSize size{256 * 70, 256};
  auto cells = full_grid(store, size);
  auto shared = full_grid(store, size);
  for (uint32_t i = 0; i < 70; i += 3) {
    cells[i] = tile_from_pixels(store, cell_block(size, 5));
    shared[i] = cells[5];
  }
  EXPECT_EQ(read_layer_pixels(*store, size, shared).value(), read_layer_pixels(*store, size, cells).value());
}

TEST(LayerPixels, RegionReadsClipToTheCanvas) {
  auto store = make_tile_store(nullptr, 8);
  const CanvasSize size{300, 300};
  const auto cells = full_grid(store, size);
  EXPECT_TRUE(read_layer_region(*store, size, cells, 400, 0, 10, 10).value().empty());
  EXPECT_EQ(read_layer_region(*store, size, cells, 290, 5, 100, 3).value(),
            expected_region(290, 5, 10, 3));
  EXPECT_EQ(read_layer_region(*store, size, cells, 0, 0, UINT64_MAX, 1).value(),
            expected_region(0, 0, 300, 1));
  EXPECT_EQ(read_layer_region(*store, size, {}, 0, 0, 2, 2).value(), std::vector<uint8_t>(16, 0));
}

TEST(LayerPixels, RegionAcrossFourGpuTilesIsByteExact) {
  auto dev = quoril::testing::shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto store = make_tile_store(dev, 8);
  const CanvasSize size{512, 512};
  std::vector<TileRef> cells;
  for (uint32_t i = 0; i < 4; ++i) {
    // The blobs are blank; the pixels exist only on the GPU.
    cells.push_back(blank_tile(store));
    auto r = make_tile_resident(cells.back());
    ASSERT_TRUE(r.has_value());
    dev->queue().write_texture({r->page.texture, 0, {r->column * 256, r->row * 256, 0}},
                               cell_block(size, i), {0, 1024, 256}, {256, 256, 1});
    mark_tile_gpu_dirty(*cells.back());
  }
  EXPECT_EQ(read_layer_region(*store, size, cells, 250, 250, 10, 10).value(),
            expected_region(250, 250, 10, 10));
}

TEST(LayerPixels, StoreFaultStopsEveryRead) {
  auto store = make_tile_store(nullptr, 8);
  const CanvasSize size{300, 300};
  const auto cells = full_grid(store, size);
  abandon_tile_device(*store);
  std::vector<uint8_t> buffer(300 * 300 * 4);
  const uint32_t wanted[] = {0};
  const std::string text = "GPU tile device has been abandoned";
  EXPECT_EQ(read_layer_pixels(*store, size, cells).error().message(), text);
  EXPECT_EQ(read_layer_pixels_and_blobs(*store, size, cells).error().message(), text);
  EXPECT_EQ(read_back_mask_plane(*store, size, cells, true).error().message(), text);
  EXPECT_EQ(read_layer_thumbnail(*store, size, cells, 8, 8).error().message(), text);
  EXPECT_EQ(read_layer_cells_for_preview(*store, size, cells, wanted, buffer).error().message(),
            text);
  EXPECT_EQ(read_layer_region(*store, size, cells, 0, 0, 4, 4).error().message(), text);
}

TEST(LayerPixels, ThumbnailSampling) {
  auto block_of = [](std::array<uint8_t, 4> even, std::array<uint8_t, 4> odd) {
    // Alternating 4 x 4 sample blocks, so each thumbnail pixel gets half of each.
    TilePixels b(kTileBytes);
    for (uint32_t r = 0; r < 256; ++r)
      for (uint32_t c = 0; c < 256; ++c)
        std::memcpy(&b[(r * 256 + c) * 4], ((c / 4) % 2 ? odd : even).data(), 4);
    return b;
  };
  struct Case {
    const char* name;
    TilePixels block;
    std::array<uint8_t, 4> pixel;
  };
  const Case cases[] = {
      {"opaque red", block_of({255, 0, 0, 255}, {255, 0, 0, 255}), {255, 0, 0, 255}},
      {"half white, half clear",
       block_of({255, 255, 255, 255}, {0, 0, 0, 0}),
       {255, 255, 255, 127}},
      {"only clear samples", block_of({9, 9, 9, 0}, {0, 0, 0, 0}), {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThumbnailAccumulator acc(4, 4);
    accumulate_thumbnail_block(c.block, 0, 0, 256, 256, {256, 256}, acc);
    std::vector<uint8_t> out(4 * 4 * 4, 77);
    finish_thumbnail_pixels(acc, out);
    EXPECT_EQ(0, std::memcmp(out.data(), c.pixel.data(), 4));
  }
  // With a mask, unmasked output pixels keep their previous values.
  ThumbnailAccumulator acc(2, 1);
  std::vector<uint8_t> mask{1, 0};
  accumulate_thumbnail_block(cases[0].block, 0, 0, 256, 256, {256, 256}, acc, mask);
  std::vector<uint8_t> out{1, 2, 3, 4, 5, 6, 7, 8};
  finish_thumbnail_pixels(acc, out, mask);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 0, 0, 255, 5, 6, 7, 8}));
  // Through the store: a layer thumbnail of a red tile.
  auto store = make_tile_store(nullptr, 8);
  const std::vector<TileRef> red{solid_color_tile(store, {1, 0, 0, 1})};
  EXPECT_EQ(read_layer_thumbnail(*store, {256, 256}, red, 2, 2).value().pixels,
            (std::vector<uint8_t>{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}));
}

// Each 4 x 4 block gives the thumbnail its first most opaque pixel in reading order, whether
// the block is whole or cut by the canvas's edge: alphas drawn from a few values, so that
// blocks tie, beside clear and opaque runs. The sums must be the rule's to the bit.
TEST(LayerPixels, ThumbnailTakesEachBlocksFirstMostOpaquePixel) {
  const CanvasSize size{256 + 61, 256 + 6};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  const uint8_t alphas[] = {0, 0, 1, 7, 128, 200, 254, 254, 255};
  const auto& decode = srgb_to_linear_table();
  ThumbnailAccumulator got(29, 23), want(29, 23);
  for (uint32_t cell = 0; cell < 4; ++cell) {
    TilePixels b(kTileBytes);
    for (std::size_t p = 0; p < kTilePixels; ++p) {
      const uint32_t row = static_cast<uint32_t>(p / 256);
      for (int k = 0; k < 3; ++k) b[p * 4 + k] = static_cast<uint8_t>(next());
      // Rows 0-39 random, 40-79 clear, 80-119 opaque, the rest random again.
      b[p * 4 + 3] = row < 40 || row >= 120 ? alphas[next() % std::size(alphas)] : row < 80 ? 0 : 255;
    }
    const uint32_t x = cell % 2 * 256, y = cell / 2 * 256;
    const uint32_t w = std::min(256u, size.width - x), h = std::min(256u, size.height - y);
    accumulate_thumbnail_block(b, x, y, w, h, size, got);
    for (uint32_t by = 0; by < h; by += 4)
      for (uint32_t bx = 0; bx < w; bx += 4) {
        uint32_t best = UINT32_MAX;
        for (uint32_t py = by; py < std::min(by + 4, h); ++py)
          for (uint32_t px = bx; px < std::min(bx + 4, w); ++px) {
            const uint32_t at = py * 256 + px;
            if (best == UINT32_MAX || b[at * 4 + 3] > b[best * 4 + 3]) best = at;
          }
        const uint32_t tx = (x + best % 256) * 29 / size.width, ty = (y + best / 256) * 23 / size.height;
        float* sum = &want.sums[(ty * 29 + tx) * 4];
        if (b[best * 4 + 3] != 0)
          for (int k = 0; k < 3; ++k) sum[k] += decode[b[best * 4 + k]];
        sum[3] += b[best * 4 + 3];
        want.weights[ty * 29 + tx] += 1.0f;
      }
  }
  EXPECT_EQ(0, std::memcmp(got.sums.data(), want.sums.data(), got.sums.size() * sizeof(float)));
  EXPECT_EQ(got.weights, want.weights);
}

TEST(LayerPixels, PreviewCellsAreConvertedOrCleared) {
  auto store = make_tile_store(nullptr, 8);
  const CanvasSize size{512, 256};
  // Linear 0.25 at alpha 0.5, premultiplied in linear light, is sRGB 99 over alpha 128.
  const std::vector<TileRef> cells{solid_color_tile(store, {0.25, 0.25, 0.25, 0.5}), nullptr};
  std::vector<uint8_t> buffer(512 * 256 * 4, 200);
  const uint32_t wanted[] = {0, 1};
  ASSERT_TRUE(read_layer_cells_for_preview(*store, size, cells, wanted, buffer).has_value());
  uint8_t straight[4] = {99, 99, 99, 128};
  unpremultiply_linear_rgba8(straight);
  const uint8_t c = static_cast<uint8_t>((straight[0] * 128 + 127) / 255);
  EXPECT_EQ(buffer[0], c);
  EXPECT_EQ(buffer[3], 128);
  EXPECT_EQ(buffer[256 * 4], 0);  // cell 1 had no tile
  EXPECT_EQ(buffer[(255 * 512 + 511) * 4 + 3], 0);
}

// A thumbnail built a few cells a step, as the layers panel builds a huge layer's, is the
// one-pass thumbnail pixel for pixel: across empty cells, shared tiles, a ragged edge.
TEST(LayerPixels, ThumbnailBuiltInStepsMatchesOnePass) {
  auto store = make_tile_store(nullptr, 8);
  const CanvasSize size{256 * 9 + 40, 256 * 2 + 7};
  auto cells = full_grid(store, size);
  for (uint32_t i = 1; i < cells.size(); i += 4) cells[i] = cells[0];
  cells[3] = nullptr;
  cells.back() = nullptr;
  const auto whole = read_layer_thumbnail(*store, size, cells, 37, 9).value();
  for (std::size_t per_step : {std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
    LayerThumbnailBuild build(size, cells, 37, 9);
    int steps = 0;
    while (!build.step(*store, per_step).value()) ++steps;
    EXPECT_GE(steps, int(cells.size() / per_step) - 2) << per_step;
    EXPECT_EQ(build.finish().pixels, whole.pixels) << per_step;
  }
}

// A thumbnail samples each tile as its pixels, whatever form they live in: a raw blob, a run
// blob (one of them in several cells, beside another), a tile newer on the GPU than its blob.
TEST(LayerPixels, ThumbnailsSampleEveryFormOfTileAsItsPixels) {
  auto dev = quoril::testing::shared_test_device();
  auto store = make_tile_store(dev, 8);
  const CanvasSize size{256 * 3, 256 + 40};
  auto cells = full_grid(store, size);
  std::vector<TilePixels> blocks;
  for (uint32_t i = 0; i < cells.size(); ++i) blocks.push_back(cell_block(size, i));
  // Bands of two half-covered colours: stored as runs, and every sample block looked through.
  TilePixels bands(kTileBytes);
  for (std::size_t p = 0; p < kTilePixels; ++p) {
    const std::array<uint8_t, 4> colour = (p / 256 / 3) % 2 ? std::array<uint8_t, 4>{40, 90, 10, 128}
                                                            : std::array<uint8_t, 4>{200, 20, 60, 70};
    std::memcpy(&bands[p * 4], colour.data(), 4);
  }
  cells[1] = tile_from_pixels(store, bands);
  ASSERT_EQ(packed_tile_size(*cells[1]) % 8, 1u) << "the banded tile is stored as runs";
  cells[3] = cells[1];
  blocks[1] = blocks[3] = bands;
  cells[2] = solid_color_tile(store, {0.5, 0.25, 1.0, 0.75});
  blocks[2] = unpack_tile_blob(cells[2]->state.packed);
  cells[5] = nullptr;
  if (dev) {
    // Blank in its blob; its pixels exist only on the GPU.
    cells[4] = blank_tile(store);
    auto r = make_tile_resident(cells[4]);
    ASSERT_TRUE(r.has_value());
    dev->queue().write_texture({r->page.texture, 0, {r->column * 256, r->row * 256, 0}}, blocks[4], {0, 1024, 256},
                               {256, 256, 1});
    mark_tile_gpu_dirty(*cells[4]);
  }
  ThumbnailAccumulator acc(37, 14);
  for (uint32_t i = 0; i < cells.size(); ++i) {
    if (!cells[i]) continue;
    const uint32_t x = i % 3 * 256, y = i / 3 * 256;
    accumulate_thumbnail_block(blocks[i], x, y, std::min(256u, size.width - x), std::min(256u, size.height - y), size,
                               acc);
  }
  std::vector<uint8_t> expected(37 * 14 * 4);
  finish_thumbnail_pixels(acc, expected);
  EXPECT_EQ(read_layer_thumbnail(*store, size, cells, 37, 14).value().pixels, expected);
}
