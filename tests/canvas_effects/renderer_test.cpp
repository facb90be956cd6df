// The CPU layer-effects renderer on small hand-checked fixtures, and its budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/layer_effects_render.h"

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
  EXPECT_NEAR(alpha_at(wide, w, 4, 0), 128, 1);  // the half-covered edge reaches half a pixel on
  EXPECT_EQ(alpha_at(wide, w, 5, 0), 0);
  // A shadow cast three columns right falls where the outside stroke already covers: knocked
  // out, and half of it where the band's end covers half.
  LayerEffects both = fx;
  EffectShadow shifted = plain_shadow();
  shifted.distance = 3;
  shifted.angle = 180;  // light from the left: the shadow moves right
  both.drop_shadows = {shifted};
  auto knocked = apply_layer_effects(rows_of(1, row), w, 1, both, KeepEmpty::Yes);
  ASSERT_TRUE(knocked);
  EXPECT_EQ(alpha_at((*knocked)[0], w, 3, 0), 0);
  EXPECT_NEAR(alpha_at((*knocked)[0], w, 4, 0), 128, 1);
}

// An inside stroke measures from the nearest pixel less than half covered, so a partly
// covered edge does not pull the band's inner side in: 2 pixels wide stays 2 pixels, and the
// edge pixel itself is in the band.
TEST(EffectsRenderer, AnInsideStrokeOverASoftEdgeKeepsItsWidth) {
  const std::vector<std::uint8_t> row = {255, 255, 255, 255, 255, 255, 200, 0};
  LayerEffects fx;
  fx.strokes = {EffectStroke{{0, 0, 0}, BlendMode::Normal, 1, 2, 1}};
  auto out = apply_layer_effects(rows_of(1, row), 8, 1, fx, KeepEmpty::Yes);
  ASSERT_TRUE(out);
  const EffectOutput& band = (*out)[0];
  EXPECT_EQ(alpha_at(band, 8, 4, 0), 0);
  EXPECT_EQ(alpha_at(band, 8, 5, 0), 255);
  EXPECT_EQ(alpha_at(band, 8, 6, 0), 255);
}

// An inside stroke is drawn clipped to its layer, whose own cover shapes its outer edge: over
// a layer that fades out the band stays whole to the last covered pixel, so the layer's own
// colour does not show through the faint end of the fade.
TEST(EffectsRenderer, AnInsideStrokeStaysWholeOutToTheLastCoveredPixel) {
  const std::vector<std::uint8_t> row = {255, 255, 255, 255, 200, 150, 100, 60, 30, 10, 0, 0};
  LayerEffects fx;
  fx.strokes = {EffectStroke{{0, 0, 0}, BlendMode::Normal, 1, 2, 1}};
  auto out = apply_layer_effects(rows_of(1, row), 12, 1, fx, KeepEmpty::Yes);
  ASSERT_TRUE(out);
  for (std::uint32_t x = 4; x <= 9; ++x) EXPECT_EQ(alpha_at((*out)[0], 12, x, 0), 255) << "column " << x;
  EXPECT_EQ(alpha_at((*out)[0], 12, 10, 0), 0);
}

