// Layer effects in PSD files: the stack written as Photoshop's effects descriptor reads back
// as the same stack; stacks Photoshop cannot hold are not written; bad blocks are refused as
// a whole with their reason, and effects that cannot be drawn are kept by name.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <string>

#include "descriptor/action_descriptor.h"
#include "descriptor/big_endian_out.h"
#include "color/paint/gradient.h"
#include "descriptor/descriptor_writer.h"
#include "effects/effect_kernels.h"
#include "effects/effects_model.h"
#include "effects/layer_effects_render.h"
#include "io/psd/psd_effects_export.h"
#include "io/psd/psd_effects_import.h"
#include "io/psd/psd_fill_import.h"
#include "io/psd/psd_reader.h"
#include "io/raster/layered_export.h"
#include "document/layers.h"

namespace quoril {
namespace {

using Bytes = std::vector<std::uint8_t>;

LayerEffects full_stack() {
  LayerEffects fx;
  fx.drop_shadows = {{{10, 20, 30}, BlendMode::Multiply, 0.5f, 120, 4, 0.25f, 6}};
  fx.inner_shadows = {{{1, 2, 3}, BlendMode::Normal, 0.75f, -30, 2, 0, 3}};
  fx.outer_glow = EffectGlowWire{{255, 255, 190}, 2, {0.75f, 0.1f, 5}};
  fx.color_overlays = {{{200, 0, 0}, BlendMode::Overlay, 1}};
  fx.gradient_overlays = {{{{0, {0, 0, 0}, 1}, {0.5f, {255, 128, 0}, 0.5f}, {1, {255, 255, 255}, 1}}, 1, true, 0, 0.8f,
                           45, 1.2f, false}};
  fx.strokes = {{{0, 0, 255}, BlendMode::Normal, 1, 3, 2}};
  fx.inner_glows = {{{255, 255, 0}, 25, 0.5f, 0.2f, 4, 0}};
  fx.bevel = EffectBevelWire{1, 1.0f, 5, 1, 120, 30, false, {{255, 255, 255}, 2, 0.75f}, {{0, 0, 0}, 1, 0.75f}};
  return fx;
}

// Percentages pass through doubles: their last bit may move.
void expect_near_stack(const LayerEffects& a, const LayerEffects& b) {
  const auto near = [](float x, float y) { return std::abs(x - y) <= 1e-5f * std::max(1.0f, std::abs(x)); };
  ASSERT_EQ(a.drop_shadows.size(), b.drop_shadows.size());
  for (std::size_t i = 0; i < a.drop_shadows.size(); ++i) {
    const auto &p = a.drop_shadows[i], &q = b.drop_shadows[i];
    EXPECT_EQ(p.color, q.color);
    EXPECT_EQ(p.blend_mode, q.blend_mode);
    EXPECT_TRUE(near(p.opacity, q.opacity) && near(p.angle, q.angle) && near(p.distance, q.distance) &&
                near(p.spread, q.spread) && near(p.size, q.size));
  }
  EXPECT_EQ(a.inner_shadows.size(), b.inner_shadows.size());
  ASSERT_EQ(a.outer_glow.has_value(), b.outer_glow.has_value());
  if (a.outer_glow) {
    EXPECT_EQ(a.outer_glow->blend, b.outer_glow->blend);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(near(a.outer_glow->values[k], b.outer_glow->values[k]));
  }
  EXPECT_EQ(a.color_overlays, b.color_overlays);
  ASSERT_EQ(a.strokes.size(), b.strokes.size());
  for (std::size_t i = 0; i < a.strokes.size(); ++i) EXPECT_EQ(a.strokes[i].position, b.strokes[i].position);
  ASSERT_EQ(a.inner_glows.size(), b.inner_glows.size());
  for (std::size_t i = 0; i < a.inner_glows.size(); ++i) {
    EXPECT_EQ(a.inner_glows[i].blend, b.inner_glows[i].blend);
    EXPECT_EQ(a.inner_glows[i].source, b.inner_glows[i].source);
    EXPECT_TRUE(near(a.inner_glows[i].choke, b.inner_glows[i].choke));
  }
  ASSERT_EQ(a.gradient_overlays.size(), b.gradient_overlays.size());
  for (std::size_t i = 0; i < a.gradient_overlays.size(); ++i) {
    const auto &p = a.gradient_overlays[i], &q = b.gradient_overlays[i];
    EXPECT_EQ(p.shape, q.shape);
    EXPECT_EQ(p.reverse, q.reverse);
    EXPECT_EQ(p.align, q.align);
    EXPECT_TRUE(near(p.scale, q.scale) && near(p.angle, q.angle) && near(p.opacity, q.opacity));
    ASSERT_EQ(p.stops.size(), q.stops.size());
    for (std::size_t k = 0; k < p.stops.size(); ++k) {
      EXPECT_EQ(p.stops[k].color, q.stops[k].color);
      EXPECT_TRUE(near(p.stops[k].position, q.stops[k].position) && near(p.stops[k].opacity, q.stops[k].opacity));
    }
  }
  ASSERT_EQ(a.bevel.has_value(), b.bevel.has_value());
  if (a.bevel) {
    EXPECT_EQ(a.bevel->style, b.bevel->style);
    EXPECT_EQ(a.bevel->up, b.bevel->up);
    EXPECT_TRUE(near(a.bevel->depth, b.bevel->depth) && near(a.bevel->altitude, b.bevel->altitude));
    EXPECT_EQ(a.bevel->highlight.blend, b.bevel->highlight.blend);
    EXPECT_EQ(a.bevel->shadow.color, b.bevel->shadow.color);
  }
  EXPECT_EQ(a.unsupported_effects, b.unsupported_effects);
}

TEST(PsdEffects, WrittenStacksReadBackAsTheSameStack) {
  const LayerEffects fx = full_stack();
  const auto payload = write_psd_layer_effects(fx);
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->size() % 4, 0u);
  const std::string text(payload->begin(), payload->end());
  EXPECT_NE(text.find("lighterColor"), std::string::npos) << "the inner glow's Lighter Color";
  EXPECT_NE(text.find("CtrF"), std::string::npos) << "a centred stroke";
  EXPECT_NE(text.find("SrcE"), std::string::npos) << "an edge-sourced inner glow";
  auto back = read_psd_effects_payload(*payload);
  ASSERT_TRUE(back) << back.error();
  ASSERT_TRUE(*back);
  expect_near_stack(fx, **back);

  // Photoshop's Soft Light goes out as its own key and comes back as itself.
  LayerEffects soft;
  soft.drop_shadows = fx.drop_shadows;
  soft.drop_shadows[0].blend_mode = BlendMode::SoftLightPhotoshop;
  soft.inner_glows = fx.inner_glows;
  soft.inner_glows[0].blend = effect_blend_code(BlendMode::SoftLightPhotoshop);
  const auto soft_payload = write_psd_layer_effects(soft);
  ASSERT_TRUE(soft_payload);
  EXPECT_NE(std::string(soft_payload->begin(), soft_payload->end()).find("SftL"), std::string::npos);
  auto soft_back = read_psd_effects_payload(*soft_payload);
  ASSERT_TRUE(soft_back && *soft_back);
  expect_near_stack(soft, **soft_back);

