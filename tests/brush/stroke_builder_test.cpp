#include "brush/stroke_builder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quoril;

namespace {

struct Pen {
  float x, y, pressure;
};

// Drives one stroke through a builder at 120 samples a second; returns every dab.
std::vector<Dab> run_stroke(StrokeBuilder& b, const BrushPreset& preset, const std::vector<Pen>& pen,
                            double dt = 1.0 / 120.0) {
  std::vector<Dab> all, part;
  b.time = 1.0;
  begin_stroke_geometry(b, preset, std::nullopt, part, pen[0].x, pen[0].y, pen[0].pressure);
  all.insert(all.end(), part.begin(), part.end());
  for (std::size_t i = 1; i + 1 < pen.size(); ++i) {
    b.time += dt;
    add_stroke_sample(b, preset, part, pen[i].x, pen[i].y, pen[i].pressure);
    all.insert(all.end(), part.begin(), part.end());
  }
  b.time += dt;
  end_stroke_geometry(b, preset, part, pen.back().x, pen.back().y, pen.back().pressure);
  all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<Pen> line(float x0, float x1, float step, float pressure) {
  std::vector<Pen> pen;
  for (float x = x0; x <= x1; x += step) pen.push_back({x, 50.0f, pressure});
  return pen;
}

}  // namespace

TEST(StrokeBuilder, DefaultBrushFollowsPressure) {
  for (float p : {0.25f, 0.5f, 1.0f}) {
    StrokeBuilder b;
    const auto dabs = run_stroke(b, default_brush_preset(), line(0, 200, 4, p));
    ASSERT_GT(dabs.size(), 20u);
    const float factor = 0.1f + 0.9f * p;
    for (std::size_t i = 1; i < dabs.size(); ++i) {
      EXPECT_NEAR(dabs[i].x - dabs[i - 1].x, 1.92f * factor, 1e-3f) << p << " dab " << i;
      EXPECT_NEAR(dabs[i].radius, 12.0f * factor, 1e-4f);
      EXPECT_NEAR(dabs[i].opacity, p, 1e-5f);
      EXPECT_FLOAT_EQ(dabs[i].y, 50.0f);
    }
    EXPECT_NEAR(dabs.back().x, 200.0f, 1.92f * factor);
  }
}

TEST(StrokeBuilder, SpacingAndFlowRules) {
  BrushPreset p = default_brush_preset();
  EXPECT_NEAR(per_dab_flow(0.5f, 0.08f), 0.054f, 0.0005f);
  p.size = 0.5f;
  EXPECT_FLOAT_EQ(dab_spacing(p, 1.0f), 0.5f);
  p.size = 100.0f;
  p.auto_spacing = true;
  EXPECT_FLOAT_EQ(dab_spacing(p, 1.0f), 10.0f);
  p.size = std::nanf("");
  p.auto_spacing = false;
  EXPECT_FLOAT_EQ(dab_spacing(p, 1.0f), 0.5f);

  BrushPreset e = default_brush_preset();
  e.roundness = 0.5f;
  e.angle_mode = AngleMode::Fixed;
  ASSERT_TRUE(uses_elliptical_spacing(e));
  const SpacingStep across = spacing_step_along(e, {1, 0}, 20.0f, 0.5f, 0.0f);
  const SpacingStep down = spacing_step_along(e, {0, 1}, 20.0f, 0.5f, 0.0f);
  EXPECT_NEAR(across.step, 1.6f, 1e-5f);
  EXPECT_NEAR(down.step, 0.8f, 1e-5f);
  EXPECT_NEAR(across.ratio, 0.08f, 1e-5f);
  EXPECT_NEAR(down.ratio, 0.08f, 1e-5f);
  const EllipseExit exit = spacing_ellipse_exit(e, {0, 0}, {3.2f, 0}, 20.0f, 0.5f, 0.0f);
  EXPECT_TRUE(exit.hit);
  EXPECT_NEAR(exit.t, 0.5f, 1e-5f);
}

TEST(StrokeBuilder, EllipticalStrokePlacesDabsByTheEllipse) {
  BrushPreset e = default_brush_preset();
  e.roundness = 0.5f;
  e.angle_mode = AngleMode::Fixed;
  e.size_dynamics.enabled = false;
  e.size = 20.0f;
  StrokeBuilder b;
  const auto dabs = run_stroke(b, e, line(0, 100, 4, 1.0f));
  ASSERT_GT(dabs.size(), 20u);
  for (std::size_t i = 2; i < dabs.size(); ++i) {
    EXPECT_NEAR(dabs[i].x - dabs[i - 1].x, 1.6f, 1e-3f);
    EXPECT_NEAR(dabs[i].opacity, per_dab_flow(1.0f, 0.08f), 1e-5f);
  }
}

TEST(StrokeBuilder, LiftExtensionLength) {
  EXPECT_EQ(lift_extension_length(20.0f, 150.0f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(lift_extension_length(20.0f, 1650.0f, 1.0f), 20.0f);
  EXPECT_FLOAT_EQ(lift_extension_length(20.0f, 5000.0f, 2.0f), 10.0f);

  // A fast stroke runs on past the pen's end point and thins out; a slow one stops there.
  BrushPreset p = default_brush_preset();
  p.taper_out = 20.0f;
  for (float step : {1.0f, 30.0f}) {
    StrokeBuilder b;
    p.stabilization = 0.0f;
    const auto dabs = run_stroke(b, p, line(0, 300, step, 1.0f));
    const bool fast = step * 120.0f >= 1650.0f;
    EXPECT_EQ(dabs.back().x > 300.5f, fast) << step;
    if (fast) {
      EXPECT_LT(dabs.back().radius, dabs.front().radius);
    }
  }
}

TEST(StrokeBuilder, SameSamplesGiveSameDabs) {
  BrushPreset p = default_brush_preset();
  p.scatter = 0.6f;
  p.scatter_count = 4;
  p.scatter_shape = 0.3f;
  p.angle_jitter = 1.0f;
  p.size_dynamics.jitter = 0.5f;
  p.flow_dynamics.jitter = 0.3f;
  p.roundness_dynamics.jitter = 0.4f;
  p.random_flip_x = p.random_flip_y = true;
  std::vector<Pen> pen;
  for (int i = 0; i < 60; ++i) pen.push_back({10.0f + i * 3.0f, 40.0f + std::sin(i * 0.2f) * 20.0f, 0.3f + 0.01f * i});
  StrokeBuilder a, b;
  b.jump_filter = a.jump_filter = true;
  const auto da = run_stroke(a, p, pen), db = run_stroke(b, p, pen);
  ASSERT_GT(da.size(), 100u);
  EXPECT_EQ(da, db);
  // 4 dabs per placement after the single first dab.
  EXPECT_EQ((da.size() - 1) % 4, 0u);
  int flipped = 0;
  for (const Dab& d : da) flipped += d.flip_x;
  EXPECT_GT(flipped, 0);
}

TEST(StrokeBuilder, TaperInStartsSmall) {
  BrushPreset p = default_brush_preset();
  p.taper_in = 12.0f;
  p.stabilization = 0.0f;
  StrokeBuilder b;
  const auto dabs = run_stroke(b, p, line(0, 60, 2, 1.0f));
  ASSERT_FALSE(dabs.empty());
  EXPECT_GT(dabs.front().x, 0.0f);  // no dab at the stroke start
  EXPECT_LT(dabs.front().radius, 1.0f);
  for (const Dab& d : dabs) {
    if (d.x >= 12.5f) {
      EXPECT_FLOAT_EQ(d.radius, 12.0f);
    }
  }
}

TEST(StrokeBuilder, EndRightAfterBeginCoversOneSegment) {
  StrokeBuilder b;
  BrushPreset p = default_brush_preset();
  std::vector<Dab> dabs;
  b.time = 1.0;
  begin_stroke_geometry(b, p, std::nullopt, dabs, 10, 10, 1.0f);
  ASSERT_EQ(dabs.size(), 1u);
  b.time += 0.01;
  end_stroke_geometry(b, p, dabs, 30, 10, 1.0f);
  ASSERT_EQ(b.history.size(), 3u);
  EXPECT_EQ(dabs.size(), 10u);  // 20 px at 1.92 px steps
  EXPECT_NEAR(dabs.back().x, 10.0f + 10 * 1.92f, 1e-3f);
}

TEST(StrokeBuilder, StabiliserWindowRules) {
  BrushPreset p = default_brush_preset();
  StrokeBuilder b;
  std::vector<Dab> dabs;
  b.time = 1.0;
  begin_stroke_geometry(b, p, std::nullopt, dabs, 0, 0, 1.0f);
  for (int i = 1; i <= 40; ++i) {
    b.time += 1.0 / 120.0;
    add_stroke_sample(b, p, dabs, i * 1.0f, 0, 1.0f);
  }
  // 0.35 at scale 1: the window keeps about 1.25 * 15.925 pixels of path.
  const float kept = b.window.back().length - b.window[1].length;
  EXPECT_LE(kept, 1.25f * 15.925f);
  EXPECT_GT(kept, 1.25f * 15.925f - 1.0f);
  EXPECT_LT(b.history.back().position.x, 40.0f);  // smoothing trails the pen

  const std::size_t size = b.window.size();
  b.time += 1.0 / 120.0;
  add_stroke_sample(b, p, dabs, 40.00005f, 0, 0.5f);
  EXPECT_EQ(b.window.size(), size);  // same spot updates the newest entry
  EXPECT_EQ(b.window.back().sample.pressure, 0.5f);

  b.time += 1.0 / 120.0;
  add_stroke_sample(b, p, dabs, 20.0f, 0, 1.0f);  // hairpin: the window restarts
  EXPECT_EQ(b.window.size(), 2u);

  p.stabilization = 0.0f;
  b.time += 1.0 / 120.0;
  add_stroke_sample(b, p, dabs, 15.0f, 3.0f, 1.0f);
  EXPECT_EQ(b.history.back().position, (Vec2{15.0f, 3.0f}));
}

TEST(StrokeBuilder, JumpFilterHoldsWildSamples) {
  BrushPreset p = default_brush_preset();
  p.stabilization = 0.0f;
  auto start = [&](StrokeBuilder& b) {
    std::vector<Dab> dabs;
    b.jump_filter = true;
    b.time = 1.0;
    begin_stroke_geometry(b, p, std::nullopt, dabs, 0, 0, 1.0f);
    b.time += 1.0 / 120.0;
    add_stroke_sample(b, p, dabs, 2, 0, 1.0f);
    b.time += 1.0 / 120.0;
    add_stroke_sample(b, p, dabs, 302, 0, 1.0f);  // 300 px in 1/120 s
    EXPECT_TRUE(b.jump_pending);
    EXPECT_EQ(b.window.size(), 2u);
  };
  StrokeBuilder confirm;
  start(confirm);
  std::vector<Dab> dabs;
  confirm.time += 1.0 / 120.0;
  add_stroke_sample(confirm, p, dabs, 305, 0, 1.0f);
  EXPECT_FALSE(confirm.jump_pending);
  EXPECT_EQ(confirm.window.back().sample.position.x, 305.0f);

  StrokeBuilder drop;
  start(drop);
  drop.time += 1.0 / 120.0;
  add_stroke_sample(drop, p, dabs, 4, 0, 1.0f);
  EXPECT_FALSE(drop.jump_pending);
  EXPECT_EQ(drop.window.back().sample.position.x, 4.0f);
}

TEST(StrokeBuilder, DeadZoneHoldsTheLine) {
  BrushPreset p = default_brush_preset();
  p.stabilization = 0.0f;
  p.stabilizer_delay = 10.0f;
  StrokeBuilder b;
  b.view_scale = 2.0f;
  std::vector<Dab> dabs;
  b.time = 1.0;
  begin_stroke_geometry(b, p, std::nullopt, dabs, 0, 0, 1.0f);
  b.time += 0.01;
  add_stroke_sample(b, p, dabs, 4.9f, 0, 1.0f);
  EXPECT_EQ(b.history.back().position, (Vec2{0, 0}));
  b.time += 0.01;
  add_stroke_sample(b, p, dabs, 12.0f, 0, 1.0f);
  EXPECT_FLOAT_EQ(b.history.back().position.x, 7.0f);  // trails by 5 canvas pixels
}

TEST(StrokeBuilder, StopFlagEndsPlacement) {
  std::atomic<bool> stop{true};
  StrokeBuilder b;
  b.stop = &stop;
  std::vector<Dab> dabs{Dab{}};
  begin_stroke_geometry(b, default_brush_preset(), std::nullopt, dabs, 0, 0, 1.0f);
  EXPECT_TRUE(dabs.empty());
}

TEST(StrokeBuilder, ExtremeInputsStayBoundedAndFinite) {
  std::vector<BrushPreset> presets(3, default_brush_preset());
  presets[0].size = 2000.0f;
  presets[0].spacing = 0.001f;
  presets[1].roundness = 0.05f;
  presets[1].auto_spacing = true;
  presets[1].taper_out = 200.0f;
  presets[2].size_dynamics.curve = PressurePoints{{{0.2f, 0}, {0.3f, 0.9f}, {0.8f, 1}}};
  presets[2].scatter = 1.0f;
  presets[2].scatter_count = 16;
  const float nan = std::nanf("");
  std::vector<Pen> pen{{0, 0, 0.5f}, {3, 1, nan}, {1e4f, 1e4f, 1.0f}, {1e4f + 5, 1e4f, -3.0f},
                       {nan, 7, 0.5f}, {20, 20, 2.0f}, {25, 21, 0.4f}};
  for (const BrushPreset& p : presets) {
    StrokeBuilder b;
    b.jump_filter = true;
    const auto dabs = run_stroke(b, p, pen);
    EXPECT_LT(dabs.size(), 2000000u);
    for (const Dab& d : dabs) {
      if (std::isfinite(d.x) && std::isfinite(d.y)) {
        EXPECT_TRUE(std::isfinite(d.radius));
        EXPECT_LE(d.opacity, 1.0f);
      }
    }
  }
}

// Coincident points (the repeated first and last points, a pause, the dead zone) give knot
// gaps of 0.0001, so far from the origin any cancellation in the curve evaluation shows as
// shifted and turned dabs. A stroke must place the same dabs wherever it is on the canvas.
TEST(StrokeBuilder, SameStrokeGivesTranslatedDabsAnywhereOnTheCanvas) {
  BrushPreset flat = default_brush_preset();  // follows the stroke's direction
  flat.roundness = 0.2f;
  flat.size_dynamics.enabled = false;
  BrushPreset dead_zone = flat;
  dead_zone.stabilization = 0.0f;
  dead_zone.stabilizer_delay = 6.0f;
  std::vector<Pen> straight, paused, curved;
  for (int i = 0; i <= 30; ++i) straight.push_back({i * 20.0f, 0.0f, 1.0f});
  for (int i = 0; i <= 40; ++i) {
    const float x = static_cast<float>(std::min(i, 15) + std::max(i - 25, 0)) * 4.0f;
    paused.push_back({x, x * 0.5f, 1.0f});  // holds still for ten samples midway
  }
  for (int i = 0; i <= 40; ++i)
    curved.push_back({i * 3.0f, std::sin(i * 0.15f) * 30.0f, 0.5f + 0.01f * i});
  const struct {
    const char* what;
    const BrushPreset* preset;
    const std::vector<Pen>* pen;
  } cases[] = {{"straight 20 px steps", &flat, &straight},
               {"pause", &flat, &paused},
               {"curve", &flat, &curved},
               {"dead zone", &dead_zone, &paused}};
  const auto shifted = [](std::vector<Pen> pen, float offset) {
    for (Pen& p : pen) {
      p.x += offset;
      p.y += offset;
    }
    return pen;
  };
  for (const auto& c : cases) {
    StrokeBuilder origin;
    const auto near_origin = run_stroke(origin, *c.preset, *c.pen);
    ASSERT_GT(near_origin.size(), 10u) << c.what;
    for (float offset : {3000.0f, 6000.0f}) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(offset));
      StrokeBuilder far;
      const auto dabs = run_stroke(far, *c.preset, shifted(*c.pen, offset));
      ASSERT_EQ(dabs.size(), near_origin.size());
      for (std::size_t i = 0; i < dabs.size(); ++i) {
        EXPECT_NEAR(dabs[i].x - offset, near_origin[i].x, 0.01f) << "dab " << i;
        EXPECT_NEAR(dabs[i].y - offset, near_origin[i].y, 0.01f) << "dab " << i;
        const float turn = std::remainder(dabs[i].angle - near_origin[i].angle, 2.0f * 3.14159265f);
        EXPECT_NEAR(turn * 180.0f / 3.14159265f, 0.0f, 0.1f) << "dab " << i;
      }
    }
  }
}
