#include "document/color_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "document/canvas_raster.h"
#include "support/read_back_recorder.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"

namespace quoril {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ColorSample, AverageColourWeighsAlphaInLinearLight) {
  // 2 x 1: a half-covered pure red (premultiplied: 188 stored) and a clear pixel.
  const Bytes premultiplied{188, 0, 0, 128, 0, 0, 0, 0};
  EXPECT_EQ(sample_average_color(premultiplied, 2, 1, 0, 0, 0, PixelForm::Premultiplied), (Rgb8{255, 0, 0}));
  EXPECT_EQ(sample_average_color(premultiplied, 2, 1, 0, 0, 5, PixelForm::Premultiplied), (Rgb8{255, 0, 0}));
  EXPECT_EQ(sample_average_color(premultiplied, 2, 1, 1, 0, 0, PixelForm::Premultiplied), std::nullopt);

  // Straight black and white, opaque: the average is taken in linear light (mid-grey 188).
  const Bytes straight{0, 0, 0, 255, 255, 255, 255, 255};
  EXPECT_EQ(sample_average_color(straight, 2, 1, 0, 0, 1, PixelForm::Straight), (Rgb8{188, 188, 188}));
  EXPECT_EQ(sample_average_color(straight, 2, 1, 1, 0, 0, PixelForm::Straight), (Rgb8{255, 255, 255}));

  // Bad sizes and points answer none.
  EXPECT_EQ(sample_average_color(straight, 3, 1, 0, 0, 0, PixelForm::Straight), std::nullopt);
  EXPECT_EQ(sample_average_color(straight, 2, 1, 2, 0, 0, PixelForm::Straight), std::nullopt);
  EXPECT_EQ(sample_average_color(straight, 0, 1, 0, 0, 0, PixelForm::Straight), std::nullopt);
  EXPECT_EQ(sample_average_color(straight, 2, 1, 0, 0, 0xFFFFFFFFu, PixelForm::Straight), (Rgb8{188, 188, 188}));
}

TEST(ColorSample, NeighbourhoodClampsToTheEdges) {
  // 10 x 10, pixel (x, y) holds (x, y, 7, 255).
  Bytes px(10 * 10 * 4);
  for (std::uint8_t y = 0; y < 10; ++y)
    for (std::uint8_t x = 0; x < 10; ++x) {
      std::uint8_t* p = &px[(y * 10 + x) * 4];
      p[0] = x, p[1] = y, p[2] = 7, p[3] = 255;
    }
  auto n = sample_pixel_neighbourhood(px, 10, 10, 0, 0);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->color, (Rgb8{0, 0, 7}));
  for (int row = 0; row < 9; ++row)
    for (int col = 0; col < 9; ++col) {
      const std::uint8_t* p = &n->pixels[(row * 9 + col) * 4];
      EXPECT_EQ(p[0], std::max(col - 4, 0));
      EXPECT_EQ(p[1], std::max(row - 4, 0));
    }
  auto far = sample_pixel_neighbourhood(px, 10, 10, 9, 5);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->pixels[(4 * 9 + 8) * 4], 9);      // clamped on the right
  EXPECT_EQ(far->pixels[(8 * 9 + 0) * 4 + 1], 9);  // row y + 4
  EXPECT_FALSE(sample_pixel_neighbourhood(px, 10, 10, 10, 0));
}

