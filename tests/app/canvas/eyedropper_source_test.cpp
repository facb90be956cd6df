// The Eyedropper reads only the cells around the point it picks, from the active layer's tiles
// or from the composite on the GPU, and picks exactly what a pick from the whole canvas gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "app/app_fixture.h"
#include "app/app_gpu.h"
#include "app/canvas/eyedropper_source.h"
#include "app/tools/tool_host.h"
#include "canvas/compositor.h"
#include "document/canvas_raster.h"
#include "document/color_sample.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "support/read_back_recorder.h"
#include "tiles/tile.h"
#include "ui/commands/localisation.h"
#include "ui/tools/tool_settings.h"

namespace quoril {
namespace {

// Not a multiple of the 256-pixel cells: the right and bottom cells are clipped.
constexpr std::uint32_t kPickW = 600, kPickH = 520;

// Pixels in every colour and alpha (`seed` tells two layers apart), clear across a band.
std::vector<std::uint8_t> varied_pick_pixels(std::uint32_t seed) {
  std::vector<std::uint8_t> px(std::size_t{kPickW} * kPickH * 4);
  std::uint32_t v = seed;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    v = v * 1664525u + 1013904223u;
    const std::uint8_t a = static_cast<std::uint8_t>(v >> 24);
    // Stored premultiplied: no colour byte above what its alpha allows.
    for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>((v >> (c * 8)) % (std::uint32_t{a} + 1));
    px[i + 3] = a;
  }
  for (std::uint32_t y = 200; y < 230; ++y) std::fill_n(px.begin() + std::size_t{y} * kPickW * 4, kPickW * 4, 0);
  return px;
}

// A varied layer under a varied, translucent one (the active one), on the GPU when there is a
// headless device (the merged pick needs it), else on the CPU store.
struct PickApp {
  test::FakeApp fake;
  App& app = fake.app;
  bool gpu = false;

  PickApp() {
    gpu = test::attach_headless_gpu(app, kPickW, kPickH);
    app.live = test::make_document(app, kPickW, kPickH, std::nullopt, false);
    const GridSize g = grid_size_for_canvas(kPickW, kPickH);
    std::vector<Layer> layers{make_layer(0, "Under", g.tile_count), make_layer(1, "Over", g.tile_count)};
    layers[0].tiles = grid_from_rgba(app.store, varied_pick_pixels(7), kPickW, kPickH);
    layers[1].tiles = grid_from_rgba(app.store, varied_pick_pixels(99), kPickW, kPickH);
    layers[1].opacity = 0.6f;
    app.live->content.layers_state = document_layers_from_layers(std::move(layers), 1, g.tile_count, g.tiles_across);
    if (gpu) mark_all_tiles_dirty(*app.gpu->compositor);
  }

