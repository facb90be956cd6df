// The CPU layer-effects renderer on small hand-checked fixtures, and its budget.
#include <gtest/gtest.h>

#include <cmath>

#include "canvas/effects/layer_effects_render.h"

namespace quoril {
namespace {

// A w x h layer whose alpha row is `alpha` repeated on every row; colour white.
std::vector<std::uint8_t> rows_of(std::uint32_t h, const std::vector<std::uint8_t>& alpha) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint8_t a : alpha) out.insert(out.end(), {255, 255, 255, a});
  return out;
}

std::uint8_t alpha_at(const EffectOutput& o, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  return o.pixels[(std::size_t{y} * w + x) * 4 + 3];
}

EffectShadow plain_shadow() { return EffectShadow{{10, 20, 30}, BlendMode::Multiply, 0.5f, 0, 0, 0, 0}; }

TEST(EffectsRenderer, EmptyStackAndBadSource) {
  LayerEffects none;
  auto empty = apply_layer_effects(rows_of(2, {255, 0}), 2, 2, none, KeepEmpty::Yes);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto zero = apply_layer_effects({}, 0, 3, none, KeepEmpty::Yes);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(), "the layer-effects source has 0 bytes; expected 0");
  auto short_src = apply_layer_effects(std::vector<std::uint8_t>(7), 1, 2, none, KeepEmpty::Yes);
  EXPECT_EQ(short_src.error(), "the layer-effects source has 7 bytes; expected 8");
}

TEST(EffectsRenderer, TransparentLayerKeepsOneOutputPerSlot) {
  LayerEffects fx;
  fx.drop_shadows = {plain_shadow()};
  fx.color_overlays = {EffectColorOverlay{{1, 2, 3}, BlendMode::Normal, 1}};
  auto out = apply_layer_effects(rows_of(3, {0, 0, 0}), 3, 3, fx, KeepEmpty::Yes);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ(alpha_at((*out)[1], 3, 1, 1), 255);
  EXPECT_TRUE((*out)[1].clipped);
  EXPECT_EQ(alpha_at((*out)[0], 3, 1, 1), 0);
  auto dropped = apply_layer_effects(rows_of(3, {0, 0, 0}), 3, 3, fx, KeepEmpty::No);
  ASSERT_EQ(dropped->size(), 1u);
  EXPECT_EQ((*dropped)[0].name, "Color Fill");
}

