// The Zoom tool on a document in a headless App: a click zooms in by 1.5 about the point and
// brings it to the middle of the canvas area, Alt-click zooms out by 2/3, a drag past six
// pixels both ways fits its box, and a short drag counts as a click.
#include <gtest/gtest.h>

#include <cmath>

#include "app/tools/canvas_tool_input.h"
#include "app/app.h"
#include "app/app_fixture.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "tools/tool_id.h"

namespace quoril {
namespace {

CanvasPointerEvent at(std::uint8_t phase, double x, double y) {
  CanvasPointerEvent e;
  e.x = x;
  e.y = y;
  e.phase = phase;
  e.pressure = 1.0f;
  return e;
}

TEST(ZoomTool, AClickZoomsAboutThePointAndBringsItToTheMiddle) {
  test::FakeApp f;
  App& app = f.app;
  if (!test::attach_headless_gpu(app, 800, 600)) GTEST_SKIP() << "no headless GPU device";
  ASSERT_TRUE(install_document_in_new_tab(app, test::make_document(app, 400, 300, std::nullopt, false)));
  app.canvas = make_canvas_view_input(app);
  app.canvas_area = std::array<float, 4>{0, 0, 800, 600};
  set_canvas_tool(app, tool::kZoom);
  const auto click = [&](double x, double y, double x2, double y2) {
    app.canvas->dispatch_tool_event(at(kPointerDown, x, y));
    app.canvas->dispatch_tool_event(at(kPointerMoved, x2, y2));
    app.canvas->dispatch_tool_event(at(kPointerUp, x2, y2));
  };
  const float zoom = app.live->view.zoom;
  const auto point = app_window_to_canvas(app, 300, 200);
  ASSERT_TRUE(point);
  click(300, 200, 303, 202);  // within six pixels: a click
  EXPECT_NEAR(app.live->view.zoom, zoom * 1.5f, 1e-3f);
  const auto middle = app_window_to_canvas(app, 400, 300);
  ASSERT_TRUE(middle);
  EXPECT_NEAR((*middle)[0], (*point)[0], 0.5f) << "the clicked point is in the middle now";
  EXPECT_NEAR((*middle)[1], (*point)[1], 0.5f);

  app.alt = true;
  click(400, 300, 400, 300);
  app.alt = false;
  EXPECT_NEAR(app.live->view.zoom, zoom, 1e-3f) << "Alt-click zooms back out by 2/3";

  // A box of a canvas quarter fills the area: the zoom grows by its ratio to the area.
  const auto a = app_window_to_canvas(app, 300, 225), b = app_window_to_canvas(app, 500, 375);
  ASSERT_TRUE(a && b);
  click(300, 225, 500, 375);
  EXPECT_NEAR(app.live->view.zoom, zoom * 4.0f * 0.92f, 1e-2f);
  const auto centre = app_window_to_canvas(app, 400, 300);
  ASSERT_TRUE(centre);
  EXPECT_NEAR((*centre)[0], ((*a)[0] + (*b)[0]) / 2, 0.5f) << "the box's middle is in the middle";
  EXPECT_NEAR((*centre)[1], ((*a)[1] + (*b)[1]) / 2, 0.5f);
}

}  // namespace
}  // namespace quoril
