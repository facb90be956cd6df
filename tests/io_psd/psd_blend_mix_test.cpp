// How layers of a hand-made PSD mix once opened: the blend modes as Photoshop's own composite
// has them, with the document composited as the program exports it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string>

#include "io/raster/document_export.h"
#include "io/raster/layered_import.h"
#include "io/raster/psd_import.h"
#include "tiles/tile_store.h"
#include "io_psd/hand_psd.h"

namespace quoril::blend_mix {
namespace {

using namespace hand_psd;

// A 2 x 2 layer of one colour, opaque unless given an alpha.
HandLayer solid(std::string name, std::array<std::uint8_t, 3> rgb, std::string key = "norm", std::uint8_t alpha = 255) {
  HandLayer l;
  l.bottom = l.right = 2;
  for (std::int16_t id : {0, 1, 2}) l.channels.push_back({id, raw_channel(Bytes(4, rgb[std::size_t(id)]))});
  l.channels.push_back({-1, raw_channel(Bytes(4, alpha))});
  l.name = std::move(name);
  l.key = std::move(key);
  return l;
}

double decode_srgb(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double encode_srgb(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

// The same layer in a 16-bit file (each byte widened) or a 32-bit one (its channels the linear
// values of the colour's bytes).
HandLayer deep(HandLayer l, std::uint16_t depth) {
  for (auto& [id, data] : l.channels) {
    Bytes samples;
    for (std::size_t i = 2; i < data.size(); ++i) {
      const double v = id < 0 ? data[i] / 255.0 : decode_srgb(data[i] / 255.0);
      if (depth == 16) put16(samples, data[i] * 257u);
      else put32(samples, std::bit_cast<std::uint32_t>(float(v)));
    }
    data = raw_channel(samples);
  }
  return l;
}

struct Opened {
  std::vector<std::uint8_t> rgba;
  std::vector<std::string> notes;
  std::vector<BlendMode> modes;  // the layers', bottom first
  ColorMixing mixing = ColorMixing::LinearLight;
};

// `stored` mixes the layers on their stored values, as a file Photoshop wrote is opened;
// `depth` 16 or 32 writes the layers' channels in that many bits.
Opened open_and_composite(const std::vector<HandLayer>& layers, bool stored = false, std::uint16_t depth = 8) {
  std::vector<HandLayer> written = layers;
  if (depth != 8) std::ranges::transform(written, written.begin(), [&](const HandLayer& l) { return deep(l, depth); });
  auto import = read_psd_bytes(file_of(header(2, 2, 3, depth, 3), section_of(layer_info(written)), {}));
  EXPECT_TRUE(import) << import.error();
  if (!import) return {};
  if (stored) import->color_mixing = ColorMixing::StoredValues;
  Opened out{{}, import->notes, {}, import->color_mixing};
  auto doc = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*import), "mix.psd");
  EXPECT_TRUE(doc) << doc.error();
  if (!doc) return out;
  for (const Layer& l : doc->layers_state.layers) out.modes.push_back(l.blend_mode);
  auto merged = composite_document_rgba(doc->layers_state, 2, 2, 0);
  EXPECT_TRUE(merged) << merged.error();
  if (merged) out.rgba.assign(merged->begin(), merged->begin() + 4);
  return out;
}

// Hard Mix thresholds Vivid Light: where the backdrop's channel is full or empty it stays so,
// whatever the layer holds; elsewhere the channel is full where the two add up to full.
TEST(PsdBlendMix, HardMixKeepsFullAndEmptyBackdropChannels) {
  struct Case {
    std::array<std::uint8_t, 3> below, layer;
    std::vector<std::uint8_t> want;
  };
  const Case cases[] = {
      {{0, 0, 255}, {0, 255, 0}, {0, 0, 255, 255}},
      {{255, 0, 0}, {255, 255, 255}, {255, 0, 0, 255}},
      {{128, 100, 200}, {127, 100, 0}, {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.layer) + " over " + ::testing::PrintToString(c.below));
    const Opened got = open_and_composite({solid("Below", c.below), solid("Mixed", c.layer, "hMix")});
    EXPECT_EQ(got.rgba, c.want);
    EXPECT_FALSE(std::ranges::any_of(got.notes, [](const std::string& n) { return n.contains("Hard Mix"); }));
  }
}

// Vivid Light at a source channel's ends is Color Burn and Color Dodge there: an empty source
// burns the channel to empty and a full one dodges it to full, except over a full and an empty
// backdrop, which Burn and Dodge keep as they are (so GIMP and Krita open these files too).
TEST(PsdBlendMix, VividLightBurnsAndDodgesAtTheSourcesEnds) {
  struct Case {
    std::array<std::uint8_t, 3> below, layer;
    std::vector<std::uint8_t> want;
  };
  const Case cases[] = {
      {{255, 0, 128}, {0, 255, 0}, {255, 0, 0, 255}},
      {{0, 255, 128}, {255, 0, 255}, {0, 255, 255, 255}},
      {{255, 0, 0}, {128, 128, 255}, {255, 0, 0, 255}},
      {{100, 200, 128}, {0, 255, 255}, {0, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.layer) + " over " + ::testing::PrintToString(c.below));
    for (const bool stored : {false, true}) {
      const Opened got = open_and_composite({solid("Below", c.below), solid("Mixed", c.layer, "vLit")}, stored);
      EXPECT_EQ(got.rgba, c.want) << (stored ? "on stored values" : "in linear light");
    }
  }
}

// Soft Light opens as Photoshop draws it: the square root of the backdrop over its whole
// range above half of the source (the compositing standard's Soft Light takes a cubic below a
// quarter, up to 15 levels darker there), and the multiply-screen curve below half. Checked on
// a table of pairs against the rule, for layers in either mixing and for an adjustment layer.
TEST(PsdBlendMix, SoftLightOpensAsPhotoshopsOwnMode) {
  const auto rule = [](int backdrop, int source) {
    const double d = backdrop / 255.0, s = source / 255.0;
    const double v = s <= 0.5 ? d - (1 - 2 * s) * d * (1 - d) : d + (2 * s - 1) * (std::sqrt(d) - d);
    return int(std::lround(v * 255));
  };
  struct Pair {
    std::array<std::uint8_t, 3> below, layer;
  };
  const Pair pairs[] = {
      {{2, 10, 120}, {228, 255, 230}}, {{0, 63, 64}, {255, 200, 129}}, {{30, 40, 200}, {60, 200, 100}},
      {{16, 48, 255}, {128, 127, 0}},  {{255, 1, 90}, {140, 250, 255}}, {{5, 25, 45}, {190, 170, 150}},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(::testing::PrintToString(p.layer) + " over " + ::testing::PrintToString(p.below));
    for (const bool stored : {false, true}) {
      const Opened got = open_and_composite({solid("Below", p.below), solid("Mixed", p.layer, "sLit")}, stored);
      ASSERT_EQ(got.rgba.size(), 4u);
      ASSERT_EQ(got.modes.size(), 2u);
      EXPECT_EQ(got.modes[1], BlendMode::SoftLightPhotoshop);
      for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(got.rgba[k], rule(p.below[k], p.layer[k]), 1)
            << "channel " << k << (stored ? " on stored values" : " in linear light");
    }
  }
  // An Invert in Soft Light lays the inverted backdrop over the backdrop.
  HandLayer invert;
  for (std::int16_t id : {-1, 0, 1, 2}) invert.channels.push_back({id, raw_channel({})});
  invert.name = "Invert";
  invert.key = "sLit";
  invert.blocks = section_block("nvrt", {});
  for (const bool stored : {false, true}) {
    const std::array<std::uint8_t, 3> below{2, 10, 120};
    const Opened got = open_and_composite({solid("Below", below), invert}, stored);
    ASSERT_EQ(got.rgba.size(), 4u);
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(got.rgba[k], rule(below[k], 255 - below[k]), 1) << "adjusted channel " << k;
  }
}

using Rgb = std::array<double, 3>;

// A mode's layer, at full and at half opacity, over an opaque and a translucent backdrop, dark
// and light, against the format's compositing rule: the source's colour becomes
// (1 - ab) Cs + ab B(Cb, Cs), laid over the backdrop with the source's alpha. An 8-bit file
// (opened as Photoshop's, on its stored values) follows it on the encoded values; a 32-bit one
// is linear light throughout, the mode's function included.
void expect_mode_follows_rule(const std::string& key, const std::function<Rgb(Rgb, Rgb)>& blend) {
  const std::array<std::uint8_t, 3> layer{60, 150, 230};
  for (const std::uint16_t depth : {std::uint16_t(8), std::uint16_t(32)})
    for (const std::array<std::uint8_t, 3> below : {std::array<std::uint8_t, 3>{200, 90, 30}, {25, 8, 60}, {235, 200, 250}}) {
      const bool linear = depth == 32;
      const auto value = [&](std::uint8_t v) { return linear ? decode_srgb(v / 255.0) : v / 255.0; };
      const Rgb cb{value(below[0]), value(below[1]), value(below[2])};
      const Rgb cs{value(layer[0]), value(layer[1]), value(layer[2])};
      const Rgb b = blend(cb, cs);
      for (const std::uint8_t below_alpha : {std::uint8_t(255), std::uint8_t(128)})
        for (const std::uint8_t opacity : {std::uint8_t(255), std::uint8_t(128)}) {
          SCOPED_TRACE(key + " at opacity " + std::to_string(opacity) + " over alpha " + std::to_string(below_alpha) +
                       " in " + std::to_string(depth) + " bits over " + ::testing::PrintToString(below));
          HandLayer top = solid("Mixed", layer, key);
          top.opacity = opacity;
          const Opened got = open_and_composite({solid("Below", below, "norm", below_alpha), top}, !linear, depth);
          ASSERT_EQ(got.rgba.size(), 4u);
          const double ab = below_alpha / 255.0, as = opacity / 255.0, a = as + ab - as * ab;
          EXPECT_NEAR(got.rgba[3], a * 255.0, 1.0);
          for (std::size_t c = 0; c < 3; ++c) {
            const double mixed = (1.0 - ab) * cs[c] + ab * b[c];
            const double straight = (as * mixed + (1.0 - as) * ab * cb[c]) / a;
            EXPECT_NEAR(got.rgba[c], (linear ? encode_srgb(straight) : straight) * 255.0, 2.0) << "channel " << c;
          }
        }
    }
}

// The separable modes, B applied to each channel alone.
TEST(PsdBlendMix, SeparableModesFollowTheCompositingRule) {
  using F = std::function<double(double, double)>;
  const auto burn = [](double b, double s) { return b >= 1.0 ? 1.0 : s <= 0.0 ? 0.0 : 1.0 - std::min(1.0, (1.0 - b) / s); };
  const auto dodge = [](double b, double s) { return b <= 0.0 ? 0.0 : s >= 1.0 ? 1.0 : std::min(1.0, b / (1.0 - s)); };
  const auto hard = [](double b, double s) { return s <= 0.5 ? 2.0 * s * b : 1.0 - 2.0 * (1.0 - s) * (1.0 - b); };
  const std::pair<const char*, F> modes[] = {
      {"mul ", [](double b, double s) { return b * s; }},
      {"scrn", [](double b, double s) { return b + s - b * s; }},
      {"over", [&](double b, double s) { return hard(s, b); }},
      {"dark", [](double b, double s) { return std::min(b, s); }},
      {"lite", [](double b, double s) { return std::max(b, s); }},
      {"div ", dodge},
      {"idiv", burn},
      {"lddg", [](double b, double s) { return std::min(1.0, b + s); }},
      {"lbrn", [](double b, double s) { return std::max(0.0, b + s - 1.0); }},
      {"hLit", hard},
      {"diff", [](double b, double s) { return std::abs(b - s); }},
      {"smud", [](double b, double s) { return b + s - 2.0 * b * s; }},
      {"fsub", [](double b, double s) { return std::max(0.0, b - s); }},
      {"vLit", [&](double b, double s) { return s <= 0.5 ? burn(b, 2.0 * s) : dodge(b, 2.0 * (s - 0.5)); }},
      {"lLit", [](double b, double s) { return std::clamp(b + 2.0 * s - 1.0, 0.0, 1.0); }},
      {"pLit", [](double b, double s) { return s <= 0.5 ? std::min(b, 2.0 * s) : std::max(b, 2.0 * s - 1.0); }},
  };
  for (const auto& [key, f] : modes)
    expect_mode_follows_rule(key, [&f](Rgb b, Rgb s) { return Rgb{f(b[0], s[0]), f(b[1], s[1]), f(b[2], s[2])}; });
}

// The four non-separable modes, on the lightness 0.3 R + 0.59 G + 0.11 B and the saturation
// max - min, the colour clipped into range about its lightness.
TEST(PsdBlendMix, NonSeparableModesFollowTheCompositingRule) {
  const auto lum = [](Rgb c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; };
  const auto set_lum = [&](Rgb c, double l) {
    const double d = l - lum(c);
    for (double& v : c) v += d;
    const double m = lum(c), n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (double& v : c) {
      if (n < 0.0) v = m + (v - m) * m / (m - n);
      if (x > 1.0) v = m + (v - m) * (1.0 - m) / (x - m);
    }
    return c;
  };
  const auto sat = [](Rgb c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); };
  const auto set_sat = [](Rgb c, double s) {
    const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (double& v : c) v = x > n ? (v - n) * s / (x - n) : 0.0;
    return c;
  };
  expect_mode_follows_rule("hue ", [&](Rgb b, Rgb s) { return set_lum(set_sat(s, sat(b)), lum(b)); });
  expect_mode_follows_rule("sat ", [&](Rgb b, Rgb s) { return set_lum(set_sat(b, sat(s)), lum(b)); });
  expect_mode_follows_rule("colr", [&](Rgb b, Rgb s) { return set_lum(s, lum(b)); });
  expect_mode_follows_rule("lum ", [&](Rgb b, Rgb s) { return set_lum(b, lum(s)); });
}

// One layer laid over a backdrop by the compositing rule, on straight encoded colour.
struct Mixed {
  Rgb c;
  double a;
};
Mixed lay_over(Mixed below, Rgb cs, double as, const std::function<double(double, double)>& blend) {
  const double a = as + below.a - as * below.a;
  Mixed out{{}, a};
  for (std::size_t k = 0; k < 3; ++k) {
    const double mixed = (1.0 - below.a) * cs[k] + below.a * blend(below.c[k], cs[k]);
    out.c[k] = a > 0.0 ? (as * mixed + (1.0 - as) * below.a * below.c[k]) / a : 0.0;
  }
  return out;
}

// A translucent layer and a Multiply layer at half opacity in a group at half opacity over an
// opaque layer: a Normal group mixes its layers on nothing and is laid over what is below as
// one; a Pass Through group mixes them into what is below and fades that result by its opacity.
TEST(PsdBlendMix, GroupsMixTheirLayersAsTheirModeSays) {
  const auto normal = [](double, double s) { return s; };
  const auto multiply = [](double b, double s) { return b * s; };
  const Rgb below{200 / 255.0, 90 / 255.0, 30 / 255.0}, inner{60 / 255.0, 150 / 255.0, 230 / 255.0},
      top{120 / 255.0, 40 / 255.0, 200 / 255.0};
  for (const char* key : {"norm", "pass"}) {
    SCOPED_TRACE(key);
    HandLayer end;
    end.name = "</Layer group>";
    end.blocks = divider(3);
    HandLayer mixed = solid("Multiplied", {120, 40, 200}, "mul ");
    mixed.opacity = 128;
    HandLayer folder;
    folder.name = "Group";
    folder.key = key;
    folder.opacity = 128;
    folder.blocks = divider(1, key);
    const Opened got = open_and_composite(
        {solid("Below", {200, 90, 30}), end, solid("Inner", {60, 150, 230}, "norm", 128), mixed, folder}, true);
    ASSERT_EQ(got.rgba.size(), 4u);
    Rgb want{};
    if (std::string(key) == "norm") {
      const Mixed group = lay_over(lay_over({{}, 0.0}, inner, 128 / 255.0, normal), top, 128 / 255.0, multiply);
      want = lay_over({below, 1.0}, group.c, group.a * 128 / 255.0, normal).c;
    } else {
      const Mixed through = lay_over(lay_over({below, 1.0}, inner, 128 / 255.0, normal), top, 128 / 255.0, multiply);
      for (std::size_t c = 0; c < 3; ++c) want[c] = below[c] + (through.c[c] - below[c]) * 128 / 255.0;
    }
    EXPECT_EQ(got.rgba[3], 255);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(got.rgba[c], want[c] * 255.0, 2.0) << "channel " << c;
  }
}

// A 32-bit file opens with its modes on linear values, and every place a mode mixes in the
// stack takes them so: a clipped layer, a deep knockout (cut down to the Background), an
// adjustment layer, a group in a mode and a mode inside a Pass Through group. Each case is
// Difference, whose result on linear values lies far from the encoded one (here up to 60
// levels), against the rule |Cb - Cs| on the linear values. 8- and 16-bit files keep theirs.
TEST(PsdBlendMix, ThirtyTwoBitFilesBlendEveryModeOnLinearValues) {
  const std::array<std::uint8_t, 3> back{200, 90, 30}, mid{25, 8, 60}, layer{60, 150, 230};
  const auto lin = [](std::array<std::uint8_t, 3> c) {
    return Rgb{decode_srgb(c[0] / 255.0), decode_srgb(c[1] / 255.0), decode_srgb(c[2] / 255.0)};
  };
  const auto difference = [](Rgb b, Rgb s) { return Rgb{std::abs(b[0] - s[0]), std::abs(b[1] - s[1]), std::abs(b[2] - s[2])}; };
  HandLayer end;
  end.name = "</Layer group>";
  end.blocks = divider(3);
  const auto folder = [](const char* key) {
    HandLayer f;
    f.name = "Group";
    f.key = key;
    f.blocks = divider(1, key);
    return f;
  };
  HandLayer clipped = solid("Clipped", layer, "diff");
  clipped.clipping = 1;
  HandLayer punch = solid("Punch", layer, "diff");
  punch.blocks = section_block("knko", {2, 0, 0, 0});
  HandLayer background = solid("Back", back);
  background.channels.pop_back();  // no transparency: the Background
  HandLayer invert;
  for (std::int16_t id : {-1, 0, 1, 2}) invert.channels.push_back({id, raw_channel({})});
  invert.name = "Invert";
  invert.key = "diff";
  invert.blocks = section_block("nvrt", {});
  const Rgb b = lin(back);
  // The Invert adjustment itself inverts the encoded colour, as in every document.
  const Rgb inverted{decode_srgb(1 - back[0] / 255.0), decode_srgb(1 - back[1] / 255.0), decode_srgb(1 - back[2] / 255.0)};
  struct Case {
    const char* name;
    std::vector<HandLayer> layers;
    Rgb want;
  };
  const Case cases[] = {
      {"a clipped layer", {solid("Back", back), solid("Base", mid), clipped}, difference(lin(mid), lin(layer))},
      {"a deep knockout", {background, solid("Mid", mid), punch}, difference(b, lin(layer))},
      {"an adjustment layer", {solid("Back", back), invert}, difference(b, inverted)},
      {"a group in Difference", {solid("Back", back), end, solid("Inner", layer), folder("diff")}, difference(b, lin(layer))},
      {"a Pass Through group", {solid("Back", back), end, solid("Inner", layer, "diff"), folder("pass")},
       difference(b, lin(layer))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Opened got = open_and_composite(c.layers, false, 32);
    EXPECT_EQ(got.mixing, ColorMixing::LinearModes);
    ASSERT_EQ(got.rgba.size(), 4u);
    EXPECT_EQ(got.rgba[3], 255);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got.rgba[k], encode_srgb(c.want[k]) * 255.0, 2.0) << "channel " << k;
  }
  for (const std::uint16_t depth : {std::uint16_t(8), std::uint16_t(16)})
    EXPECT_EQ(open_and_composite({solid("Back", back)}, false, depth).mixing, ColorMixing::LinearLight) << depth;
}

// An Exposure layer counts its stops as the document mixes: one mixed on its stored values, as
// a file Photoshop wrote is opened, takes them to light by a plain 2.2 power (out =
// ((x^2.2 2^stops + offset)^(1/gamma))^(1/2.2)); one mixed in linear light through the sRGB curve.
TEST(PsdBlendMix, ExposureCountsItsStopsAsTheDocumentMixes) {
  struct Setting {
    float stops, offset, gamma;
  };
  const Setting settings[] = {{-3.5f, 0, 1}, {1, 0, 1}, {0, 0.05f, 1}, {0, 0, 1.8f}, {-1, 0.02f, 0.8f}};
  const auto srgb_decode = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const auto srgb_encode = [](double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; };
  for (const bool stored : {true, false})
    for (const Setting& e : settings)
      for (const std::uint8_t grey : {12, 60, 128, 230}) {
        SCOPED_TRACE(::testing::Message() << (stored ? "stored values" : "linear light") << ", " << e.stops
                                          << " stops, offset " << e.offset << ", gamma " << e.gamma << ", grey "
                                          << int(grey));
        HandLayer exposure;
        for (std::int16_t id : {-1, 0, 1, 2}) exposure.channels.push_back({id, raw_channel({})});
        exposure.name = "Exposure";
        Bytes payload;
        put16(payload, 1);
        for (const float v : {e.stops, e.offset, e.gamma}) put32(payload, std::bit_cast<std::uint32_t>(v));
        payload.insert(payload.end(), {0, 0});
        exposure.blocks = section_block("expA", payload);
        const Opened got = open_and_composite({solid("Grey", {grey, grey, grey}), exposure}, stored);
        ASSERT_EQ(got.rgba.size(), 4u);
        const double x = grey / 255.0;
        const double light = (stored ? std::pow(x, 2.2) : srgb_decode(x)) * std::exp2(e.stops) + e.offset;
        const double v = std::clamp(std::pow(std::max(light, 0.0), 1.0 / e.gamma), 0.0, 1.0);
        const double want = 255 * (stored ? std::pow(v, 1 / 2.2) : srgb_encode(v));
        EXPECT_NEAR(got.rgba[0], want, 1.0);
        EXPECT_FALSE(std::ranges::any_of(got.notes, [](const std::string& n) { return n.contains("Exposure"); }));
      }
}

}  // namespace
}  // namespace quoril::blend_mix