  // One drop shadow: the root holds the scale, the switch, the shadow and the count.
  LayerEffects one;
  one.drop_shadows = fx.drop_shadows;
  const auto single = write_psd_layer_effects(one);
  ASSERT_TRUE(single);
  EXPECT_EQ(Bytes(single->begin() + 8 + 4 + 2 + 8, single->begin() + 8 + 4 + 2 + 12), (Bytes{0, 0, 0, 4}));
  EXPECT_NE(std::string(single->begin(), single->end()).find(std::string("numModifyingFXlong\0\0\0\x01", 22)),
            std::string::npos);
}

TEST(PsdEffects, StacksPhotoshopCannotHoldAreNotWritten) {
  const auto with = [](auto change) {
    LayerEffects fx;
    fx.drop_shadows = full_stack().drop_shadows;
    change(fx);
    return write_psd_layer_effects(fx).has_value();
  };
  EXPECT_TRUE(with([](LayerEffects&) {}));
  EXPECT_FALSE(with([](LayerEffects& fx) { fx.drop_shadows.push_back(fx.drop_shadows[0]); }));
  EXPECT_FALSE(with([](LayerEffects& fx) { fx.pattern_overlays.emplace_back(); }));
  EXPECT_FALSE(with([](LayerEffects& fx) { fx.unsupported_effects = {"satin"}; }));
  EXPECT_FALSE(with([](LayerEffects& fx) { fx.outer_glow = EffectGlowWire{{0, 0, 0}, 26, {1, 0, 1}}; }));
  EXPECT_FALSE(with([](LayerEffects& fx) { fx.drop_shadows[0].blend_mode = BlendMode::Dissolve; }));
  EXPECT_FALSE(with([](LayerEffects& fx) { fx.drop_shadows.clear(); }));
  EXPECT_TRUE(with([](LayerEffects& fx) { fx.bevel = full_stack().bevel; }));
}

// Hand-made payloads around one root descriptor.
Bytes payload_of(const Bytes& items, std::uint32_t count, std::string_view root = "null") {
  Bytes out;
  put32(out, 0);
  put32(out, 16);
  write_descriptor_class(out, root, count);
  out.insert(out.end(), items.begin(), items.end());
  while (out.size() % 4) out.push_back(0);
  return out;
}
Bytes entry(std::string_view key, bool enabled, std::string_view extra_enum_key = {},
            std::string_view type = {}, std::string_view value = {}) {
  Bytes out;
  write_descriptor_object(out, key, key, extra_enum_key.empty() ? 1 : 2);
  write_descriptor_bool(out, "enab", enabled);
  if (!extra_enum_key.empty()) write_descriptor_enum(out, extra_enum_key, type, value);
  return out;
}

TEST(PsdEffects, BadBlocksAreRefusedAndUndrawableEffectsNamed) {
  Bytes satin = entry("ChFX", true);
  Bytes gradient_stroke = entry("FrFX", true, "PntT", "FrFl", "GrFl");
  Bytes both = gradient_stroke;
  both.insert(both.end(), satin.begin(), satin.end());
  Bytes off;
  write_descriptor_bool(off, "masterFXSwitch", false);
  off.insert(off.end(), satin.begin(), satin.end());
  Bytes switch_long;
  write_descriptor_long(switch_long, "masterFXSwitch", 1);
  // Two valid enabled glows, the second in the list form (a value without its key).
  const auto glow = [] {
    Bytes g;
    write_descriptor_object(g, "OrGl", "OrGl", 3);
    write_descriptor_bool(g, "enab", true);
    write_descriptor_rgb(g, "Clr ", 1, 2, 3);
    write_descriptor_enum(g, "Md  ", "BlnM", "Scrn");
    return g;
  };
  Bytes two_glows = glow();
  write_descriptor_list(two_glows, "outerGlowMulti", 1);
  const Bytes second = glow();
  two_glows.insert(two_glows.end(), second.begin() + 8, second.end());
  Bytes bad_blend;
  write_descriptor_object(bad_blend, "SoFi", "SoFi", 3);
  write_descriptor_bool(bad_blend, "enab", true);
  write_descriptor_rgb(bad_blend, "Clr ", 1, 2, 3);
  write_descriptor_enum(bad_blend, "Md  ", "BlnM", "diss");
  Bytes bad_padding = payload_of({}, 0);
  bad_padding.push_back(1);

  struct Case {
    Bytes payload;
    std::string error;                      // empty: reads
    std::vector<std::string> undrawable{};  // when it reads
    bool empty = false;
  };
  const Case cases[] = {
      {{0, 0}, "the block ends before its version"},
      {Bytes{0, 0, 0, 7}, "unsupported layer-effects version 7; expected 0"},
      {bad_padding, "the layer-effects Action Descriptor has invalid trailing bytes; expected at most 2 zero padding "
                    "bytes"},
      {payload_of({}, 0, "Styl"), "the layer-effects Action Descriptor has an unexpected root class"},
      {payload_of(switch_long, 1), "Action Descriptor field masterFXSwitch is not a Boolean"},
      {payload_of(two_glows, 2), "the effects block has 2 enabled outer glows; Quoril supports one"},
      {payload_of(bad_blend, 1), "enabled color overlay 1 is malformed: unsupported effect blend mode diss"},
      {payload_of(off, 2), "", {}, true},
      {payload_of(entry("DrSh", false), 1), "", {}, true},
      {payload_of(satin, 1), "", {"satin"}},
      {payload_of(both, 2), "", {"a gradient stroke", "satin"}},
  };
  for (const Case& c : cases) {
    auto read = read_psd_effects_payload(c.payload);
    if (!c.error.empty()) {
      ASSERT_FALSE(read) << c.error;
      EXPECT_EQ(read.error(), c.error);
      continue;
    }
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(!read->has_value(), c.empty);
    if (*read) {
      EXPECT_EQ((*read)->unsupported_effects, c.undrawable);
    }
  }

  std::vector<std::string> notes;
  const Bytes payload = payload_of(both, 2);
  const std::vector<PsdLayerBlock> blocks{{{'l', 'f', 'x', '2'}, payload}};
  const auto fx = read_psd_layer_effects(blocks, "Logo", notes);
  ASSERT_TRUE(fx);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "The layer \"Logo\" wears a gradient stroke and satin, which Quoril cannot draw. The incomplete "
                      "effect set was not attached for live editing.");
}

