// A real brush stroke (pointer events through the canvas input, merged by its worker) on a
// held frame of an animation on the headless GPU: one Undo takes the stroke back together
// with the drawing it started, so the frame shows the held drawing again at once and never
// blank; Redo brings both back, and the unsaved mark follows.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "animation/frame_cels.h"
#include "animation/timeline.h"
#include "app/app_fixture.h"
#include "app/stroke_events.h"
#include "app/canvas/canvas_view_input.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "app/animation/timeline_host.h"
#include "app/panels/workspace_host.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

constexpr std::uint32_t kHeldSide = 256;

TEST(HeldFrameStroke, OneUndoTakesBackTheStrokeAndTheDrawingItStarted) {
  test::FakeApp f;
  App& app = f.app;
  if (!test::open_animation_canvas(app, kHeldSide, 4)) GTEST_SKIP() << "no headless GPU device";
  DocumentLayers& layers = app.live->content.layers_state;
  const std::uint64_t id = layers.layers[layers.active_layer].id;
  go_to_frame(app, 0);
  {
    // The figure's line art: an opaque drawing on frame 0, held on every later frame.
    Layer& drawn = layers.layers[layers.active_layer];
    drawn.tiles = grid_from_rgba(app.store, std::vector<std::uint8_t>(std::size_t{kHeldSide} * kHeldSide * 4, 255), kHeldSide, kHeldSide);
    drawn.occupancy = tile_occupancy(drawn.tiles, layers.tiles_across);
  }
  go_to_frame(app, 1);
  UndoHistory& history = *app.live->content.undo_history;
  mark_history_saved(history);
  const std::size_t steps = history.undo.size();
  const auto alpha_here = [&](std::size_t x, std::size_t y) {
    const Layer& layer = layers.layers[*layer_index_of(layers, id)];
    const auto px = read_grid_pixels(app.store, layer.tiles, kHeldSide, kHeldSide);
    return px ? (*px)[(y * kHeldSide + x) * 4 + 3] : std::uint8_t{0};
  };
  ASSERT_EQ(alpha_here(5, 5), 255) << "frame 1 holds the drawing of frame 0";

  const auto at = app_window_to_canvas(app, 340, 300);
  ASSERT_TRUE(at && (*at)[0] > 20 && (*at)[0] < kHeldSide - 60 && (*at)[1] > 20 && (*at)[1] < kHeldSide - 20);
  app.canvas->route_canvas_pointer_event(test::stroke_pointer(kPointerDown, 340, 300));
  for (int i = 1; i <= 8; ++i) app.canvas->route_canvas_pointer_event(test::stroke_pointer(kPointerMoved, 340 + i * 4, 300));
  app.canvas->route_canvas_pointer_event(test::stroke_pointer(kPointerUp, 372, 300));
  settle_canvas_paint(app);
  ASSERT_TRUE(test::paint_frames_until(app, [&] { return history.undo.size() >= steps + 2 && history.group_depth == 0; }))
      << "the new drawing and the stroke were recorded";
  EXPECT_EQ(alpha_here(5, 5), 0) << "the stroke went on a new blank drawing";
  EXPECT_GT(alpha_here(std::size_t((*at)[0]) + 8, std::size_t((*at)[1])), 0) << "the stroke is on it";
  EXPECT_TRUE(has_unsaved_changes(history));

  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(app.live->content.timeline.current_frame, 1u);
  EXPECT_EQ(alpha_here(5, 5), 255) << "one undo shows the held drawing again, not a blank frame";
  EXPECT_EQ(history.undo.size(), steps);
  EXPECT_FALSE(has_unsaved_changes(history)) << "the document is as saved";
  const ExposureMap* keys = exposures_of_layer(app.live->content.timeline, id);
  EXPECT_FALSE(keys && keys->contains(1)) << "frame 1 holds frame 0's drawing again";

  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_EQ(alpha_here(5, 5), 0) << "the redo brings the new drawing back";
  EXPECT_GT(alpha_here(std::size_t((*at)[0]) + 8, std::size_t((*at)[1])), 0) << "with the stroke on it";
  EXPECT_TRUE(has_unsaved_changes(history));
  EXPECT_TRUE(history.redo.empty()) << "nothing is left over to redo";
}

}  // namespace
}  // namespace quoril