// Outside strokes count every pixel with any cover as the shape's, so a layer that fades out
// is stroked round where its cover ends rather than across its faded part; the last covered
// pixel keeps the band, which is drawn over the layer and would otherwise leave a seam there,
// and the band ends as far beyond it as its faint cover reaches.
// A centre stroke's outer half goes round the fade the same way, while its inner half reaches
// in from the half-covered pixels across the whole fade, as Photoshop's own drawing of a
// faded raster layer shows. A layer with no transparent pixel has no outline to stroke.
TEST(EffectsRenderer, OuterStrokesGoRoundAFadeNotAcrossIt) {
  const std::vector<std::uint8_t> fade = {255, 255, 200, 150, 100, 60, 30, 10, 0, 0, 0, 0};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> row;
    float size;
    std::uint8_t position;
    std::vector<std::pair<std::uint32_t, int>> expect;  // column, alpha (within 2)
  } cases[] = {
      {"outside", fade, 2, 0, {{3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 255}, {8, 255}, {9, 10}, {10, 0}}},
      {"centre", fade, 4, 2, {{0, 0}, {1, 0}, {2, 255}, {3, 255}, {4, 255}, {6, 255}, {7, 255}, {8, 255}, {10, 0}}},
      {"no transparent pixel", {255, 128, 60, 10}, 2, 0, {{1, 0}, {2, 0}, {3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto w = static_cast<std::uint32_t>(c.row.size());
    LayerEffects fx;
    fx.strokes = {EffectStroke{{0, 0, 0}, BlendMode::Normal, 1, c.size, c.position}};
    auto out = apply_layer_effects(rows_of(3, c.row), w, 3, fx, KeepEmpty::Yes);
    ASSERT_TRUE(out);
    for (const auto& [x, a] : c.expect) EXPECT_NEAR(alpha_at((*out)[0], w, x, 1), a, 2) << "column " << x;
  }
}

// An outside stroke drawn under its layer covers every covered pixel, and its outer edge lies
// a pixel's cover beyond that pixel's centre: 3 pixels out from a last pixel of cover 84 the
// band is 84 too, however much more the pixels behind it hold; a faint pixel does not carry the
// band past a fuller one nearer.
TEST(EffectsRenderer, AnOutsideStrokeUnderItsLayerEndsAsFarOutAsTheCoverReaches) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> row;
    float size;
    std::vector<int> expect;
  } cases[] = {
      {"soft edge", {0, 0, 0, 0, 84, 88, 88}, 3, {0, 84, 255, 255, 255, 255, 255}},
      {"fractional size", {0, 0, 0, 255}, 1.5f, {0, 128, 255, 255}},
      {"faint before full", {0, 0, 0, 10, 255}, 1, {0, 0, 10, 255, 255}},
      {"nothing covered", {0, 0, 0}, 2, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto w = static_cast<std::uint32_t>(c.row.size());
    std::vector<std::uint8_t> alpha;
    for (int y = 0; y < 3; ++y) alpha.insert(alpha.end(), c.row.begin(), c.row.end());
    const CoveragePlane cover = outside_stroke_under_cover(alpha, w, 3, c.size);
    ASSERT_EQ(cover.size(), alpha.size());
    for (std::uint32_t x = 0; x < w; ++x) EXPECT_NEAR(cover[w + x] * 255.0f, c.expect[x], 1.0f) << "column " << x;
  }
}

// Over a layer opaque to its edge the outer side of a band is the plain distance to the
// nearest pixel: clamp(width + 1 - d) out there, nothing over the layer, to the byte, for
// outside and centre strokes of whole and fractional widths, on a disc and a bar.
TEST(EffectsRenderer, AnOpaqueShapesOuterBandIsTheDistanceToItsNearestPixel) {
  const std::uint32_t w = 40, h = 36;
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 255);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const float dx = float(x) - 14.3f, dy = float(y) - 17.6f;
      const bool disc = dx * dx + dy * dy <= 49.0f, bar = x >= 26 && x <= 29 && y >= 6 && y <= 28;
      rgba[(std::size_t{y} * w + x) * 4 + 3] = disc || bar ? 255 : 0;
    }
  const struct {
    float size;
    std::uint8_t position;
  } strokes[] = {{3, 0}, {2.5f, 0}, {7, 2}, {1, 0}};
  for (const auto& st : strokes) {
    SCOPED_TRACE(testing::Message() << "size " << st.size << " position " << int(st.position));
    LayerEffects fx;
    fx.strokes = {EffectStroke{{0, 0, 0}, BlendMode::Normal, 1, st.size, st.position}};
    auto out = apply_layer_effects(rgba, w, h, fx, KeepEmpty::Yes);
    ASSERT_TRUE(out);
    const float outer = st.position == 2 ? st.size / 2 : st.size;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        if (rgba[(std::size_t{y} * w + x) * 4 + 3] != 0) {
          if (st.position == 0) ASSERT_EQ(alpha_at((*out)[0], w, x, y), 0) << x << "," << y;
          continue;
        }
        float d = 1e9f;
        for (std::uint32_t qy = 0; qy < h; ++qy)
          for (std::uint32_t qx = 0; qx < w; ++qx)
            if (rgba[(std::size_t{qy} * w + qx) * 4 + 3] != 0) {
              const float ex = float(qx) - float(x), ey = float(qy) - float(y);
              d = std::min(d, std::sqrt(ex * ex + ey * ey));
            }
        const float v = std::clamp(outer + 1 - d, 0.0f, 1.0f);
        ASSERT_EQ(alpha_at((*out)[0], w, x, y), static_cast<std::uint8_t>(v * 255.0f + 0.5f)) << x << "," << y;
      }
  }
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

