// The canvas quad, the window <-> canvas conversions and the zoom limits.
#include "tools/view_placement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quoril {
namespace {

ViewPlacement view(uint32_t cw, uint32_t ch, float vw, float vh) {
  ViewPlacement v;
  v.viewport = {0, 0, vw, vh};
  v.window = {uint32_t(vw), uint32_t(vh)};
  v.canvas = {cw, ch};
  return v;
}

TEST(ViewPlacement, FitsIntoNinetySixPercentOfTheViewport) {
  const auto fitted = fitted_canvas_size(view(1000, 500, 800, 800));
  EXPECT_FLOAT_EQ(fitted[0], 768.0f);
  EXPECT_FLOAT_EQ(fitted[1], 384.0f);
}

TEST(ViewPlacement, ZoomRange) {
  // A screen scale of 0.5 at zoom 1: 2% to 6400% of screen scale.
  ViewPlacement v = view(1536, 768, 800, 800);
  ASSERT_NEAR(view_screen_scale(v), 0.5f, 1e-6f);
  auto r = zoom_range(v);
  EXPECT_NEAR(r[0], 0.04f, 1e-6f);
  EXPECT_NEAR(r[1], 128.0f, 1e-4f);
  v = view(100, 100, 1920, 1080);
  ASSERT_NEAR(view_screen_scale(v), 10.368f, 1e-3f);
  r = zoom_range(v);
  EXPECT_NEAR(r[0], 0.00193f, 1e-5f);
  EXPECT_NEAR(r[1], 6.17f, 1e-2f);
}

TEST(ViewPlacement, ZoomAboutAPointKeepsThePointAndIgnoresNoOps) {
  ViewPlacement v = view(1000, 800, 1200, 900);
  v.viewport = {40, 30, 1100, 840};
  const auto before = window_to_canvas(v, 300, 200);
  zoom_view_about_point(v, 2.5, 300, 200);
  const auto after = window_to_canvas(v, 300, 200);
  EXPECT_NEAR(before[0], after[0], 1e-2f);
  EXPECT_NEAR(before[1], after[1], 1e-2f);
  const ViewPlacement same = v;
  zoom_view_about_point(v, 1.0, 10, 10);
  EXPECT_EQ(v.pan, same.pan);
  EXPECT_EQ(v.zoom, same.zoom);
  v.zoom = zoom_range(v)[1];
  const ViewPlacement at_limit = v;
  zoom_view_about_point(v, 2.0, 500, 400);  // clamped back to the current zoom
  EXPECT_EQ(v.pan, at_limit.pan);
}

TEST(ViewPlacement, ConversionsRoundTripUnderRotationFlipsAndPan) {
  for (const bool flip : {false, true}) {
    ViewPlacement v = view(640, 480, 1000, 700);
    v.viewport = {50, 20, 900, 660};
    v.rotation = 0.7f;
    v.flip_h = flip;
    v.zoom = 1.7f;
    pan_view_by(v, 35, -12);
    for (const auto& p : {std::array<float, 2>{10, 20}, std::array<float, 2>{320, 240}, std::array<float, 2>{600, 470}}) {
      const auto s = canvas_to_screen(v, p[0], p[1]);
      const auto back = window_to_canvas(v, s[0], s[1]);
      EXPECT_NEAR(back[0], p[0], 1e-2f) << flip;
      EXPECT_NEAR(back[1], p[1], 1e-2f) << flip;
      const auto px = window_to_canvas_pixel(v, s[0], s[1]);
      ASSERT_TRUE(px.has_value());
      EXPECT_EQ((*px)[0], uint64_t(std::floor(p[0])));
    }
  }
}

TEST(ViewPlacement, OutsideTheCanvasGivesNoPixelButAClampedPoint) {
  const ViewPlacement v = view(400, 300, 800, 600);
  EXPECT_FALSE(window_to_canvas_pixel(v, 2, 2).has_value());
  const auto p = window_to_canvas(v, 2, 2);
  EXPECT_EQ(p[0], 0.0f);
  EXPECT_EQ(p[1], 0.0f);
  // The centre of the window is the centre of the canvas.
  const auto c = window_to_canvas(v, 400, 300);
  EXPECT_NEAR(c[0], 200.0f, 1e-3f);
  EXPECT_NEAR(c[1], 150.0f, 1e-3f);
}

TEST(ViewPlacement, FlippingChangesOnlyTheQuadTextureAndTheMapping) {
  ViewPlacement v = view(400, 300, 800, 600);
  const auto plain = canvas_quad(v);
  v.flip_h = true;
  const auto flipped = canvas_quad(v);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(plain[i * 4], flipped[i * 4]);
    EXPECT_EQ(plain[i * 4 + 2], 1.0f - flipped[i * 4 + 2]);
  }
}

// Handles and previews drawn through the sampled, inverted window-to-canvas map land where the
// canvas point is shown, whatever the view's turn and mirroring.
TEST(ViewPlacement, SampledMapInvertsOnTurnedAndMirroredViews) {
  struct Case {
    float degrees;
    bool flip_h, flip_v;
  };
  for (const Case c : {Case{0, false, false}, Case{30, false, false}, Case{90, true, false}, Case{-45, false, true},
                       Case{200, true, true}}) {
    SCOPED_TRACE(c.degrees);
    ViewPlacement v = view(400, 300, 1200, 900);
    v.zoom = 3.0f;  // the sampled window points all lie over the canvas (no clamping)
    v.rotation = c.degrees * 3.14159265f / 180.0f;
    v.flip_h = c.flip_h;
    v.flip_v = c.flip_v;
    const double x0 = 560, y0 = 420, step = 40;
    const auto m = affine_from_samples(window_to_canvas(v, x0, y0), window_to_canvas(v, x0 + step, y0),
                                       window_to_canvas(v, x0, y0 + step), step);
    // The samples were taken at (x0, y0): shift the map so it starts at the window origin.
    ViewAffine from_window = m;
    from_window.origin = {m.origin[0] - m.x_axis[0] * x0 - m.y_axis[0] * y0,
                          m.origin[1] - m.x_axis[1] * x0 - m.y_axis[1] * y0};
    const auto to_window = invert_affine(from_window);
    ASSERT_TRUE(to_window);
    for (const auto& p : {std::array<float, 2>{200, 150}, {190, 140}, {215, 158}}) {
      const auto want = canvas_to_screen(v, p[0], p[1]);
      const auto got = apply_affine(*to_window, p[0], p[1]);
      EXPECT_NEAR(got[0], want[0], 0.05);
      EXPECT_NEAR(got[1], want[1], 0.05);
    }
    EXPECT_NEAR(affine_length_scale(*to_window), view_screen_scale(v), 1e-3);
  }
  // A map that squashes everything onto a line has no inverse.
  EXPECT_FALSE(invert_affine(affine_from_samples({0, 0}, {1, 1}, {2, 2}, 1.0)));
}

}  // namespace
}  // namespace quoril
