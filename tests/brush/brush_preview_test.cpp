#include "brush/brush_preview.h"
#include "brush/builtin_brushes.h"

#include <gtest/gtest.h>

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