// The cover of a disc of `radius` at the middle of a w x w plane, its edge one pixel soft.
CoveragePlane centred_disc(std::uint32_t w, float radius) {
  CoveragePlane alpha(std::size_t{w} * w, 0.0f);
  const float c = float(w) / 2.0f;
  for (std::size_t i = 0; i < alpha.size(); ++i) {
    const float d = std::hypot(float(i % w) + 0.5f - c, float(i / w) + 0.5f - c);
    alpha[i] = std::clamp(radius - d + 0.5f, 0.0f, 1.0f);
  }
  return alpha;
}

// A bevel is shaded as Photoshop's smooth bevel rounds it: steepest at the shape's edge, and
// wider than the shape it rounds the shape over as a dome, its shading passing smoothly through
// the middle where heights taken from the distance to the edge meet in a ridge.
TEST(EffectsRenderer, ABevelRoundsItsShapeOverSmoothly) {
  const std::uint32_t w = 48;
  const CoveragePlane alpha = centred_disc(w, 16.0f);
  const auto shading = [&](float size) {
    return render_bevel_shading(alpha, w, w, EffectBevelWire{0, 1, size, 0, 90, 30, true, {}, {}});
  };
  const auto at = [&](const CoveragePlane& p, std::uint32_t x, std::uint32_t y) { return p[std::size_t{y} * w + x]; };
  // Light from above; the disc spans rows 8 to 39.
  const BevelPlanes narrow = shading(6);
  EXPECT_GT(at(narrow.highlight, 23, 9), at(narrow.highlight, 23, 13)) << "steepest at the edge";
  EXPECT_GT(at(narrow.highlight, 23, 9), 0.3f);
  const BevelPlanes wide = shading(40);
  for (std::uint32_t y = 21; y <= 26; ++y) {
    SCOPED_TRACE(y);
    EXPECT_LT(at(wide.highlight, 23, y), 0.15f) << "no crease through the middle";
    EXPECT_LT(at(wide.shadow, 23, y), 0.15f);
  }
  EXPECT_GT(at(wide.highlight, 23, 12), at(wide.highlight, 23, 20)) << "the dome lit from above";
  EXPECT_GT(at(wide.shadow, 23, 35), at(wide.shadow, 23, 27));
}

// Each style shades its own side of the edge, lit from above: an inner bevel the inside, an
// outer one the outside, an emboss both along one slope, and a pillow emboss both with the
// outside sloping back down, so there the light falls the other way round.
TEST(EffectsRenderer, EachBevelStyleShadesItsOwnSideOfTheEdge) {
  const std::uint32_t w = 48;
  const CoveragePlane alpha = centred_disc(w, 12.0f);
  // The disc spans rows 12 to 35: row 14 lies inside its top edge, row 9 outside it, and the
  // bottom edge mirrors them.
  const auto at = [&](const CoveragePlane& p, std::uint32_t y) { return p[std::size_t{y} * w + 23]; };
  enum Shade { None, Lit, Dark };
  struct Case {
    std::uint8_t style;
    Shade inside_top, outside_top;
  };
  const Case cases[] = {{kBevelInner, Lit, None}, {kBevelOuter, None, Lit}, {kBevelEmboss, Lit, Lit}, {kBevelPillow, Lit, Dark}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.style));
    const BevelPlanes p = render_bevel_shading(alpha, w, w, EffectBevelWire{c.style, 1, 6, 0, 90, 30, true, {}, {}});
    const auto expect_shade = [&](std::uint32_t y, std::uint32_t mirror, Shade want, const char* where) {
      SCOPED_TRACE(where);
      const float light = at(p.highlight, y), dark = at(p.shadow, y);
      if (want == None) {
        EXPECT_EQ(light, 0.0f);
        EXPECT_EQ(dark, 0.0f);
        EXPECT_EQ(at(p.highlight, mirror), 0.0f);
        EXPECT_EQ(at(p.shadow, mirror), 0.0f);
        return;
      }
      EXPECT_GT(want == Lit ? light : dark, 0.2f);
      EXPECT_LT(want == Lit ? dark : light, 0.02f);
      // The opposite edge faces away from the light, or towards it where this one faces away.
      EXPECT_GT(want == Lit ? at(p.shadow, mirror) : at(p.highlight, mirror), 0.2f);
    };
    expect_shade(14, 33, c.inside_top, "inside");
    expect_shade(9, 38, c.outside_top, "outside");
  }
}