  std::optional<Rgb8> pick(std::array<float, 2> at) {
    auto source = capture_eyedropper_source(app, true);
    if (!source) return std::nullopt;
    return sample_eyedropper_source(app, *source, at);
  }
};

TEST(EyedropperSource, APickFromAroundThePointEqualsTheWholeCanvasPick) {
  PickApp a;
  App& app = a.app;
  ToolSettings& settings = app_tool_settings(app);
  const auto& layers = app.live->content.layers_state;
  const auto layer = read_grid_pixels(app.store, layers.layers[1].tiles, kPickW, kPickH);
  ASSERT_TRUE(layer);
  std::shared_ptr<const std::vector<std::uint8_t>> composite;
  if (a.gpu) {
    composite = app_composite_pixels(app);
    ASSERT_TRUE(composite);
  }
  // Points off the canvas are clamped onto its edge.
  const std::array<float, 2> points[] = {{0, 0},      {599, 519},  {599, 0},      {0, 519},   {255.5f, 256},
                                         {256, 255},  {300, 215},  {10.7f, 500},  {-40, 100}, {700, 600}};
  const std::uint16_t radii[] = {0, 1, 4, 37, 300, 1000};
  struct Source {
    const char* what;
    bool merged;
    bool whole_kept;  // a whole-canvas read since the last change is there to copy from
  };
  for (const Source s : {Source{"the active layer", false, false}, Source{"merged, read from the GPU", true, false},
                         Source{"merged, from the kept read", true, true}}) {
    if (s.merged && !a.gpu) continue;
    settings.eyedropper_sample_merged = s.merged;
    for (const auto at : points) {
      for (const std::uint16_t radius : radii) {
        settings.eyedropper_radius = radius;
        if (s.merged) app.gpu->compositor->shared_readback = s.whole_kept ? composite : nullptr;
        const auto x = static_cast<std::uint32_t>(std::clamp(at[0], 0.0f, float(kPickW - 1)));
        const auto y = static_cast<std::uint32_t>(std::clamp(at[1], 0.0f, float(kPickH - 1)));
        const auto whole = s.merged ? sample_average_color(*composite, kPickW, kPickH, x, y, radius, PixelForm::Straight)
                                    : sample_average_color(*layer, kPickW, kPickH, x, y, radius, PixelForm::Premultiplied);
        EXPECT_EQ(a.pick(at), whole) << s.what << " at (" << at[0] << ", " << at[1] << ") radius " << radius;
        if (s.merged && !s.whole_kept)
          EXPECT_FALSE(app.gpu->compositor->shared_readback) << "no whole-canvas read is made for a pick";
      }
    }
  }
  if (!a.gpu) GTEST_SKIP() << "no headless GPU: the merged picks were not made";
}

// A canvas still filling in (every tile waiting for its composite, as a print-size canvas just
// opened) is not composited whole for a merged pick: the tiles under its square are composited
// on their own, as the whole composite would show them, and the others keep waiting.
TEST(EyedropperSource, AMergedPickOnACanvasFillingInCompositesOnlyTheTilesUnderIt) {
  PickApp a;
  if (!a.gpu) GTEST_SKIP() << "no headless GPU";
  App& app = a.app;
  Compositor& c = *app.gpu->compositor;
  ToolSettings& settings = app_tool_settings(app);
  settings.eyedropper_sample_merged = true;
  settings.eyedropper_radius = 4;
  mark_all_tiles_dirty(c);
  const auto picked = a.pick({300, 215});
  const std::uint64_t far = 8;  // the bottom-right tile, far from the square
  EXPECT_EQ(c.dirty[far], 1) << "a tile far from the pick was composited";
  const auto whole = app_composite_pixels(app);
  ASSERT_TRUE(whole);
  EXPECT_EQ(picked, sample_average_color(*whole, kPickW, kPickH, 300, 215, 4, PixelForm::Straight));
}

// On an 8192 x 8192 layer (1,024 tiles, 256 MiB of pixels) a pick reads back only the tiles
// under its square, a drag within them reads none again, and one that leaves them reads only
// those where it goes.
TEST(EyedropperSource, APickOnALargeLayerReadsOnlyTheTilesAroundIt) {
  constexpr std::uint32_t kSide = 8192, kCells = kSide / kTileSize;
  test::FakeApp fake;
  App& app = fake.app;
  app.live = test::make_document(app, kSide, kSide, std::nullopt, false);
  TileGrid& tiles = app.live->content.layers_state.layers[0].tiles;
  ASSERT_EQ(tiles.size(), std::size_t{kCells} * kCells);
  const auto green = test::solid_tile_blob(0, 255, 0);
  for (auto& t : tiles) t = *tile_from_packed(app.store, green);
  ToolSettings& settings = app_tool_settings(app);
  settings.eyedropper_sample_merged = false;
  settings.eyedropper_radius = 300;

  test::ReadBackRecorder recorder;  // cells row x 32 + column
  const auto rows_and_columns = [](std::uint32_t r0, std::uint32_t r1, std::uint32_t c0, std::uint32_t c1) {
    std::set<std::uint32_t> cells;
    for (std::uint32_t r = r0; r <= r1; ++r)
      for (std::uint32_t c = c0; c <= c1; ++c) cells.insert(r * kCells + c);
    return cells;
  };
  struct Case {
    const char* what;
    std::array<float, 2> at;
    std::set<std::uint32_t> cells;
  };
  const Case cases[] = {
      {"the press reads the 3 x 3 tiles under its square", {4000, 3000}, rows_and_columns(10, 12, 14, 16)},
      {"a drag within them reads none", {4010, 2990}, {}},
      {"a drag to the corner reads the 2 x 2 there", {200, 200}, rows_and_columns(0, 1, 0, 1)},
  };
  auto source = capture_eyedropper_source(app, true);
  ASSERT_TRUE(source);
  for (const Case& c : cases) {
    for (auto& t : tiles) t->state.gpu_dirty = true;
    recorder.clear();
    EXPECT_EQ(sample_eyedropper_source(app, *source, c.at), (Rgb8{0, 255, 0})) << c.what;
    EXPECT_EQ(recorder.cells_read(tiles), c.cells) << c.what;
  }
}

// The pixels are read at the pick, not at the press: a read that fails there says so (when the
// pick was asked to) and picks nothing, instead of passing for a transparent spot.
TEST(EyedropperSource, APickWhosePixelsCannotBeReadSaysSo) {
  for (const bool report : {true, false}) {
    test::FakeApp fake;
    App& app = fake.app;
    app.live = test::make_document(app, 300, 300, std::nullopt, false);
    TileGrid& tiles = app.live->content.layers_state.layers[0].tiles;
    for (auto& t : tiles) t = *tile_from_packed(app.store, test::solid_tile_blob(0, 0, 255));
    app_tool_settings(app).eyedropper_sample_merged = false;
    auto source = capture_eyedropper_source(app, report);
    ASSERT_TRUE(source);
    EXPECT_EQ(sample_eyedropper_source(app, *source, {10, 10}), (Rgb8{0, 0, 255}));
    // Newer on the GPU with no read-back to bring it over: the tile cannot be read.
    tiles[3]->state.gpu_dirty = true;
    EXPECT_EQ(sample_eyedropper_source(app, *source, {290, 290}), std::nullopt);
    EXPECT_EQ(app.status.has_value(), report);
    if (report) EXPECT_EQ(app.status->title, tr("status.pick_color_failed.title"));
  }
}

}  // namespace
}  // namespace quoril