TEST(ColorSample, AveragesInLinearLightWeightedByAlpha) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> px;  // 3 x 1, straight unless premultiplied
    std::uint32_t x;
    std::uint16_t radius;
    PixelForm form;
    std::optional<Rgb8> expected;
  };
  const std::vector<std::uint8_t> bw = {0, 0, 0, 255, 255, 255, 255, 255, 10, 20, 30, 0};
  const Case cases[] = {
      {"radius 0 is the pixel", bw, 1, 0, PixelForm::Straight, Rgb8{255, 255, 255}},
      {"black and white average to linear one half", {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0}, 0, 1,
       PixelForm::Straight, Rgb8{188, 188, 188}},
      {"a radius past 300 counts as 300", bw, 1, 1000, PixelForm::Straight, Rgb8{188, 188, 188}},
      {"alpha only weights the colour", {255, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, PixelForm::Straight, Rgb8{255, 0, 0}},
      // Stored bytes are linear light times alpha, sRGB-encoded: 128 at alpha 128 is a darker
      // red, not full red (decoding after un-premultiplying the bytes would give 255).
      {"premultiplied red of half alpha", {128, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 1, PixelForm::Premultiplied,
       Rgb8{175, 0, 0}},
      {"a transparent spot gives nothing", bw, 2, 0, PixelForm::Straight, std::nullopt},
      {"off the buffer gives nothing", bw, 3, 0, PixelForm::Straight, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sample_average_color(c.px, 3, 1, c.x, 0, c.radius, c.form), c.expected) << c.what;

  // 302 x 1, black at the left end and white at the right: a radius of 1000 reaches only 300
  // pixels, so the white one 301 away stays out.
  std::vector<std::uint8_t> row(302 * 4, 0);
  row[3] = 255;
  std::fill_n(row.begin() + 301 * 4, 4, std::uint8_t{255});
  EXPECT_EQ(sample_average_color(row, 302, 1, 0, 0, 1000, PixelForm::Straight), (Rgb8{0, 0, 0}));
  EXPECT_EQ(sample_average_color(row, 302, 1, 1, 0, 1000, PixelForm::Straight), (Rgb8{188, 188, 188}));
}

// A canvas of pixels in every colour and alpha, with a clear band: not a multiple of the
// 256-pixel cells, so cells at the right and bottom are clipped.
constexpr std::uint32_t kPatchW = 700, kPatchH = 530;

Bytes varied_canvas() {
  Bytes px(std::size_t{kPatchW} * kPatchH * 4);
  std::uint32_t v = 12345;
  for (std::size_t i = 0; i < px.size(); ++i) {
    v = v * 1664525u + 1013904223u;
    px[i] = static_cast<std::uint8_t>(v >> 24);
  }
  for (std::uint32_t y = 300; y < 340; ++y) std::fill_n(px.begin() + std::size_t{y} * kPatchW * 4, kPatchW * 4, 0);
  return px;
}

CanvasPatch cut(const Bytes& canvas, std::uint32_t width, const PixelRect& rect) {
  CanvasPatch patch{rect, {}};
  for (std::uint64_t y = rect.y0; y <= rect.y1; ++y) {
    const auto row = canvas.begin() + static_cast<std::ptrdiff_t>((y * width + rect.x0) * 4);
    patch.rgba.insert(patch.rgba.end(), row, row + static_cast<std::ptrdiff_t>((rect.x1 - rect.x0 + 1) * 4));
  }
  return patch;
}

// A pick from the cells around the point gives what the whole canvas gives, at the canvas's
// edges and corners, on cell borders, over the clear band, for every radius and both forms;
// so does the loupe. A patch that misses pixels the sample reads gives none, never a colour
// of fewer pixels.
TEST(ColorSample, APatchAroundThePointPicksWhatTheWholeCanvasPicks) {
  const Bytes canvas = varied_canvas();
  const std::uint32_t xs[] = {0, 3, 255, 256, 350, 511, 512, 695, kPatchW - 1};
  const std::uint32_t ys[] = {0, 255, 256, 320, 400, kPatchH - 1};
  const std::uint32_t radii[] = {0, 1, 4, 37, 299, 300, 1000};
  for (const std::uint32_t x : xs) {
    for (const std::uint32_t y : ys) {
      for (const std::uint32_t radius : radii) {
        const PixelRect square = pick_square(kPatchW, kPatchH, x, y, radius);
        const CanvasPatch cells = cut(canvas, kPatchW, widen_to_cells(square, kPatchW, kPatchH));
        const CanvasPatch tight = cut(canvas, kPatchW, square);
        for (const PixelForm form : {PixelForm::Straight, PixelForm::Premultiplied}) {
          const auto whole = sample_average_color(canvas, kPatchW, kPatchH, x, y, radius, form);
          const auto where = ::testing::Message() << "(" << x << ", " << y << ") radius " << radius << " form " << int(form);
          EXPECT_EQ(sample_average_color(cells, kPatchW, kPatchH, x, y, radius, form), whole) << where;
          EXPECT_EQ(sample_average_color(tight, kPatchW, kPatchH, x, y, radius, form), whole) << where;
          if (square.x1 > square.x0) {
            const CanvasPatch short_of_it = cut(canvas, kPatchW, {square.x0 + 1, square.y0, square.x1, square.y1});
            EXPECT_EQ(sample_average_color(short_of_it, kPatchW, kPatchH, x, y, radius, form), std::nullopt) << where;
          }
        }
      }
      const auto whole = sample_pixel_neighbourhood(canvas, kPatchW, kPatchH, x, y);
      ASSERT_TRUE(whole);
      const PixelRect around = pick_square(kPatchW, kPatchH, x, y, kNeighbourhoodRadius);
      const auto from_patch =
          sample_pixel_neighbourhood(cut(canvas, kPatchW, widen_to_cells(around, kPatchW, kPatchH)), kPatchW, kPatchH, x, y);
      ASSERT_TRUE(from_patch) << x << ", " << y;
      EXPECT_EQ(from_patch->color, whole->color) << x << ", " << y;
      EXPECT_EQ(from_patch->pixels, whole->pixels) << x << ", " << y;
      const CanvasPatch short_of_it = cut(canvas, kPatchW, {around.x0, around.y0, around.x1, around.y1 - 1});
      EXPECT_FALSE(sample_pixel_neighbourhood(short_of_it, kPatchW, kPatchH, x, y)) << x << ", " << y;
    }
  }
  EXPECT_FALSE(sample_average_color(cut(canvas, kPatchW, {0, 0, 9, 9}), kPatchW, kPatchH, kPatchW, 0, 0, PixelForm::Straight))
      << "a point off the canvas";
}

// A layer's patch holds the pixels the whole layer holds there, cells without a tile clear.
TEST(ColorSample, ALayerPatchHoldsTheLayersPixels) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  const Bytes canvas = varied_canvas();
  TileGrid grid = grid_from_rgba(store, canvas, kPatchW, kPatchH);
  ASSERT_EQ(grid.size(), 9u);
  grid[4].reset();  // the middle cell holds no tile
  const auto whole = read_grid_pixels(store, grid, kPatchW, kPatchH);
  ASSERT_TRUE(whole);
  const PixelRect rects[] = {{0, 0, 0, 0}, {200, 250, 600, 529}, {0, 0, kPatchW - 1, kPatchH - 1}, {699, 256, 699, 511}};
  for (const PixelRect& rect : rects) {
    const auto patch = read_grid_patch(store, grid, kPatchW, kPatchH, rect);
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->rect, rect);
    EXPECT_TRUE(patch->rgba == cut(*whole, kPatchW, rect).rgba) << rect.x0 << ", " << rect.y0;
  }
  // A grid shorter than the canvas's (its last cells missing) reads clear there.
  grid.resize(3);
  const auto past_end = read_grid_patch(store, grid, kPatchW, kPatchH, {600, 500, 699, 529});
  ASSERT_TRUE(past_end);
  EXPECT_TRUE(std::all_of(past_end->rgba.begin(), past_end->rgba.end(), [](std::uint8_t b) { return b == 0; }));
}