// A chisel cuts the slope straight from the distance to the edge: lit from above, the band
// inside a square's top edge is one flat facet, evenly lit up to the bevel's size and flat
// beyond, where a smooth bevel is brightest at the edge and fades inwards; a soft chisel lights
// its facet as the hard one does and only rounds the ridge where it meets the top.
TEST(EffectsRenderer, AChiselCutsItsSlopeStraight) {
  const std::uint32_t w = 64;
  CoveragePlane alpha(std::size_t{w} * w, 0.0f);
  for (std::uint32_t y = 12; y < 52; ++y)
    for (std::uint32_t x = 12; x < 52; ++x) alpha[std::size_t{y} * w + x] = 1.0f;
  const auto lit = [&](std::uint8_t technique) {
    EffectBevelWire b{kBevelInner, 1, 6, 0, 90, 30, true, {}, {}};
    b.technique = technique;
    return render_bevel_shading(alpha, w, w, b).highlight;
  };
  const auto row = [&](const CoveragePlane& p, std::uint32_t y) { return p[std::size_t{y} * w + 32]; };
  const CoveragePlane hard = lit(kBevelChiselHard), soft = lit(kBevelChiselSoft), smooth = lit(kBevelSmooth);
  for (std::uint32_t y = 13; y <= 16; ++y) {
    SCOPED_TRACE(y);
    EXPECT_GT(row(hard, y), 0.2f);
    EXPECT_NEAR(row(hard, y), row(hard, 13), 0.01f) << "one flat facet";
  }
  for (std::uint32_t y : {14u, 15u}) EXPECT_NEAR(row(soft, y), row(hard, y), 0.05f) << y;
  EXPECT_EQ(row(hard, 19), 0.0f) << "flat beyond the bevel's size";
  EXPECT_GT(row(soft, 18), 0.05f) << "the soft ridge rounds over";
  EXPECT_EQ(row(hard, 18), 0.0f);
  EXPECT_GT(row(smooth, 13), row(smooth, 16) + 0.2f) << "a smooth bevel is no facet";
}

// Every coverage kind at small sizes, plus an outside and a centred stroke: the effects that
// depend on the layer's pixels near each pixel.
LayerEffects every_coverage_kind() {
  LayerEffects fx;
  fx.drop_shadows = {EffectShadow{{10, 20, 30}, BlendMode::Multiply, 0.5f, 30, 5, 0.3f, 6}};
  fx.inner_shadows = {EffectShadow{{0, 0, 0}, BlendMode::Normal, 1, 200, 4, 0.2f, 3}};
  fx.outer_glow = EffectGlowWire{{255, 255, 190}, 0, {0.75f, 0.5f, 5}};
  fx.inner_glows = {EffectInnerGlowWire{{255, 0, 0}, 0, 1, 0.4f, 4, 1}, EffectInnerGlowWire{{0, 255, 0}, 0, 1, 0, 3, 0}};
  fx.strokes = {EffectStroke{{0, 0, 0}, BlendMode::Normal, 1, 3, 0}, EffectStroke{{9, 9, 9}, BlendMode::Normal, 1, 2, 2}};
  fx.color_overlays = {EffectColorOverlay{{1, 2, 3}, BlendMode::Normal, 1}};
  fx.bevel = EffectBevelWire{0, 1, 4, 2, 120, 30, true, {{255, 255, 255}, 0, 1}, {{0, 0, 0}, 0, 1}};
  return fx;
}

// A soft disc of radius r centred at (cx, cy), added to an RGBA canvas.
void add_disc(std::vector<std::uint8_t>& px, std::uint32_t w, float cx, float cy, float r) {
  for (std::size_t i = 0; i < px.size() / 4; ++i) {
    const float d = std::hypot(float(i % w) + 0.5f - cx, float(i / w) + 0.5f - cy);
    const auto a = static_cast<std::uint8_t>(std::clamp(r - d + 0.5f, 0.0f, 1.0f) * 255.0f + 0.5f);
    px[i * 4 + 3] = std::max(px[i * 4 + 3], a);
  }
}

