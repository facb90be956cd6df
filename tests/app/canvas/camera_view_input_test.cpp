// The camera view in a window of 800 x 600 on the headless GPU: the canvas is shown through
// the keyed camera (moved, zoomed), and a stroke drawn there lands under the pointer, with
// the view through the camera kept while the pen is down.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "animation/camera_framing.h"
#include "animation/key_edits.h"
#include "app/app_fixture.h"
#include "app/stroke_events.h"
#include "app/canvas/canvas_view_input.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_tabs.h"
#include "app/animation/timeline_host.h"
#include "app/app_gpu.h"
#include "app/panels/workspace_host.h"
#include "canvas/canvas_view.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "edit/undo_history.h"

namespace quoril {
namespace {

constexpr std::uint32_t kCameraSide = 512;

TEST(CameraViewInput, AStrokeInTheCameraViewLandsUnderThePointer) {
  test::FakeApp f;
  App& app = f.app;
  if (!test::open_animation_canvas(app, kCameraSide, 10)) GTEST_SKIP() << "no headless GPU device";
  DocumentLayers& layers = app.live->content.layers_state;
  Timeline& t = app.live->content.timeline;
  ASSERT_TRUE(add_camera_key(t, 0).has_value());
  ASSERT_TRUE(write_camera_key_values(t, 0, CameraSample{0.62f, 0.41f, 1.4f, 0.0f}));
  run_app_action(app, make_action<ActionTag::ToggleCameraView>());
  const auto camera = canvas_camera_view(app);
  ASSERT_TRUE(camera.has_value()) << "the canvas shows through the camera";

  // Where the screen pass puts the canvas: the plain view through the camera.
  const auto& config = app.gpu->surface.configuration;
  const std::optional<ViewState> plain = canvas_view_transform(config.width, config.height, kCameraSide, kCameraSide,
                                                               app.live->view, app.canvas_area);
  const ViewState shown = view_through_camera(*plain, *camera);
  const double x0 = 380, x1 = 440, y = 300;
  const Point2 from = view_to_canvas(shown, {float(x0), float(y)}), to = view_to_canvas(shown, {float(x1), float(y)});
  const auto mapped = app_window_to_canvas(app, x0, y);
  ASSERT_TRUE(mapped.has_value());
  EXPECT_NEAR((*mapped)[0], from.x, 0.01f) << "the pointer maps through the camera";
  EXPECT_NEAR((*mapped)[1], from.y, 0.01f);

  const UndoHistory& history = *app.live->content.undo_history;
  const std::size_t steps = history.undo.size();
  app.canvas->route_canvas_pointer_event(test::stroke_pointer(kPointerDown, x0, y));
  for (int i = 1; i <= 10; ++i) app.canvas->route_canvas_pointer_event(test::stroke_pointer(kPointerMoved, x0 + (x1 - x0) * i / 10, y));
  EXPECT_TRUE(canvas_camera_view(app).has_value()) << "the view stays through the camera while the pen is down";
  app.canvas->route_canvas_pointer_event(test::stroke_pointer(kPointerUp, x1, y));
  ASSERT_TRUE(test::paint_frames_until(app, [&] { return history.undo.size() > steps; })) << "the stroke never landed";

  const Layer& layer = layers.layers[layers.active_layer];
  const auto px = read_grid_pixels(app.store, layer.tiles, kCameraSide, kCameraSide);
  ASSERT_TRUE(px.has_value());
  const auto alpha = [&](float x, float yy) {
    const auto cx = std::size_t(std::lround(x)), cy = std::size_t(std::lround(yy));
    return cx < kCameraSide && cy < kCameraSide ? (*px)[(cy * kCameraSide + cx) * 4 + 3] : std::uint8_t{0};
  };
  const Point2 mid{(from.x + to.x) / 2, (from.y + to.y) / 2};
  EXPECT_GT(alpha(mid.x, mid.y), 0) << "the stroke lies under the pointer's path";
  EXPECT_GT(alpha(from.x + 2, from.y), 0);
  // Where the plain view would have put it: the canvas under the pointer without the camera.
  const Point2 plain_mid = view_to_canvas(*plain, {float((x0 + x1) / 2), float(y)});
  ASSERT_GT(std::hypot(plain_mid.x - mid.x, plain_mid.y - mid.y), 20.0f) << "the camera moves the canvas";
  EXPECT_EQ(alpha(plain_mid.x, plain_mid.y), 0) << "nothing lands where the plain view would put it";
}

}  // namespace
}  // namespace quoril
