// The App's canvas view turned and mirrored: a positive rotation turns the canvas clockwise
// on screen about its centre, a mirror swaps the canvas sides before the turn, and the quad the
// screen pass draws sits where the mapping puts the canvas corners.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "app/app_gpu.h"
#include "app/live_document.h"
#include "canvas/canvas_view.h"

namespace quoril {
namespace {

constexpr float kDeg = 0.017453292f;
constexpr std::uint32_t kW = 200, kH = 100;
const std::optional<std::array<float, 4>> kArea = std::array<float, 4>{100, 50, 800, 400};

Point2 to_view(const CanvasViewState& view, Point2 p) {
  return canvas_to_view(canvas_view_transform(1000, 500, kW, kH, view, kArea), p);
}

TEST(CanvasViewTurn, TurnsClockwiseAboutTheCentreAndMirrorsBeforeTheTurn) {
  CanvasViewState upright;
  upright.zoom = 1.3f;
  upright.pan_x = 40;
  upright.pan_y = -25;
  const Point2 centre = to_view(upright, {kW / 2.0f, kH / 2.0f});
  struct Case {
    float degrees;
    bool mirror_h, mirror_v;
  };
  const Case cases[] = {{90, false, false}, {30, false, false}, {-45, false, false},
                        {0, true, false},   {0, false, true},   {30, true, true}};
  for (const Case& c : cases) {
    CanvasViewState view = upright;
    view.turn.view_rotation = c.degrees * kDeg;
    view.turn.view_mirrored_h = c.mirror_h;
    view.turn.view_mirrored_v = c.mirror_v;
    const float cs = std::cos(c.degrees * kDeg), sn = std::sin(c.degrees * kDeg);
    for (Point2 p : {Point2{0, 0}, Point2{kW, kH / 2.0f}, Point2{37, 88}}) {
      // Where the mirrored point shows upright, turned clockwise in y-down window pixels.
      const Point2 m{c.mirror_h ? kW - p.x : p.x, c.mirror_v ? kH - p.y : p.y};
      const Point2 d{to_view(upright, m).x - centre.x, to_view(upright, m).y - centre.y};
      const Point2 want{centre.x + d.x * cs - d.y * sn, centre.y + d.x * sn + d.y * cs};
      const Point2 got = to_view(view, p);
      EXPECT_NEAR(got.x, want.x, 1e-2f) << c.degrees << " " << c.mirror_h << c.mirror_v << " at " << p.x << "," << p.y;
      EXPECT_NEAR(got.y, want.y, 1e-2f) << c.degrees << " " << c.mirror_h << c.mirror_v << " at " << p.x << "," << p.y;
      const Point2 back = view_to_canvas(canvas_view_transform(1000, 500, kW, kH, view, kArea), got);
      EXPECT_NEAR(back.x, p.x, 1e-2f);
      EXPECT_NEAR(back.y, p.y, 1e-2f);
    }
  }
}

TEST(CanvasViewTurn, QuadCornersAreTheMappedCanvasCorners) {
  CanvasViewState view;
  view.zoom = 0.8f;
  view.turn.view_rotation = 0.4f;
  view.turn.view_mirrored_h = true;
  const ViewState t = canvas_view_transform(1000, 500, kW, kH, view, kArea);
  const auto v = canvas_view_quad_vertices(t);
  const Point2 corners[4] = {{0, 0}, {kW, 0}, {kW, kH}, {0, kH}};
  for (int i = 0; i < 4; ++i) {
    const Point2 at = canvas_to_view(t, corners[i]);
    EXPECT_NEAR((v[i * 4] + 1) * 500, at.x, 1e-2f) << "corner " << i;
    EXPECT_NEAR((1 - v[i * 4 + 1]) * 250, at.y, 1e-2f) << "corner " << i;
    // The texture coordinate is the corner's own: the image turns and mirrors with the corners.
    EXPECT_EQ(v[i * 4 + 2], corners[i].x / kW);
    EXPECT_EQ(v[i * 4 + 3], corners[i].y / kH);
  }
}

}  // namespace
}  // namespace quoril