TEST(EffectsRenderer, SparseContentAndRegionsGiveTheWholeRendersPixels) {
  const std::uint32_t w = 160, h = 120;
  const LayerEffects fx = every_coverage_kind();
  const std::uint64_t reach = layer_effects_reach(fx);
  ASSERT_LT(reach, 40u);
  std::vector<std::uint8_t> small(std::size_t{w} * h * 4, 200);
  for (std::size_t i = 3; i < small.size(); i += 4) small[i] = 0;
  add_disc(small, w, 30, 30, 12);
  // A dab fading out over 30 pixels, so that what its strokes measure from lies farther away
  // than the reach, across the edges of the regions below.
  for (std::size_t i = 0; i < small.size() / 4; ++i) {
    const float d = std::hypot(float(i % w) + 0.5f - 90, float(i / w) + 0.5f - 50);
    small[i * 4 + 3] = std::max(small[i * 4 + 3], static_cast<std::uint8_t>(std::clamp(1 - d / 30, 0.0f, 1.0f) * 255));
  }
  // A speck in the far corner widens the content's bounds over the whole canvas, so the
  // second render works on every pixel; away from the speck both must agree exactly.
  std::vector<std::uint8_t> speck = small;
  speck[((h - 1) * std::size_t{w} + (w - 1)) * 4 + 3] = 255;
  auto sparse = apply_layer_effects(small, w, h, fx, KeepEmpty::Yes);
  auto whole = apply_layer_effects(speck, w, h, fx, KeepEmpty::Yes);
  ASSERT_TRUE(sparse && whole);
  ASSERT_EQ(sparse->size(), whole->size());
  for (std::size_t k = 0; k < sparse->size(); ++k)
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        if (x + 2 * reach >= w && y + 2 * reach >= h) continue;
        const std::size_t i = (std::size_t{y} * w + x) * 4;
        ASSERT_EQ(std::memcmp(&(*sparse)[k].pixels[i], &(*whole)[k].pixels[i], 4), 0)
            << (*sparse)[k].name << " at " << x << "," << y;
      }
  // A region re-rendered from the pixels of its window alone matches the whole render,
  // including where the window meets the canvas's edges.
  for (const Frame region : {Frame{20, 10, 50, 40}, Frame{0, 0, 45, 30}, Frame{100, 70, 60, 50}}) {
    const Frame window = layer_effects_region_window(fx, region, w, h);
    std::vector<std::uint8_t> cut;
    for (std::uint32_t y = window.y; y < window.y + window.h; ++y)
      cut.insert(cut.end(), speck.begin() + (std::size_t{y} * w + window.x) * 4,
                 speck.begin() + (std::size_t{y} * w + window.x + window.w) * 4);
    auto part = apply_layer_effects_region(cut, window, w, h, fx, region);
    ASSERT_TRUE(part) << part.error();
    for (std::size_t k = 0; k < part->size(); ++k) {
      if (!(*part)[k]) {
        EXPECT_EQ((*whole)[k].name, "Color Fill");  // the fills do not follow the pixels
        continue;
      }
      for (std::uint32_t y = 0; y < region.h; ++y)
        ASSERT_EQ(std::memcmp((*part)[k]->pixels.data() + std::size_t{y} * region.w * 4,
                              (*whole)[k].pixels.data() + ((std::size_t{region.y} + y) * w + region.x) * 4,
                              std::size_t{region.w} * 4),
                  0)
            << (*whole)[k].name << " row " << region.y + y;
    }
  }
  Frame narrow{20, 10, 50, 40};
  EXPECT_FALSE(apply_layer_effects_region(std::vector<std::uint8_t>(std::size_t{50} * 40 * 4), narrow, w, h, fx, narrow));
}

