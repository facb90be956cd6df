#include "brush/brush_preview.h"
#include "brush/builtin_brushes.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quoril;

namespace {
bool blank(const std::vector<uint8_t>& img) {
  for (std::size_t i = 0; i < img.size(); i += 4) {
    if (img[i] != 3 || img[i + 1] != 3 || img[i + 2] != 4 || img[i + 3] != 255) return false;
  }
  return true;
}
}  // namespace

TEST(BrushPreview, EveryBuiltinDrawsTheSameEveryTime) {
  for (const BrushPreset& p : build_builtin_brushes()) {
    const auto a = render_brush_preview(p, 128, 34);
    ASSERT_EQ(a.size(), 128u * 34u * 4u);
    EXPECT_EQ(a, render_brush_preview(p, 128, 34)) << p.name;
    EXPECT_FALSE(blank(a)) << p.name;
  }
}

TEST(BrushPreview, NameSeedsScatter) {
  BrushPreset spray = build_builtin_brushes()[32];
  ASSERT_EQ(spray.name, "Spray");
  const auto a = render_brush_preview(spray, 220, 44);
  spray.name = "Spray 2";
  EXPECT_NE(a, render_brush_preview(spray, 220, 44));
}

TEST(BrushPreview, FlowAndSizeRules) {
  BrushPreset p = default_brush_preset();
  p.flow = 0.0f;
  EXPECT_TRUE(blank(render_brush_preview(p, 220, 44)));
  p.flow = 1.0f;
  p.size = 1.0f;
  BrushPreset two = p;
  two.size = 2.0f;
  EXPECT_EQ(render_brush_preview(p, 220, 44), render_brush_preview(two, 220, 44));
  BrushPreset big = p, bigger = p;
  big.size = 90.0f;
  bigger.size = 400.0f;
  EXPECT_EQ(render_brush_preview(big, 220, 44), render_brush_preview(bigger, 220, 44));
  // Flow 1 deposits full alpha whatever the spacing: the stroke centre is full ink.
  p.size_dynamics.enabled = false;
  p.flow_dynamics.enabled = false;
  p.spacing = 3.0f;
  p.size = 90.0f;
  const auto img = render_brush_preview(p, 220, 44);
  EXPECT_EQ(img[4 * (22 * 220 + 20)], 232);
}

namespace {
// The span of stamped coverage along the dab's row, in pixels.
int covered_width(const PreviewState& s, uint32_t row) {
  int n = 0;
  for (uint32_t x = 0; x < s.ctx.width; ++x) n += s.coverage[row * s.ctx.width + x] > 0.0f ? 1 : 0;
  return n;
}

PreviewState preview_state_for(const BrushPreset& p, uint32_t side) {
  PreviewState s;
  s.preset = &p;
  s.ctx.width = side;
  s.ctx.height = side;
  s.coverage.assign(static_cast<std::size_t>(side) * side, 0.0f);
  s.color.assign(static_cast<std::size_t>(side) * side * 4, 0);
  return s;
}
}  // namespace

// Flips and tip choice from the position's bit patterns; the expected values were worked out
// apart from this code, so a changed shift, rotation or multiplier shows.
TEST(BrushPreview, PositionHashPicksFlipsAndTips) {
  BrushPreset p = default_brush_preset();
  p.random_flip_x = p.random_flip_y = true;
  const auto tip = std::make_shared<const TipImage>(TipImage{1, 1, {255}});
  const auto extra_a = std::make_shared<const TipImage>(TipImage{1, 1, {254}});
  const auto extra_b = std::make_shared<const TipImage>(TipImage{1, 1, {253}});
  struct Case {
    float x, y;
    bool flip_x, flip_y;
    int with_main;     // 0 main tip, 1 and 2 the extra tips
    int without_main;  // 0 and 1 the extra tips
  };
  const Case cases[] = {{10.5f, 20.25f, false, false, 2, 0},
                        {3.0f, 17.0f, true, false, 1, 1},
                        {100.125f, 7.75f, true, true, 1, 1},
                        {37.3f, 11.9f, false, true, 2, 0},
                        {0.0f, 0.0f, false, false, 0, 0}};
  const TipImage* with_main[] = {tip.get(), extra_a.get(), extra_b.get()};
  const TipImage* without_main[] = {extra_a.get(), extra_b.get()};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    p.tip = tip;
    p.extra_tips.clear();
    PreviewDabPick pick = pick_preview_dab(p, c.x, c.y);
    EXPECT_EQ(pick.flip_x, c.flip_x);
    EXPECT_EQ(pick.flip_y, c.flip_y);
    EXPECT_EQ(pick.tip, tip.get());
    p.extra_tips = {extra_a, extra_b};
    EXPECT_EQ(pick_preview_dab(p, c.x, c.y).tip, with_main[c.with_main]);
    p.tip = nullptr;
    EXPECT_EQ(pick_preview_dab(p, c.x, c.y).tip, without_main[c.without_main]);
    p.extra_tips.clear();
    EXPECT_EQ(pick_preview_dab(p, c.x, c.y).tip, nullptr);  // a round dab
  }
  p.random_flip_x = p.random_flip_y = false;
  const PreviewDabPick off = pick_preview_dab(p, 100.125f, 7.75f);
  EXPECT_FALSE(off.flip_x || off.flip_y);
}

// The dab's radius is half the renderer's dab size times the size factor, never below 0.7,
// and a scatter preset's copies keep that radius.
TEST(BrushPreview, PreviewDabRadiusFollowsTheSizeFactor) {
  BrushPreset p = default_brush_preset();
  p.tip = nullptr;
  p.extra_tips.clear();
  p.hardness = 1.0f;
  p.flow = 1.0f;
  p.roundness = 1.0f;
  p.flow_dynamics = p.roundness_dynamics = p.size_dynamics = Dynamics{};
  p.size_dynamics.enabled = true;
  p.size_dynamics.minimum = 0.5f;
  struct Case {
    float dab_size, pressure;
    int width;  // covered pixels on the centre row
  };
  for (const Case c : {Case{40.0f, 1.0f, 40}, Case{40.0f, 0.0f, 20}, Case{0.5f, 1.0f, 2}}) {
    SCOPED_TRACE(testing::Message() << c.dab_size << " at " << c.pressure);
    PreviewState s = preview_state_for(p, 64);
    s.dab_size = c.dab_size;
    preview_dab(s, {{32.0f, 32.0f}, c.pressure, 0.0f, 0.1f});
    EXPECT_NEAR(covered_width(s, 32), c.width, 2);
  }
  p.scatter = 0.0001f;  // copies land on the same spot
  p.scatter_size = 0.25f;
  PreviewState s = preview_state_for(p, 64);
  s.dab_size = 40.0f;
  preview_dab(s, {{32.0f, 32.0f}, 1.0f, 0.0f, 0.1f});
  EXPECT_NEAR(covered_width(s, 32), 40, 2);
}
