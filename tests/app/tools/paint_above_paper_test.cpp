// The paper base is never filled or drawn on: with it active, a fill or a shape first adds an
// empty raster layer directly above it, makes it active and records the addition for undo.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/commands/app_commands.h"
#include "app/frame/background_tick.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/app_fixture.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

using T = ActionTag;

TEST(PaintAbovePaper, ALayerIsAddedAboveTheBottomOneOnly) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 64, 48, std::nullopt, false);
  DocumentLayers& doc = app.live->content.layers_state;
  doc.active_layer = 0;
  doc.selected_layers = {0};
  const std::size_t layers = doc.layers.size();
  const std::uint64_t paper = doc.layers[0].id;

  app.canvas_needs_composite = false;
  ASSERT_TRUE(add_paint_layer_above_paper(app));
  ASSERT_EQ(doc.layers.size(), layers + 1);
  EXPECT_FALSE(app.canvas_needs_composite) << "an empty layer changes no composited pixel";
  EXPECT_EQ(doc.layers[0].id, paper) << "the paper stays at the bottom";
  EXPECT_EQ(doc.active_layer, 1u);
  EXPECT_EQ(doc.selected_layers, std::vector<std::uint64_t>{1});
  EXPECT_EQ(doc.layers[1].occupancy.present, 0u) << "the new layer is empty";
  EXPECT_EQ(app.live->content.undo_history->undo.size(), 1u);

  EXPECT_FALSE(add_paint_layer_above_paper(app)) << "another layer active: nothing is added";
  EXPECT_EQ(doc.layers.size(), layers + 1);

  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(doc.layers.size(), layers);
  EXPECT_EQ(doc.layers[0].id, paper);
}

// A layer clipped to the paper would clip to the new layer instead, which changes what shows:
// then the canvas is composited again.
TEST(PaintAbovePaper, ANewLayerUnderAClippedOneCompositesTheCanvasAgain) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 64, 48, std::nullopt, false);
  DocumentLayers& doc = app.live->content.layers_state;
  doc.layers[add_raster_layer(doc, 1)].clipped = true;
  doc.active_layer = 0;
  doc.selected_layers = {0};
  app.canvas_needs_composite = false;
  ASSERT_TRUE(add_paint_layer_above_paper(app));
  EXPECT_TRUE(doc.layers[2].clipped);
  EXPECT_TRUE(app.canvas_needs_composite);
}

// A fill clicked on the paper lands on a new layer above it; a fill cancelled while it runs
// leaves neither a layer nor an undo step behind.
TEST(PaintAbovePaper, AFillAddsItsLayerWhenItLandsAndACancelledOneAddsNone) {
  test::FakeApp f;
  App& app = f.app;
  if (!test::attach_headless_gpu(app, 64, 48)) GTEST_SKIP() << "no headless GPU device";
  app.live = test::make_document(app, 64, 48, std::nullopt, false);
  DocumentLayers& doc = app.live->content.layers_state;
  const UndoHistory& history = *app.live->content.undo_history;
  doc.active_layer = 0;
  doc.selected_layers = {0};
  const std::size_t layers = doc.layers.size();
  RasterToolsState& st = raster_tools_state(app);
  const auto paper_tiles = doc.layers[0].tiles;

  st.fill_clicks.push_back({10, 10});
  poll_fill_clicks(app);  // starts the fill on its worker
  ASSERT_TRUE(cancel_fill(app));
  for (const test::HangDeadline deadline; !st.dropped_fills.empty() && deadline.left();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    poll_fill_clicks(app);
  }
  EXPECT_EQ(doc.layers.size(), layers) << "a cancelled fill adds no layer";
  EXPECT_EQ(doc.active_layer, 0u);
  EXPECT_TRUE(history.undo.empty()) << "nor an undo step";

  st.fill_clicks.push_back({10, 10});
  process_fill_clicks(app);
  ASSERT_EQ(doc.layers.size(), layers + 1);
  EXPECT_EQ(doc.active_layer, 1u);
  EXPECT_GT(doc.layers[1].occupancy.present, 0u) << "the fill is on the new layer";
  EXPECT_EQ(doc.layers[0].tiles, paper_tiles) << "the paper is not filled";
  while (!history.undo.empty()) run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(doc.layers.size(), layers) << "undo takes the layer back with the fill";
}