TEST(EffectsRenderer, NamesAreMadeUniqueAndFlagsFollowTheKind) {
  LayerEffects fx;
  fx.drop_shadows = {plain_shadow(), plain_shadow(), plain_shadow()};
  fx.inner_shadows = {plain_shadow()};
  fx.strokes = {EffectStroke{{0, 0, 0}, BlendMode::Normal, 1, 1, 1}};
  auto out = apply_layer_effects(rows_of(2, {255, 0}), 2, 2, fx, KeepEmpty::Yes);
  ASSERT_TRUE(out);
  std::vector<std::string> names;
  for (const auto& o : *out) names.push_back(o.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Drop Shadow", "Drop Shadow 2", "Drop Shadow 3", "Inner Shadow", "Stroke"}));
  EXPECT_TRUE((*out)[0].below);
  EXPECT_FALSE((*out)[0].clipped);
  EXPECT_TRUE((*out)[3].clipped);
  EXPECT_TRUE((*out)[4].clipped);  // an Inside stroke
  EXPECT_EQ((*out)[0].blend_mode, BlendMode::Multiply);
  EXPECT_FLOAT_EQ((*out)[0].opacity, 0.5f);
}

TEST(EffectsRenderer, ZeroShadowKeepsOnlyEdgeCoverage) {
  LayerEffects fx;
  fx.drop_shadows = {plain_shadow()};
  auto out = apply_layer_effects(rows_of(1, {255, 128, 0}), 3, 1, fx, KeepEmpty::Yes);
  ASSERT_TRUE(out);
  const EffectOutput& s = (*out)[0];
  EXPECT_EQ(alpha_at(s, 3, 0, 0), 0);
  EXPECT_EQ(alpha_at(s, 3, 1, 0), 64);  // a (1 - a) with a = 128 / 255
  EXPECT_EQ(alpha_at(s, 3, 2, 0), 0);
  EXPECT_EQ(s.pixels[4], 10);
  EXPECT_EQ(s.pixels[6], 30);
}

TEST(EffectsRenderer, StrokeBandsAndShadowKnockout) {
  // Columns: two opaque, one half-covered edge pixel, three empty.
  const std::vector<std::uint8_t> row = {255, 255, 128, 0, 0, 0};
  const std::uint32_t w = 6;
  LayerEffects fx;
  fx.strokes = {EffectStroke{{0, 0, 0}, BlendMode::Normal, 1, 0, 0}, EffectStroke{{0, 0, 0}, BlendMode::Normal, 1, 2, 0}};
  auto out = apply_layer_effects(rows_of(1, row), w, 1, fx, KeepEmpty::Yes);
  ASSERT_TRUE(out);
  const EffectOutput& thin = (*out)[0];
  EXPECT_EQ(alpha_at(thin, w, 1, 0), 0);
  EXPECT_GE(alpha_at(thin, w, 2, 0), 254);  // the edge itself
  EXPECT_EQ(alpha_at(thin, w, 3, 0), 0);
  EXPECT_FALSE(thin.clipped);
  const EffectOutput& wide = (*out)[1];
  EXPECT_EQ(alpha_at(wide, w, 1, 0), 0);
  EXPECT_EQ(alpha_at(wide, w, 3, 0), 255);
  EXPECT_EQ(alpha_at(wide, w, 4, 0), 255);
  EXPECT_EQ(alpha_at(wide, w, 5, 0), 0);
  // A shadow cast three columns right falls where the outside stroke already covers: knocked out.
  LayerEffects both = fx;
  EffectShadow shifted = plain_shadow();
  shifted.distance = 3;
  shifted.angle = 180;  // light from the left: the shadow moves right
  both.drop_shadows = {shifted};
  auto knocked = apply_layer_effects(rows_of(1, row), w, 1, both, KeepEmpty::Yes);
  ASSERT_TRUE(knocked);
  EXPECT_EQ(alpha_at((*knocked)[0], w, 3, 0), 0);
  EXPECT_EQ(alpha_at((*knocked)[0], w, 4, 0), 0);
}

TEST(EffectsRenderer, ShiftsBeyondTheCanvas) {
  LayerEffects fx;
  EffectShadow far = plain_shadow();
  far.distance = 100;
  fx.drop_shadows = {far};
  fx.inner_shadows = {far};
  auto out = apply_layer_effects(rows_of(3, {255, 255, 255}), 3, 3, fx, KeepEmpty::Yes);
  ASSERT_TRUE(out);
  for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(alpha_at((*out)[0], 3, i % 3, i / 3), 0);
  // The inverse alpha shifted in from outside the canvas is 0 too.
  for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(alpha_at((*out)[1], 3, i % 3, i / 3), 0);
}

TEST(EffectsRenderer, OverlaysAndBevelPlanes) {
  LayerEffects fx;
  EffectGradientOverlayWire g;
  g.stops = {{0, {0, 0, 0}, 1}, {1, {255, 255, 255}, 1}};
  g.align = true;  // an empty layer uses the whole canvas
  fx.gradient_overlays = {g};
  EffectInnerGlowWire glow{{255, 0, 0}, 0, 1, 0, 0, 0};  // edge source, no size: 1 - alpha
  fx.inner_glows = {glow};
  fx.bevel = EffectBevelWire{0, 1, 3, 0, 90, 30, true, {{255, 255, 255}, 0, 1}, {{0, 0, 0}, 0, 1}};
  const std::uint32_t w = 8;
  std::vector<std::uint8_t> src = rows_of(8, std::vector<std::uint8_t>(8, 0));
  for (std::uint32_t y = 2; y < 6; ++y)
    for (std::uint32_t x = 2; x < 6; ++x) src[(y * w + x) * 4 + 3] = 255;
  auto out = apply_layer_effects(src, w, 8, fx, KeepEmpty::Yes);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 4u);
  const EffectOutput& grad = (*out)[0];
  EXPECT_EQ(grad.name, "Gradient Fill");
  EXPECT_LT(grad.pixels[(3 * w + 2) * 4], grad.pixels[(3 * w + 5) * 4]);  // dark to light, left to right
  const EffectOutput& inner = (*out)[1];
  EXPECT_EQ(alpha_at(inner, w, 3, 3), 0);
  EXPECT_EQ(alpha_at(inner, w, 0, 0), 255);
  // Light from above: the bevel's top rows are highlighted, its bottom rows shaded.
  const EffectOutput& shade = (*out)[2];
  const EffectOutput& light = (*out)[3];
  EXPECT_EQ(shade.name, "Bevel Shadows");
  EXPECT_GT(alpha_at(light, w, 3, 2), alpha_at(light, w, 3, 5));
  EXPECT_GT(alpha_at(shade, w, 3, 5), alpha_at(shade, w, 3, 2));
  EXPECT_EQ(alpha_at(light, w, 0, 0), 0);  // an inner bevel stays inside
}

TEST(EffectsRenderer, BudgetBoundaries) {
  LayerEffects none;
  EXPECT_EQ(check_layer_effects_budget(8192, 4096, none).value(), kEffectsWorkspaceLimit);
  EXPECT_EQ(check_layer_effects_budget(8192, 4097, none).error(),
            "the layer-effects workspace needs 1074003968 bytes, above the 1073741824-byte safe limit");
  EXPECT_EQ(check_layer_effects_budget(0, 5, none).error(), "the layer-effects workspace size overflowed");
  LayerEffects blur;
  EffectShadow a = plain_shadow(), b = plain_shadow();
  a.size = 1.6f;  // radius 2: 5 taps
  b.size = 4.2f;  // radius 5: 11 taps
  blur.drop_shadows = {a, b};
  EXPECT_TRUE(check_layer_effects_budget(4096, 2048, blur));  // exactly 268,435,456 samples
  EXPECT_EQ(check_layer_effects_budget(4097, 2048, blur).error(),
            "the layer-effects blur needs 268500992 kernel samples, above the 268435456-sample safe limit");
  blur.drop_shadows[0].size = 1000.5f;
  EXPECT_EQ(check_layer_effects_budget(4, 4, blur).error(), "the layer-effects blur work overflowed");
  // The renderer refuses before touching a pixel.
  auto refused = apply_layer_effects(std::vector<std::uint8_t>(64), 4, 4, blur, KeepEmpty::Yes);
  EXPECT_EQ(refused.error(), "the layer-effects blur work overflowed");
}

}  // namespace
}  // namespace quoril
