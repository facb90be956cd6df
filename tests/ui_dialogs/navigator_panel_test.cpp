// The Navigator's geometry: the canvas picture's size in the tab, the canvas point under a
// press on it, and the zoom readout.
#include <gtest/gtest.h>

#include "ui/dialogs/navigator_panel.h"

namespace quoril {
namespace {

TEST(NavigatorPanel, ThePictureFillsTheWidthUpTo260PointsHigh) {
  struct Case {
    float width;
    std::uint32_t w, h;
    float pw, ph;
  };
  for (const Case& c : {Case{300, 4000, 1000, 300, 75}, Case{300, 1000, 4000, 65, 260}, Case{300, 4000, 100, 300, 7.5f},
                        Case{300, 0, 100, 1, 1}, Case{0, 100, 100, 1, 1}, Case{300, 10, 10, 260, 260}}) {
    const UiPoint size = navigator_picture_size(c.width, c.w, c.h);
    EXPECT_NEAR(size.x, c.pw, 1e-3f) << c.w << " x " << c.h;
    EXPECT_NEAR(size.y, c.ph, 1e-3f) << c.w << " x " << c.h;
  }
}

TEST(NavigatorPanel, APressMapsToTheCanvasPointClampedToTheCanvas) {
  const UiRect picture = UiRect::from_min_size(10, 20, 200, 100);
  const UiPoint corner = navigator_canvas_point({10, 20}, picture, 4000, 2000);
  EXPECT_FLOAT_EQ(corner.x, 0);
  EXPECT_FLOAT_EQ(corner.y, 0);
  const UiPoint middle = navigator_canvas_point({110, 70}, picture, 4000, 2000);
  EXPECT_FLOAT_EQ(middle.x, 2000);
  EXPECT_FLOAT_EQ(middle.y, 1000);
  // Above a flat picture and past its right edge: the nearest edge point.
  const UiPoint outside = navigator_canvas_point({500, 0}, picture, 4000, 2000);
  EXPECT_FLOAT_EQ(outside.x, 4000);
  EXPECT_FLOAT_EQ(outside.y, 0);
  EXPECT_EQ(navigator_zoom_text(0.294f), "29%");
  EXPECT_EQ(navigator_zoom_text(2.0f), "200%");
}

}  // namespace
}  // namespace quoril