// A glow in one colour with a contour of another shape comes in live holding its contour (and
// whether it is anti-aliased) and says it is drawn in Quoril's own way; a straight contour holds
// none, and a gradient glow is named as undrawable. A contour that does not read (a point past
// 255) costs only its own effect's shape: a glow comes in straight and says so, a shadow is
// named as one Quoril cannot draw, and the overlay beside either stays.
TEST(PsdEffects, AGlowsContourComesInHeldOrSaidStraight) {
  const auto effect = [](std::string_view key, bool gradient, double middle) {
    Bytes g;
    write_descriptor_object(g, "SoFi", "SoFi", 3);
    write_descriptor_bool(g, "enab", true);
    write_descriptor_enum(g, "Md  ", "BlnM", "Nrml");
    write_descriptor_rgb(g, "Clr ", 0, 255, 0);
    write_descriptor_object(g, key, key, 5);
    write_descriptor_bool(g, "enab", true);
    write_descriptor_bool(g, "AntA", middle == 60);
    write_descriptor_enum(g, "Md  ", "BlnM", "Scrn");
    if (gradient) write_descriptor_object(g, "Grad", "Grdn", 0);
    else write_descriptor_rgb(g, "Clr ", 255, 255, 0);
    write_descriptor_object(g, "TrnS", "ShpC", 1);
    write_descriptor_list(g, "Crv ", 3);
    for (const auto [x, y] : {std::pair{0.0, 0.0}, std::pair{128.0, middle}, std::pair{255.0, 255.0}}) {
      g.insert(g.end(), {'O', 'b', 'j', 'c'});
      write_descriptor_class(g, "CrPt", 2);
      write_descriptor_double(g, "Hrzn", x);
      write_descriptor_double(g, "Vrtc", y);
    }
    return g;
  };
  const std::string said = "\"Logo\" has a glow shaped by a contour Quoril could not read. It came in fading "
                           "straight, so its fade can differ from Photoshop's.";
  const std::string own = "\"Logo\" has a glow shaped by a contour. Quoril keeps the contour and draws the glow "
                          "through it in its own way, so its fade can differ from Photoshop's.";
  const struct {
    const char* what;
    const char* key;
    bool gradient;
    double middle;  // the contour's value half-way; 60 also anti-aliases it
    bool noted;
    std::vector<std::string> undrawable;
  } cases[] = {{"an outer glow, bent", "OrGl", false, 200, false, {}},
               {"an inner glow, bent and anti-aliased", "IrGl", false, 60, false, {}},
               {"an outer glow, straight", "OrGl", false, 128, false, {}},
               {"a gradient outer glow, bent", "OrGl", true, 200, false, {"a gradient outer glow"}},
               {"an outer glow, its contour unreadable", "OrGl", false, 300, true, {}},
               {"an inner glow, its contour unreadable", "IrGl", false, 300, true, {}},
               {"a drop shadow, its contour unreadable", "DrSh", false, 300, false, {"a shadow shaped by a contour"}},
               {"an inner shadow, its contour unreadable", "IrSh", false, 300, false, {"a shadow shaped by a contour"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> notes;
    const auto fx = read_psd_layer_effects({{{'l', 'f', 'x', '2'}, payload_of(effect(c.key, c.gradient, c.middle), 2)}},
                                           "Logo", notes);
    ASSERT_TRUE(fx) << ::testing::PrintToString(notes);
    EXPECT_EQ(std::ranges::count(notes, said), c.noted ? 1 : 0) << ::testing::PrintToString(notes);
    EXPECT_EQ(fx->color_overlays.size(), 1u) << "the rest of the set stays";
    EXPECT_EQ(fx->unsupported_effects, c.undrawable);
    if (!c.gradient)
      EXPECT_EQ(fx->outer_glow.has_value() + fx->inner_glows.size() + fx->drop_shadows.size() + fx->inner_shadows.size(), 1u);
    const std::optional<EffectContourWire>* held = fx->outer_glow ? &fx->outer_glow->contour
                                                   : !fx->inner_glows.empty() ? &fx->inner_glows[0].contour
                                                                              : nullptr;
    if (!held) continue;
    const bool bent = c.middle != 128 && c.middle <= 255;
    ASSERT_EQ(held->has_value(), bent);
    EXPECT_EQ(std::ranges::count(notes, own), bent ? 1 : 0) << "a held contour is drawn in Quoril's own way, and said";
    if (!bent) continue;
    EXPECT_NEAR((**held).table[128], c.middle, 2);
    EXPECT_EQ((**held).anti_aliased, c.middle == 60);
  }
}

// A glow shaped by a contour and a range comes in drawn so: each pixel's cover c, as the straight
// glow's blur gives it, is taken through Photoshop's range R (min(1, c / R), R held at 2 percent
// at least) and then the contour, so a glow at the default 50 % is full at the layer's edge.
// Every preset-like shape (corners and smooth points, steep steps), ranges of 1, 25, 50 and 100 percent,
// with and without anti-aliasing, on an outer and an inner glow: plain, the glow is the curve's
// point for that cover; anti-aliased, it stays within what the curve gives over the covers its
// neighbours span, and its steps come out no harder than plain. A bent contour is said to be drawn
// in Quoril's own way; a range alone is not.
TEST(PsdEffects, GlowsAreDrawnThroughTheirContourAndRange) {
  struct Point {
    double x, y;
    bool corner;
  };
  const struct {
    const char* name;
    std::vector<Point> points;
  } shapes[] = {
      {"linear", {{0, 0, true}, {255, 255, true}}},
      {"cone", {{0, 0, true}, {128, 255, true}, {255, 0, true}}},
      {"cone, inverted", {{0, 255, true}, {128, 0, true}, {255, 255, true}}},
      {"gaussian", {{0, 0, false}, {64, 20, false}, {128, 128, false}, {192, 235, false}, {255, 255, false}}},
      {"half round", {{0, 0, false}, {40, 130, false}, {128, 230, false}, {255, 255, false}}},
      {"ring", {{0, 0, false}, {80, 255, false}, {160, 0, false}, {255, 0, false}}},
      {"rounded steps", {{0, 0, true}, {60, 0, true}, {70, 128, true}, {180, 128, true}, {190, 255, true}, {255, 255, true}}},
      {"sawtooth", {{0, 0, true}, {84, 255, true}, {86, 0, true}, {170, 255, true}, {172, 0, true}, {255, 255, true}}},
  };
  constexpr std::uint32_t kSide = 48;
  std::vector<std::uint8_t> square(std::size_t{kSide} * kSide * 4, 0);
  for (std::uint32_t y = 16; y < 32; ++y)
    for (std::uint32_t x = 16; x < 32; ++x) square[(y * kSide + x) * 4 + 3] = 255;
  const auto glow_payload = [](const char* key, const std::vector<Point>& points, double range, bool smooth) {
    Bytes g;
    const bool inner = std::string_view(key) == "IrGl";
    write_descriptor_object(g, key, key, inner ? 9 : 8);
    write_descriptor_bool(g, "enab", true);
    write_descriptor_enum(g, "Md  ", "BlnM", "Nrml");
    write_descriptor_rgb(g, "Clr ", 255, 255, 0);
    write_descriptor_unit_float(g, "Opct", "#Prc", 100);
    write_descriptor_unit_float(g, "blur", "#Pxl", inner ? 8 : 10);
    write_descriptor_unit_float(g, "Inpr", "#Prc", range);
    write_descriptor_bool(g, "AntA", smooth);
    write_descriptor_object(g, "TrnS", "ShpC", 1);
    write_descriptor_list(g, "Crv ", std::uint32_t(points.size()));
    for (const Point& p : points) {
      g.insert(g.end(), {'O', 'b', 'j', 'c'});
      write_descriptor_class(g, "CrPt", 3);
      write_descriptor_double(g, "Hrzn", p.x);
      write_descriptor_double(g, "Vrtc", p.y);
      write_descriptor_bool(g, "Cnty", !p.corner);
    }
    if (inner) write_descriptor_enum(g, "glwS", "IGSr", "SrcE");
    return payload_of(g, 1);
  };
  for (const char* key : {"OrGl", "IrGl"}) {
    const bool inner = std::string_view(key) == "IrGl";
    // The straight glow's cover, as the effect's blur gives it.
    CoveragePlane cover(std::size_t{kSide} * kSide);
    for (std::size_t i = 0; i < cover.size(); ++i) cover[i] = inner ? 1.0f - square[i * 4 + 3] / 255.0f : square[i * 4 + 3] / 255.0f;
    spread_and_blur_alpha(cover, kSide, kSide, 0.0f, inner ? 8.0f : 10.0f);
    for (const auto& shape : shapes)
      for (const double range : {1.0, 25.0, 50.0, 100.0}) {
        std::optional<std::vector<std::uint8_t>> plain;
        for (const bool smooth : {false, true}) {
          SCOPED_TRACE(fmt::format("{} {} range {} {}", key, shape.name, range, smooth ? "anti-aliased" : "plain"));
          std::vector<std::string> notes;
          const auto fx = read_psd_layer_effects({{{'l', 'f', 'x', '2'}, glow_payload(key, shape.points, range, smooth)}},
                                                 "Logo", notes);
          ASSERT_TRUE(fx);
          EXPECT_EQ(notes.size(), shape.points.size() > 2 ? 1u : 0u) << "only a bent contour is noted";
          ASSERT_TRUE(inner ? fx->inner_glows.size() == 1 : fx->outer_glow.has_value());
          const auto& contour = inner ? fx->inner_glows[0].contour : fx->outer_glow->contour;
          const float drawn_range = std::max(float(range / 100.0), 0.02f);
          EXPECT_FLOAT_EQ(inner ? fx->inner_glows[0].range : fx->outer_glow->range, drawn_range / 2.0f);
          ASSERT_EQ(contour.has_value(), shape.points.size() > 2) << "a straight contour holds none";
          for (const Point& p : shape.points)
            if (contour && p.corner) EXPECT_NEAR(contour->table[std::size_t(p.x)], p.y, 1) << "at " << p.x;
          auto out = apply_layer_effects(square, kSide, kSide, *fx, KeepEmpty::Yes);
          ASSERT_TRUE(out) << out.error();
          ASSERT_EQ(out->size(), 1u);
          const auto& px = (*out)[0].pixels;
          const auto curve = [&](float c) {
            const float x = std::min(1.0f, c / drawn_range);
            return contour ? double(contour->table[std::size_t(std::lround(x * 255.0f))]) : x * 255.0;
          };
          // Between the table's points the curve runs straight.
          const auto through = [&](float c) {
            const double x = std::min(1.0f, c / drawn_range) * 255.0;
            const auto k = std::min<std::size_t>(std::size_t(x), 254);
            return contour->table[k] + (x - double(k)) * (double(contour->table[k + 1]) - contour->table[k]);
          };
          std::vector<std::uint8_t> alpha(cover.size());
          for (std::uint32_t y = 1; y + 1 < kSide; ++y)
            for (std::uint32_t x = 1; x + 1 < kSide; ++x) {
              const std::size_t i = std::size_t{y} * kSide + x;
              alpha[i] = px[i * 4 + 3];
              if (!smooth || !contour) {
                ASSERT_NEAR(alpha[i], curve(cover[i]), 1.0) << "pixel " << x << "," << y;
                continue;
              }
              double lo = 255, hi = 0;
              // A pixel at a peak or a trough of its covers reaches as far past it as its neighbours lie.
              const float near_lo = std::min({cover[i - 1], cover[i + 1], cover[i - kSide], cover[i + kSide], cover[i]});
              const float near_hi = std::max({cover[i - 1], cover[i + 1], cover[i - kSide], cover[i + kSide], cover[i]});
              const float a = std::max(0.0f, near_lo - (near_hi - near_lo)), b = near_hi + (near_hi - near_lo);
              for (float c = a; c <= b + 1e-6f; c += (b - a) / 256.0f + 1e-7f) lo = std::min(lo, through(c)), hi = std::max(hi, through(c));
              ASSERT_GE(alpha[i] + 2.0, lo) << "pixel " << x << "," << y;
              ASSERT_LE(alpha[i] - 2.0, hi) << "pixel " << x << "," << y;
            }
          if (!smooth) {
            plain = alpha;
            continue;
          }
          // The largest step between neighbours along a row, anti-aliased and plain.
          const auto hardest = [&](const std::vector<std::uint8_t>& a) {
            int most = 0;
            for (std::uint32_t y = 1; y + 1 < kSide; ++y)
              for (std::uint32_t x = 1; x + 2 < kSide; ++x)
                most = std::max(most, std::abs(int(a[y * kSide + x + 1]) - int(a[y * kSide + x])));
            return most;
          };
          if (contour && plain) EXPECT_LE(hardest(alpha), hardest(*plain) + 2);
        }
      }
  }
}

// Photoshop lays a glow's straight fade over the first R of its cover, so its default glow
// (50 %) is full just outside the layer's edge, where the blurred cover is a half, and one of
// 100 % is half there. A glow made here (a half, straight: the plain blurred fade) goes out as
// Photoshop's 100 %, and every range comes back from a PSD as it went.
TEST(PsdEffects, AGlowsRangeIsPhotoshopsAtTheEdgeAndThroughAnExport) {
  constexpr std::uint32_t kSide = 64;
  std::vector<std::uint8_t> square(std::size_t{kSide} * kSide * 4, 0);
  for (std::uint32_t y = 16; y < 48; ++y)
    for (std::uint32_t x = 16; x < 48; ++x) square[(y * kSide + x) * 4 + 3] = 255;
  const struct {
    double percent;
    int lo, hi;  // the glow's alpha just outside the edge
  } edges[] = {{50, 215, 255}, {100, 100, 150}, {25, 250, 255}};
  for (const auto& e : edges) {
    SCOPED_TRACE(fmt::format("range {}", e.percent));
    Bytes g;
    write_descriptor_object(g, "OrGl", "OrGl", 6);
    write_descriptor_bool(g, "enab", true);
    write_descriptor_enum(g, "Md  ", "BlnM", "Nrml");
    write_descriptor_rgb(g, "Clr ", 255, 0, 0);
    write_descriptor_unit_float(g, "Opct", "#Prc", 100);
    write_descriptor_unit_float(g, "blur", "#Pxl", 10);
    write_descriptor_unit_float(g, "Inpr", "#Prc", e.percent);
    std::vector<std::string> notes;
    const auto fx = read_psd_layer_effects({{{'l', 'f', 'x', '2'}, payload_of(g, 1)}}, "Logo", notes);
    ASSERT_TRUE(fx && fx->outer_glow);
    auto out = apply_layer_effects(square, kSide, kSide, *fx, KeepEmpty::Yes);
    ASSERT_TRUE(out) << out.error();
    const int edge = (*out)[0].pixels[(32 * kSide + 15) * 4 + 3];
    EXPECT_GE(edge, e.lo);
    EXPECT_LE(edge, e.hi);
  }
  const struct {
    float range;
    double written;  // percent
  } exports[] = {{kGlowRangeDefault, 100}, {0.25f, 50}, {0.01f, 2}, {0.375f, 75}};
  for (const auto& e : exports) {
    SCOPED_TRACE(fmt::format("range {}", e.range));
    LayerEffects fx;
    fx.outer_glow = EffectGlowWire{{255, 0, 0}, 0, {1, 0, 10}};
    fx.outer_glow->range = e.range;
    fx.inner_glows = {EffectInnerGlowWire{{0, 0, 255}, 0, 1, 0, 8, 0, std::nullopt, e.range}};
    const auto payload = write_psd_layer_effects(fx);
    ASSERT_TRUE(payload);
    const std::string field = "InprUntF#Prc";
    int found = 0;
    for (auto at = std::search(payload->begin(), payload->end(), field.begin(), field.end()); at != payload->end();
         at = std::search(at + 1, payload->end(), field.begin(), field.end())) {
      std::uint64_t bits = 0;
      for (int k = 0; k < 8; ++k) bits = bits << 8 | at[std::ptrdiff_t(field.size()) + k];
      EXPECT_NEAR(std::bit_cast<double>(bits), e.written, 1e-4);
      ++found;
    }
    EXPECT_EQ(found, 2) << "both glows write their range";
    auto back = read_psd_effects_payload(*payload);
    ASSERT_TRUE(back && *back);
    ASSERT_TRUE((*back)->outer_glow && (*back)->inner_glows.size() == 1);
    EXPECT_FLOAT_EQ((*back)->outer_glow->range, e.range);
    EXPECT_FLOAT_EQ((*back)->inner_glows[0].range, e.range);
  }
}

// A glow coloured by a gradient is drawn by it: where the glow's fall-off is v, the colour and
// opacity are the gradient's at 1 - v (its start where the glow is full, its end where the
// glow dies away), so an opaque gradient draws solid bands; the glow ends where its fall-off
// does, softened over the faintest 1/128. Outer and inner glows (from the edge and from the
// centre), opaque and fading gradients. The stack stays whole and live, its colour is the
// gradient's first (what a build without gradients draws), and a PSD export keeps the gradient.
TEST(PsdEffects, GradientGlowsAreDrawnThroughTheirGradient) {
  struct Stop {
    double at;
    std::array<int, 3> color;
    double opacity;
  };
  const struct {
    const char* what;
    std::vector<Stop> colors, opacities;
  } gradients[] = {
      {"red to blue, opaque", {{0, {255, 0, 0}, 0}, {1, {0, 0, 255}, 0}}, {{0, {}, 100}, {1, {}, 100}}},
      {"green, fading", {{0, {0, 200, 0}, 0}, {1, {0, 200, 0}, 0}}, {{0, {}, 100}, {1, {}, 0}}},
      {"orange to pale at a tenth", {{0, {255, 200, 40}, 0}, {1, {250, 250, 140}, 0}}, {{0, {}, 100}, {1, {}, 10}}},
  };
  const struct {
    const char* key;
    const char* source;  // an inner glow's
  } glows[] = {{"OrGl", nullptr}, {"IrGl", "SrcE"}, {"IrGl", "SrcC"}};
  constexpr std::uint32_t kSide = 64;
  std::vector<std::uint8_t> square(std::size_t{kSide} * kSide * 4, 0);
  for (std::uint32_t y = 20; y < 44; ++y)
    for (std::uint32_t x = 20; x < 44; ++x) square[(y * kSide + x) * 4 + 3] = 255;
  for (const auto& glow : glows)
    for (const auto& grad : gradients) {
      SCOPED_TRACE(fmt::format("{} {} {}", glow.key, glow.source ? glow.source : "", grad.what));
      const bool inner = glow.source != nullptr;
      Bytes g;
      write_descriptor_object(g, glow.key, glow.key, inner ? 7 : 6);
      write_descriptor_bool(g, "enab", true);
      write_descriptor_enum(g, "Md  ", "BlnM", "Nrml");
      write_descriptor_object(g, "Grad", "Grdn", 5);
      write_descriptor_text(g, "Nm  ", "Custom");
      write_descriptor_enum(g, "GrdF", "GrdF", "CstS");
      write_descriptor_double(g, "Intr", 0);
      write_descriptor_list(g, "Clrs", std::uint32_t(grad.colors.size()));
      for (const Stop& c : grad.colors) {
        g.insert(g.end(), {'O', 'b', 'j', 'c'});
        write_descriptor_class(g, "Clrt", 3);
        write_descriptor_rgb(g, "Clr ", c.color[0], c.color[1], c.color[2]);
        write_descriptor_long(g, "Lctn", std::lround(c.at * 4096));
        write_descriptor_long(g, "Mdpn", 50);
      }
      write_descriptor_list(g, "Trns", std::uint32_t(grad.opacities.size()));
      for (const Stop& o : grad.opacities) {
        g.insert(g.end(), {'O', 'b', 'j', 'c'});
        write_descriptor_class(g, "TrnS", 3);
        write_descriptor_unit_float(g, "Opct", "#Prc", o.opacity);
        write_descriptor_long(g, "Lctn", std::lround(o.at * 4096));
        write_descriptor_long(g, "Mdpn", 50);
      }
      write_descriptor_unit_float(g, "Opct", "#Prc", 100);
      write_descriptor_unit_float(g, "blur", "#Pxl", 12);
      write_descriptor_unit_float(g, "Inpr", "#Prc", 100);  // the fall-off is the cover itself
      if (inner) write_descriptor_enum(g, "glwS", "IGSr", glow.source);
      std::vector<std::string> notes;
      const auto fx = read_psd_layer_effects({{{'l', 'f', 'x', '2'}, payload_of(g, 1)}}, "Logo", notes);
      ASSERT_TRUE(fx);
      EXPECT_TRUE(fx->unsupported_effects.empty()) << ::testing::PrintToString(fx->unsupported_effects);
      EXPECT_TRUE(notes.empty()) << ::testing::PrintToString(notes);
      ASSERT_TRUE(inner ? fx->inner_glows.size() == 1 : fx->outer_glow.has_value());
      const auto& held = inner ? fx->inner_glows[0].gradient : fx->outer_glow->gradient;
      const Rgb8 first = inner ? fx->inner_glows[0].color : fx->outer_glow->color;
      ASSERT_EQ(held.size(), 2u);
      EXPECT_EQ(first, (Rgb8{std::uint8_t(grad.colors[0].color[0]), std::uint8_t(grad.colors[0].color[1]),
                             std::uint8_t(grad.colors[0].color[2])}));
      EXPECT_TRUE(layer_effects_within_limits(*fx));

      CoveragePlane cover(std::size_t{kSide} * kSide);
      for (std::size_t i = 0; i < cover.size(); ++i) {
        const float a = square[i * 4 + 3] / 255.0f;
        cover[i] = inner && std::string_view(glow.source) == "SrcE" ? 1.0f - a : a;
      }
      spread_and_blur_alpha(cover, kSide, kSide, 0.0f, 12.0f);
      auto out = apply_layer_effects(square, kSide, kSide, *fx, KeepEmpty::Yes);
      ASSERT_TRUE(out) << out.error();
      ASSERT_EQ(out->size(), 1u);
      const auto& px = (*out)[0].pixels;
      int solid = 0;
      for (std::size_t i = 0; i < cover.size(); ++i) {
        const double v = std::clamp(double(cover[i]), 0.0, 1.0), p = 1.0 - v;
        const double alpha = (grad.opacities[0].opacity * (1 - p) + grad.opacities[1].opacity * p) / 100.0 *
                             std::min(1.0, 128.0 * v) * 255.0;
        ASSERT_NEAR(px[i * 4 + 3], alpha, 3.0) << "pixel " << i % kSide << "," << i / kSide << " at " << v;
        if (alpha < 16) continue;
        for (int k = 0; k < 3; ++k)
          ASSERT_NEAR(px[i * 4 + k], grad.colors[0].color[k] * (1 - p) + grad.colors[1].color[k] * p, 3.0)
              << "pixel " << i % kSide << "," << i / kSide << " channel " << k << " at " << v;
        solid += v < 0.2 && px[i * 4 + 3] == 255;
      }
      if (grad.opacities[1].opacity == 100) EXPECT_GT(solid, 0) << "an opaque gradient draws its faint end solid";

      // Out to Photoshop and back.
      const auto payload = write_psd_layer_effects(*fx);
      ASSERT_TRUE(payload);
      auto back = read_psd_effects_payload(*payload);
      ASSERT_TRUE(back && *back);
      const auto& again = inner ? (*back)->inner_glows.at(0).gradient : (*back)->outer_glow->gradient;
      ASSERT_EQ(again.size(), held.size());
      for (std::size_t k = 0; k < held.size(); ++k) {
        EXPECT_NEAR(again[k].position, held[k].position, 1.0 / 4096);
        EXPECT_EQ(again[k].color, held[k].color);
        EXPECT_NEAR(again[k].opacity, held[k].opacity, 1e-3);
      }
    }
}

// A glow's range, jitter and Precise technique, and a bevel's gloss contour, slope contour and
// texture, reshape what the live glows and bevel draw without them: each is said once, the
// effect stays, and Photoshop's own defaults written out say nothing.
TEST(PsdEffects, GlowAndBevelOptionsTheLiveEffectsLeaveOutAreSaid) {
  const auto percent = [](std::string_view key, double v) {
    return [=](Bytes& d) { write_descriptor_unit_float(d, key, "#Prc", v); };
  };
  const auto flag = [](std::string_view key, bool v) { return [=](Bytes& d) { write_descriptor_bool(d, key, v); }; };
  const auto technique = [](std::string_view v) {
    return [=](Bytes& d) { write_descriptor_enum(d, "GlwT", "BETE", v); };
  };
  const auto gloss = [](double middle) {
    return [=](Bytes& d) {
      write_descriptor_object(d, "TrnS", "ShpC", 1);
      write_descriptor_list(d, "Crv ", 3);
      for (const auto [x, y] : {std::pair{0.0, 0.0}, std::pair{128.0, middle}, std::pair{255.0, 255.0}}) {
        d.insert(d.end(), {'O', 'b', 'j', 'c'});
        write_descriptor_class(d, "CrPt", 2);
        write_descriptor_double(d, "Hrzn", x);
        write_descriptor_double(d, "Vrtc", y);
      }
    };
  };
  using Field = std::function<void(Bytes&)>;
  const std::string glow = "\"Logo\" has a glow with jitter or the Precise technique, which Quoril's glows do not hold. "
                           "It came in as a softer glow without jitter, so its fade can differ from Photoshop's.";
  const std::string bevel = "\"Logo\" has a bevel shaped by a gloss contour, a contour or a texture, which Quoril's "
                            "bevel does not hold. It came in shaded without them, so its light and shade can differ "
                            "from Photoshop's.";
  const struct {
    const char* what;
    const char* key;
    std::vector<Field> fields;
    const std::string* said;
  } cases[] = {
      {"an outer glow's range, held", "OrGl", {percent("Inpr", 30)}, nullptr},
      {"an inner glow's jitter", "IrGl", {percent("ShdN", 10)}, &glow},
      {"a precise outer glow", "OrGl", {technique("PrBL")}, &glow},
      {"a glow as Photoshop starts it", "OrGl", {percent("Inpr", 50), percent("ShdN", 0), technique("SfBL")}, nullptr},
      {"a bevel's gloss contour", "ebbl", {gloss(200)}, &bevel},
      {"a bevel's slope contour", "ebbl", {flag("useShape", true)}, &bevel},
      {"a bevel's texture", "ebbl", {flag("useTexture", true)}, &bevel},
      {"a bevel as Photoshop starts it", "ebbl", {gloss(128), flag("useShape", false), flag("useTexture", false)}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool is_bevel = std::string_view(c.key) == "ebbl";
    Bytes d;
    write_descriptor_object(d, c.key, c.key, std::uint32_t((is_bevel ? 8 : 3) + c.fields.size()));
    write_descriptor_bool(d, "enab", true);
    if (is_bevel) {
      write_descriptor_enum(d, "bvlS", "BESl", "InrB");
      write_descriptor_enum(d, "hglM", "BlnM", "Scrn");
      write_descriptor_rgb(d, "hglC", 255, 255, 255);
      write_descriptor_enum(d, "sdwM", "BlnM", "Mltp");
      write_descriptor_rgb(d, "sdwC", 0, 0, 0);
      write_descriptor_unit_float(d, "blur", "#Pxl", 3);
      write_descriptor_unit_float(d, "srgR", "#Prc", 100);
    } else {
      write_descriptor_enum(d, "Md  ", "BlnM", "Scrn");
      write_descriptor_rgb(d, "Clr ", 255, 255, 0);
    }
    for (const Field& f : c.fields) f(d);
    std::vector<std::string> notes;
    const auto fx = read_psd_layer_effects({{{'l', 'f', 'x', '2'}, payload_of(d, 1)}}, "Logo", notes);
    ASSERT_TRUE(fx) << ::testing::PrintToString(notes);
    EXPECT_EQ(fx->outer_glow.has_value() + fx->inner_glows.size() + fx->bevel.has_value(), 1u) << "the effect stays";
    if (fx->outer_glow) EXPECT_FLOAT_EQ(fx->outer_glow->range, c.fields.size() == 1 && c.said == nullptr ? 0.15f : 0.25f);
    EXPECT_EQ(std::ranges::count(notes, glow), c.said == &glow ? 1 : 0) << ::testing::PrintToString(notes);
    EXPECT_EQ(std::ranges::count(notes, bevel), c.said == &bevel ? 1 : 0) << ::testing::PrintToString(notes);
  }
}

// A glow coloured by a gradient that does not read is named as one Quoril cannot draw, and the
// rest of the set stays. A shadow set to use the global light takes the document's angle (image resource
// 1037), its own where the document keeps none or it is not so set.
TEST(PsdEffects, GradientGlowsAreNamedAndShadowsFollowTheGlobalLight) {
  const auto shadow = [](bool global) {
    Bytes s;
    write_descriptor_object(s, "DrSh", "DrSh", 6);
    write_descriptor_bool(s, "enab", true);
    write_descriptor_rgb(s, "Clr ", 0, 0, 0);
    write_descriptor_enum(s, "Md  ", "BlnM", "Mltp");
    write_descriptor_bool(s, "uglg", global);
    write_descriptor_unit_float(s, "lagl", "#Ang", 120);
    write_descriptor_unit_float(s, "Dstn", "#Pxl", 30);
    return s;
  };
  const auto gradient_glow = [](std::string_view key) {
    Bytes g;
    write_descriptor_object(g, key, key, 2);
    write_descriptor_bool(g, "enab", true);
    write_descriptor_object(g, "Grad", "Grdn", 0);
    return g;
  };
  struct Case {
    const char* what;
    bool global;
    PsdGlobalLight light;
    float angle;
  };
  const Case cases[] = {
      {"the global light", true, {-170.0f, 40.0f}, -170},
      {"no global light in the document", true, {}, 120},
      {"its own light", false, {-170.0f, 40.0f}, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes items = shadow(c.global);
    for (const char* key : {"OrGl", "IrGl"}) {
      const Bytes g = gradient_glow(key);
      items.insert(items.end(), g.begin(), g.end());
    }
    auto read = read_psd_effects_payload(payload_of(items, 3), nullptr, c.light);
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(*read);
    ASSERT_EQ((*read)->drop_shadows.size(), 1u);
    EXPECT_EQ((*read)->drop_shadows[0].angle, c.angle);
    EXPECT_FALSE((*read)->outer_glow);
    EXPECT_TRUE((*read)->inner_glows.empty());
    EXPECT_EQ((*read)->unsupported_effects, (std::vector<std::string>{"a gradient outer glow", "a gradient inner glow"}));
  }

  // The resources: whole degrees, an angle within a turn and an altitude within 0..=90.
  const auto resources = [](std::int32_t angle, std::int32_t altitude) {
    Bytes r;
    for (const auto& [id, v] : {std::pair{1037, angle}, std::pair{1049, altitude}}) {
      r.insert(r.end(), {'8', 'B', 'I', 'M'});
      put16(r, static_cast<std::uint16_t>(id));
      put16(r, 0);
      put32(r, 4);
      put32(r, static_cast<std::uint32_t>(v));
    }
    return r;
  };
  auto light = read_psd_image_resources(resources(-170, 40));
  ASSERT_TRUE(light) << light.error();
  EXPECT_EQ(light->light.angle, -170.0f);
  EXPECT_EQ(light->light.altitude, 40.0f);
  auto wild = read_psd_image_resources(resources(400, 95));
  ASSERT_TRUE(wild) << wild.error();
  EXPECT_FALSE(wild->light.angle);
  EXPECT_FALSE(wild->light.altitude);
}

// A gradient overlay's smoothness eases its mix into and out of each stop; the effect mixes
// its stops straight, so the ease comes in as stops between the controls. Our own export says
// straight, as the canvas draws it (the round trip above keeps its stops).
void put_double_at(Bytes& bytes, std::size_t at, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int k = 0; k < 8; ++k) bytes[at + std::size_t(k)] = std::uint8_t(bits >> (56 - 8 * k));
}

TEST(PsdEffects, ASmoothGradientOverlayEasesBetweenItsStops) {
  LayerEffects fx;
  fx.gradient_overlays = {{{{0, {0, 0, 0}, 1}, {1, {255, 255, 255}, 1}}, 0, false, 0, 1, 90, 1, true}};
  const auto written = write_psd_layer_effects(fx);
  ASSERT_TRUE(written);
  const std::string key("Intrdoub", 8);
  const auto at = std::search(written->begin(), written->end(), key.begin(), key.end());
  ASSERT_NE(at, written->end());
  const auto value = at + std::ptrdiff_t(key.size());
  EXPECT_TRUE(std::all_of(value, value + 8, [](std::uint8_t b) { return b == 0; })) << "written as straight";
  struct Case {
    double smoothness;
    std::size_t stops;
    int quarter;  // the grey a quarter of the way along
  };
  for (const Case c : {Case{0, 2, 64}, Case{4096, 16, 52}, Case{2048, 16, 58}}) {
    SCOPED_TRACE(c.smoothness);
    Bytes payload = *written;
    put_double_at(payload, std::size_t(value - written->begin()), c.smoothness);
    auto back = read_psd_effects_payload(payload);
    ASSERT_TRUE(back && *back) << (back ? "" : back.error());
    const auto& stops = (*back)->gradient_overlays.at(0).stops;
    ASSERT_EQ(stops.size(), c.stops);
    std::vector<ToolGradientStop> ramp;
    for (const auto& s : stops) ramp.push_back({s.position, s.color, 255, false});
    EXPECT_NEAR(build_gradient_ramp(ramp, Rgb8{}, false)[64][0], c.quarter, 1);
  }
  Bytes wild = *written;
  put_double_at(wild, std::size_t(value - written->begin()), 5000.0);
  auto refused = read_psd_effects_payload(wild);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("smoothness 5000 is outside 0..=4096"), std::string::npos) << refused.error();
}

// A smooth gradient curves through its inner stops: Photoshop's own pixels of a grey ramp
// through 24, 95 and 241 at full smoothness are 50 a quarter of the way and 172 three
// quarters, where easing each half on its own gives 60 and 168. Fill layers and gradient
// overlays ease alike.
TEST(PsdEffects, ASmoothGradientCurvesThroughItsInnerStops) {
  const std::vector<PsdGradientStop> greys{{0.0f, 0.5f, {24, 24, 24}}, {0.5f, 0.5f, {95, 95, 95}},
                                           {1.0f, 0.5f, {241, 241, 241}}};
  const std::vector<PsdGradientStop> opaque{{0.0f, 0.5f, {255, 0, 0}}, {1.0f, 0.5f, {255, 0, 0}}};
  for (const auto [t, grey] : {std::pair{0.25f, 50}, std::pair{0.75f, 172}}) {
    auto stop = sample_gradient_stop(t, greys, opaque, PsdStopMixing::Stored, 1.0f);
    ASSERT_TRUE(stop) << stop.error();
    EXPECT_NEAR(stop->color[0], grey, 1) << "fill, " << t;
  }
  LayerEffects fx;
  fx.gradient_overlays = {{{{0, {24, 24, 24}, 1}, {0.5f, {95, 95, 95}, 1}, {1, {241, 241, 241}, 1}}, 0, false, 0, 1, 90, 1, true}};
  const auto written = write_psd_layer_effects(fx);
  ASSERT_TRUE(written);
  const std::string key("Intrdoub", 8);
  const auto at = std::search(written->begin(), written->end(), key.begin(), key.end());
  ASSERT_NE(at, written->end());
  Bytes payload = *written;
  put_double_at(payload, std::size_t(at - written->begin()) + key.size(), 4096.0);
  auto back = read_psd_effects_payload(payload);
  ASSERT_TRUE(back && *back) << (back ? "" : back.error());
  std::vector<ToolGradientStop> ramp;
  for (const auto& s : (*back)->gradient_overlays.at(0).stops) ramp.push_back({s.position, s.color, 255, false});
  const auto built = build_gradient_ramp(ramp, Rgb8{}, false);
  EXPECT_NEAR(built[64][0], 50, 1) << "overlay, a quarter";
  EXPECT_NEAR(built[191][0], 172, 1) << "overlay, three quarters";
}

// Export: a layer whose effects Photoshop can hold carries them as its effects block, and the
// layers drawn from them stay out; other stacks keep their drawn layers.
TEST(PsdEffects, ExportCarriesHoldableEffectsInsteadOfTheirDrawnLayers) {
  DocumentLayers doc;
  doc.layers.resize(4);
  for (std::size_t i = 0; i < doc.layers.size(); ++i) doc.layers[i].id = 10 + i;
  LayerEffects shadowed;
  shadowed.drop_shadows = full_stack().drop_shadows;
  shadowed.outputs = {10};
  doc.layers[1].live_effects = std::make_shared<const LayerEffects>(shadowed);
  LayerEffects twice = shadowed;
  twice.drop_shadows.push_back(twice.drop_shadows[0]);
  twice.outputs = {12};
  doc.layers[3].live_effects = std::make_shared<const LayerEffects>(twice);
  // A styled layer whose drawn layer is gone keeps no effects block.
  LayerEffects orphan = shadowed;
  orphan.outputs = {99};
  doc.layers[2].live_effects = std::make_shared<const LayerEffects>(orphan);
  const PsdEffectsPlan plan = plan_psd_effects(doc);
  ASSERT_EQ(plan.blocks.size(), 1u);
  ASSERT_TRUE(plan.blocks.contains(1));
  EXPECT_EQ(plan.skipped, (std::set<std::uint64_t>{10}));

  ExportLayerPixels layer;
  layer.name = "Shadowed";
  layer.rgba = {9, 9, 9, 255};
  layer.effects_block = plan.blocks.at(1);
  const std::vector<ExportLayerPixels> layers{layer};
  auto file = build_psd_document(ExportImage{Bytes(4 * 4, 255), 2, 2}, 72.0f, layers);
  ASSERT_TRUE(file) << file.error();
  auto back = read_psd_document(*file);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->tree.layers.size(), 2u) << "the shadow drawn under its owner";
  EXPECT_EQ(back->tree.layers[1].name, "Shadowed");
  ASSERT_TRUE(back->tree.layers[1].effects);
  expect_near_stack(shadowed, *back->tree.layers[1].effects);
}

// Photoshop draws a clip base's effects that lie over it over the layers clipped to it too:
// they come in above the last clipped layer, still clipped to the base and live. A layer that
// clips to nothing lets them stay right over their owner. The other way, effects that lie
// under a layer clipped to their owner travel as their drawn layers, so the file shows the
// stack as the canvas does.
TEST(PsdEffects, AClipBasesEffectsLieOverTheLayersClippedToIt) {
  LayerEffects tint;
  tint.color_overlays = {{{200, 0, 0}, BlendMode::Normal, 1}};
  auto block = write_psd_layer_effects(tint);
  ASSERT_TRUE(block);
  const auto layer = [](const char* name, bool clipped) {
    ExportLayerPixels l;
    l.name = name;
    l.rgba = {9, 9, 9, 255};
    l.clipped = clipped;
    return l;
  };
  for (const bool clipped : {true, false}) {
    SCOPED_TRACE(clipped ? "a layer clipped to the base" : "a layer over it");
    std::vector<ExportLayerPixels> layers{layer("Base", false), layer("Above", clipped), layer("Top", false)};
    layers[0].effects_block = *block;
    auto file = build_psd_document(ExportImage{Bytes(4, 255), 1, 1}, 72.0f, layers);
    ASSERT_TRUE(file) << file.error();
    auto back = read_psd_document(*file);
    ASSERT_TRUE(back) << back.error();
    std::vector<std::string> names;
    for (const auto& l : back->tree.layers) names.push_back(l.name);
    const std::size_t overlay = clipped ? 2 : 1;
    EXPECT_EQ(names, clipped ? (std::vector<std::string>{"Base", "Above", "Base's Color Fill", "Top"})
                             : (std::vector<std::string>{"Base", "Base's Color Fill", "Above", "Top"}));
    ASSERT_EQ(back->tree.layers.size(), 4u);
    EXPECT_TRUE(back->tree.layers[overlay].clipped);
    ASSERT_TRUE(back->tree.layers[0].effects);
    EXPECT_EQ(back->tree.layers[0].effect_layers, (std::vector<std::size_t>{overlay}));
  }

  DocumentLayers doc;
  doc.layers.resize(3);
  for (std::size_t i = 0; i < doc.layers.size(); ++i) doc.layers[i].id = 10 + i, doc.layers[i].clipped = i > 0;
  LayerEffects live = tint;
  live.outputs = {11};
  doc.layers[0].live_effects = std::make_shared<const LayerEffects>(live);
  EXPECT_TRUE(plan_psd_effects(doc).blocks.empty()) << "the overlay lies under a clipped layer";
  live.outputs = {12};
  doc.layers[0].live_effects = std::make_shared<const LayerEffects>(live);
  EXPECT_TRUE(plan_psd_effects(doc).blocks.contains(0)) << "the overlay lies over the clipped layer";
  doc.layers[1].clipped = false;
  live.outputs = {11};
  doc.layers[0].live_effects = std::make_shared<const LayerEffects>(live);
  doc.layers[2].clipped = false;
  EXPECT_TRUE(plan_psd_effects(doc).blocks.contains(0)) << "nothing is clipped to the base";
}

}  // namespace
}  // namespace quoril

