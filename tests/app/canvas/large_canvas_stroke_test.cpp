// A stroke on a canvas large enough that its stroke texture is made by the storage worker:
// the press does not wait for the texture, what is painted before it lands reaches the
// texture once it does and the layer at the release, and one undo takes the stroke back. The
// live stroke's tiles are shown a frame's budget at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "app/tools/canvas_tool_input.h"
#include "app/app_fixture.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_tabs.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "platform/gpu/gpu.h"
#include "platform_gpu/headless_device.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"

namespace quoril {
namespace {

constexpr std::uint32_t kSide = 8192;  // the least size whose textures are made off the main thread

CanvasPointerEvent pointer(std::uint8_t phase, double x, double y) {
  CanvasPointerEvent e;
  e.phase = phase;
  e.x = x;
  e.y = y;
  e.pressure = 1.0f;
  e.time = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return e;
}

// Frames of the canvas paint until `done`; false past the hang limit.
template <typename F>
bool frames_until(App& app, F done) {
  const auto limit = std::chrono::steady_clock::now() + test::kHangLimit;
  while (!done() && std::chrono::steady_clock::now() < limit) {
    update_canvas_paint(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

bool any_alpha(std::span<const std::uint8_t> rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 0) return true;
  return false;
}

// A new document of kSide in a window of 800 x 600 with the window's canvas input; false
// without a GPU device (a document that cannot be installed fails the test).
bool open_large_canvas(App& app) {
  if (!test::attach_headless_gpu(app, 800, 600)) return false;
  if (!install_document_in_new_tab(app, test::make_document(app, kSide, kSide, std::nullopt, false))) {
    ADD_FAILURE() << "the document was not installed";
    return false;
  }
  app.canvas = make_canvas_view_input(app);
  return true;
}

TEST(LargeCanvasStroke, AStrokeBegunBeforeItsTextureLandsReachesTheTextureAndTheLayerAndUndoes) {
  test::FakeApp f;
  App& app = f.app;
  if (!open_large_canvas(app)) GTEST_SKIP() << "no headless GPU device";
  DocumentLayers& doc = app.live->content.layers_state;
  const std::size_t layer = doc.active_layer;
  const UndoHistory& history = *app.live->content.undo_history;

  const auto at = app_window_to_canvas(app, 400, 300);
  ASSERT_TRUE(at.has_value());
  const auto cx = std::uint32_t((*at)[0]), cy = std::uint32_t((*at)[1]);
  ASSERT_TRUE(cx >= 64 && cy >= 64 && cx + 256 < kSide && cy + 64 < kSide);
  app.canvas->route_canvas_pointer_event(pointer(kPointerDown, 400, 300));
  EXPECT_FALSE(open_stroke_texture(app).has_value()) << "the press waited for the stroke texture";
  const std::size_t steps_at_press = history.undo.size();
  for (int i = 1; i <= 6; ++i) app.canvas->route_canvas_pointer_event(pointer(kPointerMoved, 400 + i * 4, 300));

  ASSERT_TRUE(frames_until(app, [&] { return open_stroke_texture(app).has_value(); }))
      << "the stroke texture never landed";
  // What was painted before it landed is in it, and nothing else.
  const auto& texture = open_stroke_texture(app)->texture;
  EXPECT_TRUE(any_alpha(testing::read_texture(*app.device, texture, cx - 32, cy - 32, 96, 64)))
      << "the samples painted before the texture landed are not in it";
  EXPECT_FALSE(any_alpha(testing::read_texture(*app.device, texture, 0, kSide - 64, 64, 64)))
      << "the texture was not cleared away from the stroke";

  app.canvas->route_canvas_pointer_event(pointer(kPointerUp, 428, 300));
  ASSERT_TRUE(frames_until(app, [&] { return history.undo.size() > steps_at_press; })) << "the stroke never landed";
  ASSERT_LT(layer, doc.layers.size());
  const std::uint64_t across = (kSide + kTileSize - 1) / kTileSize;
  const std::uint64_t middle = std::uint64_t{cy / kTileSize} * across + cx / kTileSize;
  const Layer& painted = doc.layers[doc.active_layer];
  ASSERT_LT(middle, painted.tiles.size());
  ASSERT_TRUE(painted.tiles[middle]) << "the stroke did not reach the layer";
  {
    std::lock_guard lock(painted.tiles[middle]->mutex);
    EXPECT_TRUE(any_alpha(unpack_tile_blob(painted.tiles[middle]->state.packed)));
  }

  run_app_action(app, make_action<ActionTag::Undo>());
  const Layer& undone = doc.layers[doc.active_layer];
  EXPECT_TRUE(middle >= undone.tiles.size() || !undone.tiles[middle]) << "undo left the stroke in the layer";
}

// A stroke across most of the canvas before its texture lands: what it painted goes up a band
// a frame (all at once it held the frame 80 ms and more at the largest size), the stroke shows
// through the texture only once all of it is up, and then from its start to its latest dabs.
TEST(LargeCanvasStroke, AWideStrokeGoesUpToTheLandedTextureABandAFrame) {
  test::FakeApp f;
  App& app = f.app;
  if (!open_large_canvas(app)) GTEST_SKIP() << "no headless GPU device";
  const auto from = app_window_to_canvas(app, 80, 125), to = app_window_to_canvas(app, 80 + 36 * 9.5, 125 + 36 * 9.5);
  ASSERT_TRUE(from && to);
  ASSERT_TRUE((*from)[0] > 0 && (*from)[1] > 0 && (*to)[0] < kSide && (*to)[1] < kSide) << "the stroke leaves the canvas";
  // The storage worker is busy a while first, so the stroke is painted before its texture lands.
  auto ahead = app.device->allocate_texture_off_thread(
      {"ahead", {kSide, kSide, 1}, 1, gpu::TextureDimension::D2, gpu::TextureFormat::Rgba8Unorm,
       gpu::TextureUsage::TextureBinding, {}},
      true);
  app.canvas->route_canvas_pointer_event(pointer(kPointerDown, 80, 125));
  for (int i = 1; i <= 40; ++i) app.canvas->route_canvas_pointer_event(pointer(kPointerMoved, 80 + i * 9.5, 125 + i * 9.5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  bool seen_landing = false;
  ASSERT_TRUE(frames_until(app, [&] {
    if (stroke_texture_landing(app)) {
      seen_landing = true;
      EXPECT_FALSE(open_stroke_texture(app).has_value()) << "the stroke showed through a texture still landing";
    }
    return open_stroke_texture(app).has_value();
  })) << "the stroke texture never landed";
  EXPECT_TRUE(seen_landing) << "the stroke painted before the texture landed went up in one frame";
  ahead.reset();
  const auto& texture = open_stroke_texture(app)->texture;
  for (const auto& at : {*from, *to}) {
    const auto x = std::uint32_t(std::clamp(at[0] - 16.0, 0.0, kSide - 32.0)), y = std::uint32_t(std::clamp(at[1] - 16.0, 0.0, kSide - 32.0));
    EXPECT_TRUE(any_alpha(testing::read_texture(*app.device, texture, x, y, 32, 32)))
        << "the stroke's end at " << at[0] << ", " << at[1] << " did not reach the texture";
  }
  EXPECT_FALSE(any_alpha(testing::read_texture(*app.device, texture, 0, kSide - 64, 64, 64)))
      << "the texture was not cleared away from the stroke";
  app.canvas->route_canvas_pointer_event(pointer(kPointerUp, 460, 505));
  settle_canvas_paint(app);
}

TEST(LargeCanvasStroke, AFrameShowsTheLiveStrokesFirstTilesUpToItsBudget) {
  struct Case {
    std::set<std::uint64_t> waiting;
    std::uint64_t budget;
    std::vector<std::uint64_t> shown;
    std::set<std::uint64_t> left;
  };
  const Case cases[] = {
      {{9, 2, 5, 1}, 3, {1, 2, 5}, {9}},
      {{9, 2}, 8, {2, 9}, {}},
      {{4, 3}, 0, {3}, {4}},  // one tile at least, or a stroke would never show
  };
  for (const Case& c : cases) {
    std::set<std::uint64_t> waiting = c.waiting;
    EXPECT_EQ(take_live_stroke_cells(waiting, c.budget), c.shown) << "budget " << c.budget;
    EXPECT_EQ(waiting, c.left) << "budget " << c.budget;
  }
}

}  // namespace
}  // namespace quoril
