// The layer effects editor renders its effect layers on a worker: a preview lands once the
// render is done, Apply waits for the render of its settings and records one undo step, and
// Cancel while Apply's render runs leaves the layers and the history as they were before the
// editor opened.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_save.h"
#include "app/effects/effects_host.h"
#include "app/frame/frame.h"
#include "app/live_document.h"
#include "effects/layer_effect_entries.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "edit/undo_history.h"
#include "ui/effects/effects_editor_model.h"

namespace quoril {
namespace {

constexpr std::uint32_t kRenderCanvasSide = 512;

// A blue square in the middle of a layer above the paper, the active layer.
struct LayerEffectsRender : ::testing::Test {
  test::FakeApp f;
  App& app = f.app;
  std::uint64_t owner = 0;

  virtual std::uint32_t side() const { return kRenderCanvasSide; }
  void SetUp() override {
    app.live = test::make_document(app, side(), side(), std::nullopt, false);
    DocumentLayers& layers = app.live->content.layers_state;
    const std::uint64_t at = add_raster_layer(layers, layers.active_layer + 1);  // above the paper
    std::vector<std::uint8_t> rgba(std::size_t{side()} * side() * 4, 0);
    for (std::uint32_t y = 200; y < 300; ++y)
      for (std::uint32_t x = 200; x < 300; ++x) {
        std::uint8_t* p = &rgba[(std::size_t{y} * side() + x) * 4];
        p[2] = p[3] = 255;
      }
    layers.layers[at].tiles = grid_from_rgba(app.store, rgba, side(), side());
    owner = layers.layers[at].id;
    layers.active_layer = at;
    run_app_action(app, make_action<ActionTag::OpenActiveLayerEffects>());
    ASSERT_TRUE(app_effects_editor_open(app));
  }
  DocumentLayers& layers() { return app.live->content.layers_state; }
  UndoHistory& history() { return *app.live->content.undo_history; }
  static AppAction request(ActionTag tag, const LayerEffectsRequest& req) { return AppAction{tag, RecordPayload::of(req)}; }
  LayerEffectsRequest with_stroke(float size) {
    LayerEffectsRequest req;
    req.layer_id = owner;
    req.stack.strokes.push_back({{255, 0, 0}, BlendMode::Normal, 1, size, 0});
    return req;
  }
  std::size_t generated_alpha() {
    const Layer& o = layers().layers[*layer_index_of(layers(), owner)];
    if (!o.live_effects || o.live_effects->outputs.empty()) return 0;
    const auto g = layer_index_of(layers(), o.live_effects->outputs.front());
    if (!g) return 0;
    auto px = read_grid_pixels(app.store, layers().layers[*g].tiles, side(), side());
    std::size_t inked = 0;
    for (std::size_t i = 3; px && i < px->size(); i += 4) inked += (*px)[i] != 0;
    return inked;
  }
};

TEST_F(LayerEffectsRender, APreviewLandsFromTheWorkerAndApplyIsOneUndoStep) {
  const std::size_t layer_count = layers().layers.size();
  const std::size_t steps = history().undo.size();
  run_app_action(app, request(ActionTag::RestoreLayerEffects, with_stroke(3)));
  // A second change while the first render runs waits for it; only the newest is shown.
  run_app_action(app, request(ActionTag::RestoreLayerEffects, with_stroke(8)));
  settle_layer_effects_render(app);
  const std::size_t wide = generated_alpha();
  EXPECT_GT(wide, 0u) << "the stroke shows";
  EXPECT_EQ(layers().layers.size(), layer_count + 1) << "one generated layer";
  EXPECT_EQ(history().undo.size(), steps) << "a preview records nothing";

  // Apply with other settings: the render of those lands first, then the step is recorded.
  run_app_action(app, request(ActionTag::ApplyLayerEffects, with_stroke(3)));
  EXPECT_TRUE(layer_effects_applying(app));
  settle_layer_effects_render(app);
  EXPECT_FALSE(app_effects_editor_open(app));
  EXPECT_FALSE(layer_effects_applying(app));
  EXPECT_LT(generated_alpha(), wide) << "the applied stroke is the narrower one";
  ASSERT_EQ(history().undo.size(), steps + 1) << "Apply is one undo step";
}

TEST_F(LayerEffectsRender, CancelWhileApplyRendersLeavesTheDocumentAsItWas) {
  const std::size_t layer_count = layers().layers.size();
  const std::size_t steps = history().undo.size();
  run_app_action(app, request(ActionTag::ApplyLayerEffects, with_stroke(5)));
  ASSERT_TRUE(layer_effects_applying(app));
  // The progress window's Cancel.
  run_app_action(app, make_action<ActionTag::CloseLayerEffects>(owner));
  EXPECT_FALSE(app_effects_editor_open(app));
  EXPECT_FALSE(layer_effects_applying(app));
  settle_layer_effects_render(app);
  for (int i = 0; i < 3; ++i) (void)land_layer_effects_render(app);  // the dropped render lands nowhere
  EXPECT_EQ(layers().layers.size(), layer_count);
  EXPECT_FALSE(layers().layers[*layer_index_of(layers(), owner)].live_effects);
  EXPECT_EQ(history().undo.size(), steps);
}

// Undo and redo of an applied effect leave the styled layer active: the generated layer the
// step brings back is drawn by the effect, not a layer the user picked.
TEST_F(LayerEffectsRender, UndoAndRedoOfAnEffectKeepTheStyledLayerActive) {
  run_app_action(app, request(ActionTag::ApplyLayerEffects, with_stroke(3)));
  settle_layer_effects_render(app);
  ASSERT_GT(generated_alpha(), 0u);
  const auto active_id = [&] { return layers().layers[layers().active_layer].id; };
  ASSERT_EQ(active_id(), owner);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(active_id(), owner);
  run_app_action(app, make_action<ActionTag::Redo>());
  ASSERT_GT(generated_alpha(), 0u) << "redo brings the effect back";
  EXPECT_EQ(active_id(), owner) << "not the generated layer";
  EXPECT_EQ(layers().selected_layers, std::vector<std::uint64_t>{layers().active_layer});
}

// The editor opens before the owner's pixels are read: the first render reads them on its
// worker. What the artist does before it lands holds: a value typed meanwhile is the one that
// lands and Apply records it as one step that undo takes back whole; Cancel leaves the
// document as it was.
TEST_F(LayerEffectsRender, WhatTheArtistDoesBeforeTheFirstRenderLandsHolds) {
  const std::size_t layer_count = layers().layers.size();
  const std::size_t steps = history().undo.size();
  run_app_action(app, request(ActionTag::RestoreLayerEffects, with_stroke(3)));  // the effect added
  run_app_action(app, request(ActionTag::RestoreLayerEffects, with_stroke(8)));  // a size typed
  run_app_action(app, request(ActionTag::ApplyLayerEffects, with_stroke(8)));
  EXPECT_TRUE(layer_effects_applying(app));
  settle_layer_effects_render(app);
  ASSERT_FALSE(app_effects_editor_open(app));
  ASSERT_EQ(history().undo.size(), steps + 1) << "Apply is one undo step";
  const std::size_t applied = generated_alpha();
  const Layer& styled = layers().layers[*layer_index_of(layers(), owner)];
  ASSERT_TRUE(styled.live_effects);
  EXPECT_EQ(styled.live_effects->strokes.at(0).size, 8) << "the value typed last is the one applied";
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(layers().layers.size(), layer_count);
  EXPECT_FALSE(layers().layers[*layer_index_of(layers(), owner)].live_effects);
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_EQ(generated_alpha(), applied);

  // Opened again, an effect added and the editor cancelled before its render lands.
  run_app_action(app, make_action<ActionTag::Undo>());
  run_app_action(app, make_action<ActionTag::OpenActiveLayerEffects>());
  ASSERT_TRUE(app_effects_editor_open(app));
  run_app_action(app, request(ActionTag::RestoreLayerEffects, with_stroke(5)));
  run_app_action(app, make_action<ActionTag::CloseLayerEffects>(owner));
  settle_layer_effects_render(app);
  for (int i = 0; i < 3; ++i) (void)land_layer_effects_render(app);  // the dropped render lands nowhere
  EXPECT_FALSE(app_effects_editor_open(app));
  EXPECT_EQ(layers().layers.size(), layer_count);
  EXPECT_FALSE(layers().layers[*layer_index_of(layers(), owner)].live_effects);
  EXPECT_EQ(history().undo.size(), steps) << "the undone step waits for redo, nothing was added";
}

// On a canvas large enough that drawing its effects again would hold the frame, a change of
// the whole styled layer (as a filter's result lands) has them worked out on a worker: the
// generated layer keeps its pixels until the result lands (it is installed only on the main
// thread), and a settle, as a save or a layer command makes, lands it.
struct LargeLayerEffectsRefresh : LayerEffectsRender {
  std::uint32_t side() const override { return 2304; }
  void set_owner_pixels(std::uint8_t alpha) {
    Layer& layer = layers().layers[*layer_index_of(layers(), owner)];
    layer.tiles = grid_from_rgba(app.store, std::vector<std::uint8_t>(std::size_t{side()} * side() * 4, alpha), side(), side());
    mark_app_layer_effects_dirty(app, owner, 1);
  }
};

TEST_F(LargeLayerEffectsRefresh, AWholeLayerChangeRedrawsItsEffectsAsideAndASettleLandsThem) {
  run_app_action(app, request(ActionTag::ApplyLayerEffects, with_stroke(6)));
  settle_layer_effects_render(app);
  ASSERT_FALSE(app_effects_editor_open(app));
  refresh_layer_effects(app);  // the frames since then have seen the document
  const std::size_t ring = generated_alpha();
  ASSERT_GT(ring, 0u) << "the stroke rings the square";

  set_owner_pixels(255);
  refresh_layer_effects(app);
  EXPECT_EQ(generated_alpha(), ring) << "the effects are still being worked out: the last ones show";
  settle_layer_effects_refresh(app);
  const std::size_t covered = generated_alpha();
  EXPECT_NE(covered, ring) << "the stroke follows the layer that now covers the canvas";

  // Emptied again while nothing runs; then a frame starts the work and a save's settle lands it.
  set_owner_pixels(0);
  refresh_layer_effects(app);
  EXPECT_EQ(generated_alpha(), covered);
  settle_layer_effects_refresh(app);
  EXPECT_EQ(generated_alpha(), 0u) << "an empty layer has no stroke";
}

// A save asked for while the worker works the effects out waits for them frame by frame, the
// Saving overlay up and the window drawing, and writes what a save after they landed writes.
TEST_F(LargeLayerEffectsRefresh, ASaveWaitsForTheRefreshUnderWayWithoutHoldingTheFrame) {
  using namespace std::chrono_literals;
  run_app_action(app, request(ActionTag::ApplyLayerEffects, with_stroke(6)));
  settle_layer_effects_render(app);
  refresh_layer_effects(app);
  test::TempFolder folder("quoril-save-awaits-effects");
  const std::filesystem::path path = folder.path / "styled.quoril";
  app.live->path = path;
  app.live->failed_save = true;  // something to save

  set_owner_pixels(255);
  refresh_layer_effects(app);
  ASSERT_TRUE(layer_effects_refresh_running(app));
  app.commands.push_back({AppCommand::Kind::Save});
  Instant now = Instant{} + 1h;
  int frames_waiting = 0;
  const auto give_up = std::chrono::steady_clock::now() + test::kHangLimit;
  while ((!app.commands.empty() || app.job || app.running_save) && std::chrono::steady_clock::now() < give_up) {
    update_frame(app, now += 16ms);
    refresh_layer_effects(app);  // the canvas pass lands the refresh when it is done
    if (app.job && app.job->awaited_effects_refresh) ++frames_waiting;
    report_save_outcome(app);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(app.job || app.running_save) << "the save never finished";
  EXPECT_GT(frames_waiting, 0) << "the save went ahead of the refresh under way";
  EXPECT_FALSE(document_unsaved(*app.live));
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> waited{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(waited.empty());

  app.live->failed_save = true;
  test::save_in_place(app);  // nothing under way now: the same document saved at once
  std::ifstream again(path, std::ios::binary);
  EXPECT_TRUE(waited == std::vector<char>(std::istreambuf_iterator<char>(again), {}))
      << "the save that waited wrote other bytes than one after the refresh landed";
}

}  // namespace
}  // namespace quoril