// A running fill costs the window no frames of its own: the loop's poll paces the progress,
// and the worker wakes the loop as it lands so the result shows at once. The fill is held
// after its first region while a file the test owns exists (QUORIL_HOLD_FILL), so "the fill
// still runs" is a state, however fast the machine fills.
// Holds every fill started while it lives, until released.
struct FillHold {
  FillHold() {
    std::ofstream(file).put('1');
    ::setenv("QUORIL_HOLD_FILL", file.c_str(), 1);
  }
  ~FillHold() {
    release();
    ::unsetenv("QUORIL_HOLD_FILL");
  }
  void release() {
    std::error_code error;
    std::filesystem::remove(file, error);
  }
  test::TempFolder folder{"quoril-fill-pacing"};
  std::filesystem::path file = folder.path / "hold";
};

// A 64 x 48 document whose fills count their workers' wake-ups of the loop; false without a GPU.
bool open_counting_wakes(App& app, std::atomic<int>& wakes) {
  if (!test::attach_headless_gpu(app, 64, 48)) return false;
  app.live = test::make_document(app, 64, 48, std::nullopt, false);
  raster_tools_state(app).wake_loop = [&wakes] { ++wakes; };
  return true;
}

TEST(FillPacing, AHeldFillAsksForNoFramesAndItsLandingWakesTheLoop) {
  test::FakeApp f;
  App& app = f.app;
  std::atomic<int> wakes{0};
  if (!open_counting_wakes(app, wakes)) GTEST_SKIP() << "no headless GPU device";
  const UndoHistory& history = *app.live->content.undo_history;
  const std::size_t layers = app.live->content.layers_state.layers.size();
  RasterToolsState& st = raster_tools_state(app);
  FillHold hold;

  st.fill_clicks.push_back({10, 10});
  poll_fill_clicks(app);  // starts the fill on its worker
  ASSERT_TRUE(st.fill_job);
  // However many frames or wake-ups pass while nothing changes, none asks for another frame.
  const int redraws = f.redraws;
  for (int frame = 0; frame < 200; ++frame) {
    poll_fill_clicks(app);
    EXPECT_FALSE(background_tick(app, false)) << "a wake-up between polls drew a frame for a running fill";
  }
  EXPECT_EQ(f.redraws, redraws) << "the running fill asked for frames at the loop's speed";
  EXPECT_TRUE(raster_tools_working(app)) << "the loop's poll must keep watching the fill";
  EXPECT_EQ(wakes.load(), 0);

  // Released, the worker wakes the loop once, and that wake-up's frame lands the fill.
  hold.release();
  ASSERT_TRUE(test::poll_until([&] { return wakes.load() > 0; })) << "the landing fill never woke the loop";
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_TRUE(fill_landed(app));
  EXPECT_TRUE(background_tick(app, false)) << "the landing wake-up drew no frame";
  poll_fill_clicks(app);
  EXPECT_FALSE(st.fill_job);
  EXPECT_GT(f.redraws, redraws) << "the landed fill asked for no frame to show it";
  ASSERT_FALSE(history.undo.empty()) << "the landed fill made no undo step";
  while (!history.undo.empty()) run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(app.live->content.layers_state.layers.size(), layers) << "undo took the fill back";
}

// A cancelled held fill is dropped at once and its worker, stopping, still wakes the loop
// once; nothing lands.
TEST(FillPacing, ACancelledHeldFillLandsNothing) {
  test::FakeApp f;
  App& app = f.app;
  std::atomic<int> wakes{0};
  if (!open_counting_wakes(app, wakes)) GTEST_SKIP() << "no headless GPU device";
  const UndoHistory& history = *app.live->content.undo_history;
  RasterToolsState& st = raster_tools_state(app);
  FillHold hold;
  st.fill_clicks.push_back({10, 10});
  poll_fill_clicks(app);
  ASSERT_TRUE(cancel_fill(app));
  EXPECT_FALSE(fill_landed(app));
  ASSERT_TRUE(test::poll_until([&] { return wakes.load() > 0; })) << "the cancelled worker never stopped";
  for (const test::HangDeadline deadline; !st.dropped_fills.empty() && deadline.left();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    poll_fill_clicks(app);
  }
  EXPECT_TRUE(st.dropped_fills.empty());
  EXPECT_TRUE(history.undo.empty()) << "a cancelled fill left an undo step";
}

}  // namespace
}  // namespace quoril
