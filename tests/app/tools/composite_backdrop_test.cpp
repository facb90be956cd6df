// A Smudge stroke that smears every layer picks colour up from the composite as it was when
// first needed, kept copy on write: layer commands take the backdrop before they change
// anything, so neither a change made during the stroke nor the stroke's own paint reaches
// what it picks up. Smudge on a layer's mask is
// shown through the stroke pass and writes the mask once, at the release. Runs on the
// headless GPU device and skips without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "app/tools/canvas_tool_input.h"
#include "app/layers_panel_state.h"
#include "app/commands/app_commands.h"
#include "app/app_gpu.h"
#include "app/canvas/canvas_view_input.h"
#include "app/panels/layers_panel_host.h"
#include "edit/undo_history.h"
#include "app/tools/retouch_host.h"
#include "app/tools/tool_host.h"
#include "app/app_fixture.h"
#include "canvas/compositor.h"
#include "canvas/mixing_pickup.h"
#include "canvas/tile_residency.h"
#include "tiles/tile.h"
#include "color/adjustment_layer.h"
#include "document/canvas_raster.h"
#include "document_commands/layer_commands.h"
#include "document_commands/structure_commands.h"
#include "document/layer_tree.h"
#include "platform_gpu/headless_device.h"
#include "ui/tools/tool_settings.h"
#include "app/tools/vector_mask_points.h"

namespace quoril {
namespace {

constexpr std::uint32_t kBackdropWidth = 512, kBackdropHeight = 256;
constexpr std::uint64_t kRedLayer = 1, kSmearLayer = 2;  // indices, bottom first

std::vector<std::uint8_t> solid(std::array<std::uint8_t, 4> px) {
  std::vector<std::uint8_t> out(kTileBytes);
  for (std::size_t i = 0; i < out.size(); i += 4) std::copy_n(px.data(), 4, out.data() + i);
  return out;
}

// White paper, a red left half above it, and an empty layer on top that the stroke smears
// on, over a GPU tile store and compositor.
struct BackdropApp {
  test::FakeApp fake;
  App& app = fake.app;

  bool ready() {
    if (!test::attach_headless_gpu(app, kBackdropWidth, kBackdropHeight)) return false;
    app.live = test::make_document(app, kBackdropWidth, kBackdropHeight, std::nullopt, false);
    std::vector<Layer> layers{make_layer(0, "Paper", 2), make_layer(1, "Red", 2), make_layer(2, "Smear", 2)};
    layers[0].tiles = {tile_from_pixels(app.store, solid({255, 255, 255, 255})),
                       tile_from_pixels(app.store, solid({255, 255, 255, 255}))};
    layers[1].tiles[0] = tile_from_pixels(app.store, solid({255, 0, 0, 255}));
    app.live->content.layers_state = document_layers_from_layers(std::move(layers), kSmearLayer, 2, 2);
    app.main_color = {0, 0, 255};
    app_tool_settings(app).smudge_sample_all_layers = true;
    return true;
  }

  void pointer(ToolId tool, std::uint8_t phase, float x, float y) { test::retouch_at(app, tool, phase, x, y); }

  // A stroke from the red half into the white one; `during` runs after the press, before
  // the first frame.
  void smear(const std::function<void()>& during = {}) {
    pointer(tool::kSmudge, kPointerDown, 200, 128);
    if (during) during();
    for (float x = 210; x <= 330; x += 10) pointer(tool::kSmudge, kPointerMoved, x, 128);
    update_retouch(app);
    pointer(tool::kSmudge, kPointerUp, 330, 128);
  }

  std::vector<std::uint8_t> layer_pixels(std::uint64_t index) {
    auto px = read_grid_pixels(app.store, app.live->content.layers_state.layers[index].tiles, kBackdropWidth, kBackdropHeight);
    EXPECT_TRUE(px.has_value());
    return px ? *px : std::vector<std::uint8_t>{};
  }