// Inner shadows and edge-sourced inner glows start from the inverse alpha, so they cover the
// canvas far from the content; the renderer works them out only near the content and along
// the edges a shift reads from outside the canvas. Every pixel must still be that of one
// pass over the whole canvas through the same kernels.
TEST(EffectsRenderer, InverseAlphaEffectsMatchAPassOverTheWholeCanvas) {
  const std::uint32_t w = 420, h = 330;
  LayerEffects fx;
  fx.inner_shadows = {EffectShadow{{0, 0, 0}, BlendMode::Normal, 1, 135, 9, 0.3f, 4},
                      EffectShadow{{5, 5, 5}, BlendMode::Normal, 1, 0, 0, 0, 2},
                      EffectShadow{{7, 7, 7}, BlendMode::Normal, 1, -90, 6, 0, 0}};
  fx.inner_glows = {EffectInnerGlowWire{{0, 255, 0}, 0, 1, 0.5f, 5, 0}};
  ASSERT_LT(layer_effects_reach(fx) * 8, std::uint64_t{h});
  struct Case {
    const char* what;
    float cx, cy, r;
  };
  for (const Case c : {Case{"content in the middle", 200, 160, 14}, Case{"content across an edge", 6, 90, 20},
                       Case{"no content", 0, 0, 0}}) {
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 0);
    if (c.r > 0) add_disc(px, w, c.cx, c.cy, c.r);
    auto out = apply_layer_effects(px, w, h, fx, KeepEmpty::Yes);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->size(), 4u);
    CoveragePlane inverse(std::size_t{w} * h);
    for (std::size_t i = 0; i < inverse.size(); ++i) inverse[i] = 1.0f - float(px[i * 4 + 3]) / 255.0f;
    std::vector<CoveragePlane> expected;
    for (const EffectShadow& s : fx.inner_shadows) {
      const double a = double(s.angle) * 3.141592653589793 / 180.0;
      CoveragePlane plane = shift_plane(inverse, w, h, std::int32_t(std::round(-double(s.distance) * std::cos(a))),
                                        std::int32_t(std::round(double(s.distance) * std::sin(a))));
      spread_and_blur_alpha(plane, w, h, s.spread, s.size);
      expected.push_back(std::move(plane));
    }
    expected.push_back(inverse);
    spread_and_blur_alpha(expected.back(), w, h, fx.inner_glows[0].choke, fx.inner_glows[0].size);
    for (std::size_t k = 0; k < expected.size(); ++k)
      for (std::size_t i = 0; i < expected[k].size(); ++i) {
        const auto want = static_cast<std::uint8_t>(std::clamp(expected[k][i], 0.0f, 1.0f) * 255.0f + 0.5f);
        ASSERT_EQ((*out)[k].pixels[i * 4 + 3], want)
            << c.what << ", " << (*out)[k].name << " at " << i % w << "," << i / w;
      }
  }
}

TEST(EffectsRenderer, BudgetBoundaries) {
  LayerEffects none;
  EXPECT_EQ(check_layer_effects_budget(16384, 8192, none).value(), kEffectsWorkspaceLimit);
  EXPECT_EQ(check_layer_effects_budget(16384, 8193, none).error(),
            "the layer-effects workspace needs 4295491584 bytes, above the 4294967296-byte safe limit");
  EXPECT_EQ(check_layer_effects_budget(0, 5, none).error(), "the layer-effects workspace size overflowed");
  // Five shadows just below the box cascade's radius: 25 taps each way, 250 samples a pixel.
  LayerEffects blur;
  EffectShadow narrow = plain_shadow();
  narrow.size = 11.0f;
  blur.drop_shadows.assign(5, narrow);
  EXPECT_TRUE(check_layer_effects_budget(8192, 8388, blur));
  EXPECT_EQ(check_layer_effects_budget(8192, 8389, blur).error(),
            "the layer-effects blur needs 17180672000 kernel samples, above the 17179869184-sample safe limit");
  // Wide blurs cost a few reads a pixel whatever their size: a print with 100 px effects fits.
  LayerEffects wide;
  EffectShadow shadow = plain_shadow();
  shadow.size = 100.0f;
  wide.drop_shadows = {shadow};
  wide.inner_shadows = {shadow};
  wide.outer_glow = EffectGlowWire{{255, 255, 190}, 0, {0.75f, 0.0f, 100.0f}};
  EXPECT_TRUE(check_layer_effects_budget(8000, 8000, wide));
  blur.drop_shadows.resize(1);
  blur.drop_shadows[0].size = 1000.5f;
  EXPECT_EQ(check_layer_effects_budget(4, 4, blur).error(), "the layer-effects blur work overflowed");
  // The renderer refuses before touching a pixel.
  auto refused = apply_layer_effects(std::vector<std::uint8_t>(64), 4, 4, blur, KeepEmpty::Yes);
  EXPECT_EQ(refused.error(), "the layer-effects blur work overflowed");
}

}  // namespace
}  // namespace quoril