namespace quoril::effect_colours {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The RGBC object of a one-colour stack swapped for another model's object of `items`.
Bytes with_colour(const Bytes& payload, std::string_view cls, const std::vector<std::pair<std::string, double>>& items) {
  const std::string_view rgbc = "RGBC";
  const auto at = std::search(payload.begin(), payload.end(), rgbc.begin(), rgbc.end());
  Bytes out(payload.begin(), at);
  out.insert(out.end(), cls.begin(), cls.end());
  put32(out, static_cast<std::uint32_t>(items.size()));
  for (const auto& [key, value] : items) write_descriptor_double(out, key, value);
  // The descriptor's own bytes, then the zeros that bring the stack to a 4-byte boundary.
  const auto stack = read_versioned_descriptor(std::span<const std::uint8_t>(payload).subspan(4));
  EXPECT_TRUE(stack) << stack.error();
  const auto end = payload.begin() + std::ptrdiff_t(stack ? 8 + stack->consumed : payload.size());
  out.insert(out.end(), at + 4 + 4 + 3 * 20, end);
  while (out.size() % 4) out.push_back(0);
  return out;
}

// Grey and CMYK documents keep their effects' colours in their own models, 32-bit ones as
// linear floats: each comes to RGB as the fills' colours do.
TEST(PsdEffectColours, EffectColoursOfEveryModelRead) {
  LayerEffects fx;
  fx.color_overlays = {{{10, 20, 30}, BlendMode::Normal, 1}};
  const auto written = write_psd_layer_effects(fx);
  ASSERT_TRUE(written);
  struct Case {
    const char* cls;
    std::vector<std::pair<std::string, double>> items;
    Rgb8 seen;
  };
  const Case cases[] = {
      {"Grsc", {{"Gry ", 25}}, {191, 191, 191}},
      {"CMYC", {{"Cyn ", 0}, {"Mgnt", 50}, {"Ylw ", 100}, {"Blck", 20}}, {204, 102, 0}},
      {"RGBC", {{"redFloat", 1.0}, {"greenFloat", 0.0}, {"blueFloat", 0.05087}}, {255, 0, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    auto read = read_psd_effects_payload(with_colour(*written, c.cls, c.items));
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(*read);
    ASSERT_EQ((*read)->color_overlays.size(), 1u);
    EXPECT_EQ((*read)->color_overlays[0].color, c.seen);
  }
}

}  // namespace
}  // namespace quoril::effect_colours