  bool every_tile_dirty() const {
    const auto& dirty = app.gpu->compositor->dirty;
    return std::all_of(dirty.begin(), dirty.end(), [](std::uint8_t f) { return f != 0; });
  }
  // Whether the call took a backdrop of its own (the compositor watches a new one after it).
  bool takes_backdrop(const std::function<void()>& call) {
    const auto before = app.gpu->compositor->backdrop.lock();
    call();
    const auto after = app.gpu->compositor->backdrop.lock();
    return after && after != before;
  }
};

bool holds_red(const std::vector<std::uint8_t>& px) {
  for (std::size_t i = 0; i < px.size(); i += 4)
    if (px[i + 3] > 40 && px[i] > px[i + 1] + 60 && px[i] > px[i + 2] + 60) return true;
  return false;
}

TEST(CompositeBackdrop, ALayerHiddenDuringTheStrokeDoesNotChangeWhatItPicksUp) {
  BackdropApp control, hidden_during, hidden_before;
  if (!control.ready() || !hidden_during.ready() || !hidden_before.ready()) GTEST_SKIP() << "no headless GPU";

  control.smear();
  const auto smeared = control.layer_pixels(kSmearLayer);
  ASSERT_TRUE(holds_red(smeared)) << "the stroke drags the red of the layer below";

  hidden_during.smear([&] {
    run_layer_command(hidden_during.app, [](LayerCommandContext& ctx) { toggle_layer_visibility(ctx, kRedLayer); });
    ASSERT_FALSE(hidden_during.app.live->content.layers_state.layers[kRedLayer].visible);
  });
  EXPECT_EQ(hidden_during.layer_pixels(kSmearLayer), smeared)
      << "the stroke picks up the document as it looked before the layer was hidden";

  run_layer_command(hidden_before.app, [](LayerCommandContext& ctx) { toggle_layer_visibility(ctx, kRedLayer); });
  hidden_before.smear();
  EXPECT_FALSE(holds_red(hidden_before.layer_pixels(kSmearLayer))) << "hidden before the press: no red to pick up";
}

// The backdrop copies nothing when it is taken; neither the stroke's own paint, composited
// frame by frame into the tiles it smears, nor a layer hidden during the stroke reaches it:
// every tile reads as the composite was at the press, and only the tiles drawn over since were
// set aside.
// Held whole (the close level a close view keeps), around the view only or not at all (a
// zoomed-out view of a large canvas): the stroke reads what the press found either way.
class CompositeBackdropHeld : public ::testing::TestWithParam<bool> {};

TEST_P(CompositeBackdropHeld, TheStrokesOwnPaintAndALaterLayerChangeNeverReachWhatItPicksUp) {
  const bool held = GetParam();
  BackdropApp a;
  if (!a.ready()) GTEST_SKIP() << "no headless GPU";
  App& app = a.app;
  Compositor& c = *app.gpu->compositor;
  mark_all_tiles_dirty(c);
  ASSERT_TRUE(composite_canvas(c, app.live->content.layers_state, {}).has_value());
  const auto at_press = read_back_composite(c);
  ASSERT_TRUE(at_press.has_value());
  if (!held) drop_close_level(c);
  a.pointer(tool::kSmudge, kPointerDown, 200, 128);
  capture_composite_backdrop(app);
  std::shared_ptr<CompositeBackdrop> watched = c.backdrop.lock();
  ASSERT_TRUE(watched) << "the compositor watches no backdrop";
  CompositeBackdrop& backdrop = *watched;
  EXPECT_EQ(backdrop.kept_tiles(), 0u) << "taking the backdrop copied tiles";
  for (float x = 210; x <= 330; x += 10) {
    a.pointer(tool::kSmudge, kPointerMoved, x, 128);
    update_retouch(app);
    ASSERT_TRUE(composite_canvas(c, app.live->content.layers_state, {}).has_value());
  }
  // A layer hidden during the stroke, the canvas composited again.
  run_layer_command(app, [](LayerCommandContext& ctx) { toggle_layer_visibility(ctx, kRedLayer); });
  ASSERT_TRUE(composite_canvas(c, app.live->content.layers_state, {}).has_value());
  const auto live = composite_and_read_back(c, app.live->content.layers_state, {});
  ASSERT_TRUE(live.has_value());
  ASSERT_NE(*live, *at_press) << "neither the open stroke nor the hidden layer reached the composite";
  const std::uint64_t cells[] = {0, 1};
  const auto read = read_backdrop_tiles(c, app.live->content.layers_state, {}, backdrop, cells);
  ASSERT_TRUE(read.has_value()) << read.error();
  for (const std::uint64_t cell : cells) {
    bool same = true;
    for (std::uint32_t y = 0; y < kTileSize && same; ++y)
      same = std::equal(at_press->begin() + (std::size_t{y} * kBackdropWidth + cell * kTileSize) * 4,
                        at_press->begin() + (std::size_t{y} * kBackdropWidth + (cell + 1) * kTileSize) * 4,
                        (*read)[cell].begin() + std::size_t{y} * kTileSize * 4);
    EXPECT_TRUE(same) << "tile " << cell << " of the backdrop is not the composite at the press";
  }
  a.pointer(tool::kSmudge, kPointerUp, 330, 128);
  watched.reset();
  EXPECT_TRUE(c.backdrop.expired()) << "the stroke kept its backdrop past its release";
}

INSTANTIATE_TEST_SUITE_P(CloseLevel, CompositeBackdropHeld, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Held" : "NotHeld"; });

TEST(CompositeBackdrop, IsTakenOncePerCompositeStrokeAndNeverForOtherStrokes) {
  BackdropApp a;
  if (!a.ready()) GTEST_SKIP() << "no headless GPU";
  App& app = a.app;
  const auto capture = [&] { capture_composite_backdrop(app); };

  EXPECT_FALSE(a.takes_backdrop(capture)) << "no stroke";

  // A stroke on the layer alone, and a Clone stroke whose copied pixels wait for the frame:
  // the call neither composites nor writes the waiting pixels into the layer.
  app_tool_settings(app).smudge_sample_all_layers = false;
  a.pointer(tool::kSmudge, kPointerDown, 200, 128);
  EXPECT_FALSE(a.takes_backdrop(capture)) << "a stroke that picks up from its own layer";
  a.pointer(tool::kSmudge, kPointerUp, 200, 128);
  app.live->content.layers_state.active_layer = kRedLayer;  // copies its red into its empty half
  app.alt = true;
  a.pointer(tool::kClone, kPointerDown, 100, 128);
  a.pointer(tool::kClone, kPointerUp, 100, 128);
  app.alt = false;
  a.pointer(tool::kClone, kPointerDown, 300, 128);
  a.pointer(tool::kClone, kPointerMoved, 320, 128);
  const auto before = a.layer_pixels(kRedLayer);
  EXPECT_FALSE(a.takes_backdrop(capture)) << "a Clone stroke";
  EXPECT_EQ(a.layer_pixels(kRedLayer), before) << "the Clone stroke's waiting pixels stay where they are";
  update_retouch(app);
  EXPECT_NE(a.layer_pixels(kRedLayer), before) << "the frame writes them";
  a.pointer(tool::kClone, kPointerUp, 320, 128);
  app.live->content.layers_state.active_layer = kSmearLayer;

  app_tool_settings(app).smudge_sample_all_layers = true;
  a.pointer(tool::kSmudge, kPointerDown, 200, 128);
  EXPECT_TRUE(a.takes_backdrop(capture)) << "the first call of a composite stroke takes the backdrop";
  EXPECT_FALSE(a.takes_backdrop(capture)) << "a second call changes nothing";
  a.pointer(tool::kSmudge, kPointerUp, 200, 128);

  a.pointer(tool::kSmudge, kPointerDown, 200, 128);
  EXPECT_TRUE(a.takes_backdrop(capture)) << "the next stroke takes its own backdrop";
  a.pointer(tool::kSmudge, kPointerUp, 200, 128);
}

TEST(CompositeBackdrop, AFailedCompositeLeavesNoBackdropAndTheNextCallTriesAgain) {
  BackdropApp a;
  if (!a.ready()) GTEST_SKIP() << "no headless GPU";
  App& app = a.app;
  a.pointer(tool::kSmudge, kPointerDown, 200, 128);
  record_tile_fault(*app.store, GpuTileError::device_abandoned());
  EXPECT_FALSE(a.takes_backdrop([&] { capture_composite_backdrop(app); }));
  {
    std::lock_guard lock(app.store->fault_mutex);
    app.store->fault.reset();
  }
  EXPECT_TRUE(a.takes_backdrop([&] { capture_composite_backdrop(app); })) << "no backdrop was kept: tried again";
  a.pointer(tool::kSmudge, kPointerUp, 200, 128);
}

TEST(CompositeBackdrop, DeletingTheStrokesLayerMidStrokeEndsItWithoutError) {
  BackdropApp a;
  if (!a.ready()) GTEST_SKIP() << "no headless GPU";
  App& app = a.app;
  a.pointer(tool::kSmudge, kPointerDown, 200, 128);
  for (float x = 210; x <= 260; x += 10) a.pointer(tool::kSmudge, kPointerMoved, x, 128);
  run_layer_command(app, [](LayerCommandContext& ctx) { delete_active_layer(ctx); });
  a.pointer(tool::kSmudge, kPointerMoved, 270, 128);
  update_retouch(app);
  a.pointer(tool::kSmudge, kPointerUp, 270, 128);
  EXPECT_EQ(app.live->content.layers_state.layers.size(), 2u);
  EXPECT_FALSE(app.notice.has_value());
  EXPECT_FALSE(recorded_tile_fault(*app.store).has_value());
}

// A smear on the red layer's mask, from its hiding left half into its revealing right one:
// the mask's cells stay as they were while the stroke is open (the stroke pass shows it), the
// release writes them as one undo step, and Undo gives the mask back.
TEST(CompositeBackdrop, SmudgeOnAMaskWritesTheMaskOnceAtTheRelease) {
  BackdropApp a;
  if (!a.ready()) GTEST_SKIP() << "no headless GPU";
  App& app = a.app;
  app.canvas = make_canvas_view_input(app);  // which lends the stroke texture
  app_tool_settings(app).smudge_sample_all_layers = false;
  DocumentLayers& layers = app.live->content.layers_state;
  layers.active_layer = kRedLayer;
  layers.layers[kRedLayer].mask = LayerMask{{tile_from_pixels(app.store, solid({0, 0, 0, 255})), TileRef{}}};
  set_layer_mask_editing(app, true);
  ASSERT_TRUE(painting_on_layer_mask(app));
  const auto plane = [&] {
    auto px = read_grid_mask_plane(app.store, layers.layers[kRedLayer].mask->tiles, kBackdropWidth, kBackdropHeight);
    EXPECT_TRUE(px.has_value());
    return px ? *px : std::vector<std::uint8_t>{};
  };
  const auto before = plane();
  const auto changes = app.live->content.undo_history->change_counter;

  a.pointer(tool::kSmudge, kPointerDown, 200, 128);
  for (float x = 210; x <= 330; x += 10) a.pointer(tool::kSmudge, kPointerMoved, x, 128);
  update_retouch(app);
  EXPECT_EQ(plane(), before) << "the open stroke leaves the mask's cells alone";
  a.pointer(tool::kSmudge, kPointerUp, 330, 128);

  const auto after = plane();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_LT(after[128 * kBackdropWidth + 270], 230) << "the hiding is carried into the revealing half";
  EXPECT_EQ(app.live->content.undo_history->change_counter, changes + 1) << "one undo step";
  EXPECT_FALSE(recorded_tile_fault(*app.store).has_value());
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(plane(), before);
}

// Readers of the composite (the eyedropper, fills and selections that sample every layer)
// see it as the screen does, and reading it leaves the screen's tiles adjusted.
TEST(CompositeBackdrop, TheSharedCompositeKeepsAdjustmentLayers) {
  BackdropApp a;
  if (!a.ready()) GTEST_SKIP() << "no headless GPU";
  App& app = a.app;
  Layer& top = app.live->content.layers_state.layers[kSmearLayer];
  top.adjustment = std::make_shared<const AdjustmentLayerRecord>(AdjustmentKind{InvertData{}});
  mark_all_tiles_dirty(*app.gpu->compositor);
  const auto pixels = app_composite_pixels(app);
  ASSERT_TRUE(pixels && pixels->size() == std::size_t{kBackdropWidth} * kBackdropHeight * 4);
  const std::size_t at = (std::size_t{10} * kBackdropWidth + 10) * 4;
  EXPECT_EQ((std::array<std::uint8_t, 4>{(*pixels)[at], (*pixels)[at + 1], (*pixels)[at + 2], (*pixels)[at + 3]}),
            (std::array<std::uint8_t, 4>{0, 255, 255, 255}))
      << "red under Invert";
  const auto screen = read_back_composite(*app.gpu->compositor);
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ((*screen)[at], 0) << "the composite texture the screen shows is still inverted";
  EXPECT_EQ((*screen)[at + 1], 255);
}

}  // namespace
// A canvas still filling in (every tile waiting for its composite, as a print-size canvas just
// opened) is not composited whole when a stroke takes the backdrop: only the tiles around the
// stroke are, and a tile the stroke reaches later is composited when it gets there.
TEST(CompositeBackdrop, TakingItOnACanvasFillingInCompositesOnlyTheTilesAroundTheStroke) {
  test::FakeApp fake;
  App& app = fake.app;
  constexpr std::uint32_t kWide = 16 * 256, kHigh = 2 * 256;
  if (!test::attach_headless_gpu(app, kWide, kHigh)) GTEST_SKIP() << "no headless GPU";
  app.live = test::make_document(app, kWide, kHigh, std::nullopt, false);
  app_tool_settings(app).smudge_sample_all_layers = true;
  Compositor& c = *app.gpu->compositor;
  test::retouch_at(app, tool::kSmudge, kPointerDown, 200, 128);
  mark_all_tiles_dirty(c);
  capture_composite_backdrop(app);
  ASSERT_FALSE(c.backdrop.expired());
  EXPECT_EQ(c.dirty[0], 0) << "the tile under the stroke was not read";
  const std::uint64_t far = 12;
  EXPECT_EQ(c.dirty[far], 1) << "a tile far from the stroke was composited for the press";
  EXPECT_GT(dirty_tile_count(c), c.dirty.size() / 2) << "the press composited the canvas";
  test::retouch_at(app, tool::kSmudge, kPointerUp, 200, 128);
}

}  // namespace quoril