// On an 8192 x 8192 layer (1,024 tiles, 256 MiB of pixels) a patch reads back only the tiles
// under it.
TEST(ColorSample, ALayerPatchReadsOnlyTheTilesUnderIt) {
  constexpr std::uint32_t kSide = 8192, kCells = kSide / kTileSize;
  auto store = make_tile_store(nullptr, kMinCachePages);
  TileGrid grid(std::size_t{kCells} * kCells);
  for (std::uint32_t i = 0; i < grid.size(); ++i) {
    Bytes px(kTileBytes, 255);
    px[0] = static_cast<std::uint8_t>(i % kCells), px[1] = static_cast<std::uint8_t>(i / kCells);
    grid[i] = tile_from_pixels(store, px);
  }
  struct Case {
    PixelRect rect;
    std::set<std::uint32_t> cells;  // row x 32 + column
  };
  const Case cases[] = {
      {{3700, 3700, 4300, 4300}, {14 * 32 + 14, 14 * 32 + 15, 14 * 32 + 16, 15 * 32 + 14, 15 * 32 + 15, 15 * 32 + 16,
                                  16 * 32 + 14, 16 * 32 + 15, 16 * 32 + 16}},
      {{0, 0, 8, 8}, {0}},
      {{8191, 8000, 8191, 8191}, {31 * 32 + 31}},
  };
  test::ReadBackRecorder recorder;
  for (const Case& c : cases) {
    for (const auto& t : grid) t->state.gpu_dirty = true;
    recorder.clear();
    const auto patch = read_grid_patch(store, grid, kSide, kSide, c.rect);
    ASSERT_TRUE(patch);
    EXPECT_EQ(recorder.cells_read(grid), c.cells) << c.rect.x0 << ", " << c.rect.y0;
    EXPECT_EQ(patch->rgba.size(), (c.rect.x1 - c.rect.x0 + 1) * (c.rect.y1 - c.rect.y0 + 1) * 4);
    // The corner pixel names its cell.
    const std::uint32_t cell = static_cast<std::uint32_t>(c.rect.y0 / kTileSize * kCells + c.rect.x0 / kTileSize);
    if (c.rect.x0 % kTileSize == 0 && c.rect.y0 % kTileSize == 0) {
      EXPECT_EQ(patch->rgba[0], cell % kCells);
      EXPECT_EQ(patch->rgba[1], cell / kCells);
    }
  }
}

}  // namespace
}  // namespace quoril
