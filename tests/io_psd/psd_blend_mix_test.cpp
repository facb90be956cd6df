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
#include "common/process_values.h"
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
  std::vector<std::uint8_t> rgba;  // the first pixel
  std::vector<std::uint8_t> all;   // every pixel
  std::vector<std::string> notes;
  std::vector<BlendMode> modes;  // the layers', bottom first
  ColorMixing mixing = ColorMixing::LinearLight;
};

// `stored` mixes the layers on their stored values, as a file Photoshop wrote is opened;
// `depth` 16 or 32 writes the layers' channels in that many bits; the document is 2 x 2 unless
// given a width and height.
Opened open_and_composite(const std::vector<HandLayer>& layers, bool stored = false, std::uint16_t depth = 8,
                          std::uint32_t width = 2, std::uint32_t height = 2) {
  std::vector<HandLayer> written = layers;
  if (depth != 8) std::ranges::transform(written, written.begin(), [&](const HandLayer& l) { return deep(l, depth); });
  auto import = read_psd_bytes(file_of(header(width, height, 3, depth, 3), section_of(layer_info(written)), {}));
  EXPECT_TRUE(import) << import.error();
  if (!import) return {};
  if (stored) import->color_mixing = ColorMixing::StoredValues;
  Opened out{{}, {}, import->notes, {}, import->color_mixing};
  auto doc = build_layered_document(make_tile_store(nullptr, kMinCachePages), std::move(*import), "mix.psd");
  EXPECT_TRUE(doc) << doc.error();
  if (!doc) return out;
  for (const Layer& l : doc->layers_state.layers) out.modes.push_back(l.blend_mode);
  auto merged = composite_document_rgba(doc->layers_state, width, height, 0);
  EXPECT_TRUE(merged) << merged.error();
  if (!merged) return out;
  out.rgba.assign(merged->begin(), merged->begin() + 4);
  out.all = std::move(*merged);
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

// The modes' functions B(Cb, Cs) as the format defines them, on straight values in 0..1: each
// separable one channel by channel, the others on the lightness 0.3 R + 0.59 G + 0.11 B and the
// saturation max - min, the colour clipped into range about its lightness.
double burn(double b, double s) { return b >= 1.0 ? 1.0 : s <= 0.0 ? 0.0 : 1.0 - std::min(1.0, (1.0 - b) / s); }
double dodge(double b, double s) { return b <= 0.0 ? 0.0 : s >= 1.0 ? 1.0 : std::min(1.0, b / (1.0 - s)); }
double hard_light(double b, double s) { return s <= 0.5 ? 2.0 * s * b : 1.0 - 2.0 * (1.0 - s) * (1.0 - b); }
double lum(Rgb c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
Rgb set_lum(Rgb c, double l) {
  const double d = l - lum(c);
  for (double& v : c) v += d;
  const double m = lum(c), n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  for (double& v : c) {
    if (n < 0.0) v = m + (v - m) * m / (m - n);
    if (x > 1.0) v = m + (v - m) * (1.0 - m) / (x - m);
  }
  return c;
}
double sat(Rgb c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }
Rgb set_sat(Rgb c, double s) {
  const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  for (double& v : c) v = x > n ? (v - n) * s / (x - n) : 0.0;
  return c;
}

struct ModeRule {
  const char* key;
  std::function<double(double, double)> channel;  // a separable mode's
  std::function<Rgb(Rgb, Rgb)> colour;              // the others'
};
const std::vector<ModeRule>& mode_rules() {
  using F = std::function<double(double, double)>;
  const auto separable = [](const char* key, F f) { return ModeRule{key, std::move(f), {}}; };
  const auto whole = [](const char* key, std::function<Rgb(Rgb, Rgb)> f) { return ModeRule{key, {}, std::move(f)}; };
  static const std::vector<ModeRule> rules{
      separable("mul ", [](double b, double s) { return b * s; }),
      separable("scrn", [](double b, double s) { return b + s - b * s; }),
      separable("over", [](double b, double s) { return hard_light(s, b); }),
      separable("dark", [](double b, double s) { return std::min(b, s); }),
      separable("lite", [](double b, double s) { return std::max(b, s); }),
      separable("div ", dodge),
      separable("idiv", burn),
      separable("lddg", [](double b, double s) { return std::min(1.0, b + s); }),
      separable("lbrn", [](double b, double s) { return std::max(0.0, b + s - 1.0); }),
      separable("hLit", hard_light),
      separable("sLit", [](double b, double s) { return s <= 0.5 ? b - (1 - 2 * s) * b * (1 - b) : b + (2 * s - 1) * (std::sqrt(b) - b); }),
      separable("diff", [](double b, double s) { return std::abs(b - s); }),
      separable("smud", [](double b, double s) { return b + s - 2.0 * b * s; }),
      separable("fsub", [](double b, double s) { return std::max(0.0, b - s); }),
      separable("fdiv", [](double b, double s) { return b <= 0.0 ? 0.0 : s <= 0.0 ? 1.0 : std::min(1.0, b / s); }),
      separable("vLit", [](double b, double s) { return s <= 0.5 ? burn(b, 2.0 * s) : dodge(b, 2.0 * (s - 0.5)); }),
      separable("lLit", [](double b, double s) { return std::clamp(b + 2.0 * s - 1.0, 0.0, 1.0); }),
      separable("pLit", [](double b, double s) { return s <= 0.5 ? std::min(b, 2.0 * s) : std::max(b, 2.0 * s - 1.0); }),
      // Vivid Light thresholded: a full or empty backdrop stays, elsewhere full where the two
      // 8-bit values add up to full.
      separable("hMix", [](double b, double s) { return b >= 1.0 ? 1.0 : b <= 0.0 ? 0.0 : b + s >= 1.0 - 0.5 / 255 ? 1.0 : 0.0; }),
      whole("hue ", [](Rgb b, Rgb s) { return set_lum(set_sat(s, sat(b)), lum(b)); }),
      whole("sat ", [](Rgb b, Rgb s) { return set_lum(set_sat(b, sat(s)), lum(b)); }),
      whole("colr", [](Rgb b, Rgb s) { return set_lum(s, lum(b)); }),
      whole("lum ", [](Rgb b, Rgb s) { return set_lum(b, lum(s)); }),
      whole("dkCl", [](Rgb b, Rgb s) { return lum(b) <= lum(s) ? b : s; }),
      whole("lgCl", [](Rgb b, Rgb s) { return lum(b) >= lum(s) ? b : s; }),
  };
  return rules;
}
Rgb blend_of(const ModeRule& m, Rgb b, Rgb s) {
  if (m.colour) return m.colour(b, s);
  return {m.channel(b[0], s[0]), m.channel(b[1], s[1]), m.channel(b[2], s[2])};
}
const ModeRule& rule_of(std::string_view key) {
  return *std::ranges::find_if(mode_rules(), [&](const ModeRule& m) { return m.key == key; });
}

// The separable modes, B applied to each channel alone.
TEST(PsdBlendMix, SeparableModesFollowTheCompositingRule) {
  for (const char* key : {"mul ", "scrn", "over", "dark", "lite", "div ", "idiv", "lddg", "lbrn", "hLit", "diff", "smud",
                          "fsub", "vLit", "lLit", "pLit"})
    expect_mode_follows_rule(key, [&](Rgb b, Rgb s) { return blend_of(rule_of(key), b, s); });
}

// The four non-separable modes.
TEST(PsdBlendMix, NonSeparableModesFollowTheCompositingRule) {
  for (const char* key : {"hue ", "sat ", "colr", "lum "})
    expect_mode_follows_rule(key, [&](Rgb b, Rgb s) { return blend_of(rule_of(key), b, s); });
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

// A group's end marker and its opening record (the group itself, in its blend mode), as the
// layer records list them bottom first.
HandLayer group_end() {
  HandLayer end;
  end.name = "</Layer group>";
  end.blocks = divider(3);
  return end;
}
HandLayer folder(const char* key) {
  HandLayer f;
  f.name = "Group";
  f.key = key;
  f.blocks = divider(1, key);
  return f;
}

// Straight 8-bit values whose stored byte at alpha `a8` is that of `v` (premultiplied in linear
// light, as the tiles keep them): what no reading of the stored layer can tell apart.
std::vector<int> stored_alike(int v, int a8) {
  if (a8 == 255) return {v};
  const auto& stored = linear_light_scale_table();
  std::vector<int> out;
  for (int u = 0; u < 256; ++u)
    if (stored[std::size_t(u) * 256 + std::size_t(a8)] == stored[std::size_t(v) * 256 + std::size_t(a8)]) out.push_back(u);
  return out;
}

// Every mode over every kind of backdrop, on 8-bit values near both ends and in the middle:
// there the modes that divide turn a fraction of a level into tens of levels (a layer at 1 in
// Vivid Light over 254 at alpha 254 is 127, not 254). Each row's pixels pair a backdrop value
// with a layer value, and each pixel must lie where the rule puts the 8-bit values the stored
// layers hold, within two levels: over any of the values that store alike, and for a Pass
// Through group over either whole level of the composite beneath (what an 8-bit picture holds).
TEST(PsdBlendMix, EveryModeFollowsTheRuleOverEveryBackdropAtTheEnds) {
  const int values[] = {0, 1, 2, 5, 128, 250, 253, 254, 255};
  std::vector<std::pair<int, int>> pairs;
  for (const int b : values)
    for (const int s : values) pairs.emplace_back(b, s);
  const auto n = std::uint32_t(pairs.size());
  // Channel k of pixel i takes the pair i + k n / 3, so every channel meets every pair.
  const auto pair_of = [&](std::size_t i, std::size_t k) { return pairs[(i + k * n / 3) % n]; };
  const auto row = [&](std::string name, std::string key, bool backdrop, std::uint8_t alpha) {
    HandLayer l;
    l.right = std::int32_t(n);
    l.bottom = 1;
    for (std::int16_t id : {0, 1, 2}) {
      Bytes samples;
      for (std::size_t i = 0; i < n; ++i) {
        const auto [b, s] = pair_of(i, std::size_t(id));
        samples.push_back(std::uint8_t(backdrop ? b : s));
      }
      l.channels.push_back({id, raw_channel(samples)});
    }
    l.channels.push_back({-1, raw_channel(Bytes(n, alpha))});
    l.name = std::move(name);
    l.key = std::move(key);
    return l;
  };
  const auto plain = [&](std::string name, std::array<std::uint8_t, 3> rgb) {
    HandLayer l;
    l.right = std::int32_t(n);
    l.bottom = 1;
    for (std::int16_t id : {0, 1, 2}) l.channels.push_back({id, raw_channel(Bytes(n, rgb[std::size_t(id)]))});
    l.name = std::move(name);
    return l;
  };
  const HandLayer end = group_end();
  enum class Around { Nothing, Opaque, Isolated, PassThrough, Clipped };
  struct Scene {
    const char* name;
    Around around;
    std::uint8_t backdrop_alpha, layer_alpha, opacity;
  };
  const Scene scenes[] = {
      {"an opaque backdrop", Around::Nothing, 255, 255, 255},
      {"a backdrop at alpha 254", Around::Nothing, 254, 255, 255},
      {"a backdrop at alpha 128", Around::Nothing, 128, 255, 255},
      {"a backdrop at alpha 48", Around::Nothing, 48, 255, 255},
      {"a layer at alpha 128 over a backdrop at 254", Around::Nothing, 254, 128, 255},
      {"a layer at opacity 128 over an opaque backdrop", Around::Nothing, 255, 255, 128},
      {"a group over an opaque layer", Around::Opaque, 255, 255, 255},
      {"an isolated group over another layer", Around::Isolated, 200, 255, 255},
      {"a Pass Through group over another layer", Around::PassThrough, 128, 255, 255},
      {"a layer clipped to a base at alpha 200 over another", Around::Clipped, 200, 255, 255},
  };
  const Rgb back{90 / 255.0, 200 / 255.0, 250 / 255.0};
  const auto normal = [](double, double s) { return s; };
  for (const ModeRule& mode : mode_rules())
    for (const Scene& scene : scenes) {
      SCOPED_TRACE(std::string(mode.key) + " over " + scene.name);
      std::vector<HandLayer> layers;
      if (scene.around != Around::Nothing) layers.push_back(plain("Back", {90, 200, 250}));
      const bool grouped = scene.around != Around::Nothing && scene.around != Around::Clipped;
      if (grouped) layers.push_back(end);
      layers.push_back(row("Below", "norm", true, scene.backdrop_alpha));
      layers.push_back(row("Mixed", mode.key, false, scene.layer_alpha));
      layers.back().opacity = scene.opacity;
      layers.back().clipping = scene.around == Around::Clipped ? 1 : 0;
      if (grouped) layers.push_back(folder(scene.around == Around::PassThrough ? "pass" : "norm"));
      const Opened got = open_and_composite(layers, true, 8, n, 1);
      ASSERT_EQ(got.all.size(), std::size_t(n) * 4);
      const double ab = scene.backdrop_alpha / 255.0, as = scene.layer_alpha / 255.0 * scene.opacity / 255.0;
      // The result's straight channels for backdrop and layer colours given in 0..255.
      const auto result = [&](Rgb b, Rgb s) {
        for (double& v : b) v /= 255.0;
        for (double& v : s) v /= 255.0;
        const auto blend = [&](int k) { return [&, k](double, double) { return blend_of(mode, b, s)[std::size_t(k)]; }; };
        const auto over = [&](Mixed below) {
          Mixed out{{}, 0.0};
          for (int k = 0; k < 3; ++k) {
            const Mixed one = lay_over(below, s, as, blend(k));
            out.c[std::size_t(k)] = one.c[std::size_t(k)];
            out.a = one.a;
          }
          return out;
        };
        switch (scene.around) {
          case Around::Nothing: return over({b, ab});
          case Around::Isolated: {
            const Mixed group = over({b, ab});
            return lay_over({back, 1.0}, group.c, group.a, normal);
          }
          case Around::Opaque:
          case Around::PassThrough: return over({b, 1.0});  // b is already the composite beneath
          case Around::Clipped: {
            // The clipped layer mixes with its base wherever the base lies, and nowhere else.
            Mixed based{{}, ab};
            for (std::size_t k = 0; k < 3; ++k) based.c[k] = as * blend_of(mode, b, s)[k] + (1.0 - as) * b[k];
            return lay_over({back, 1.0}, based.c, ab, normal);
          }
        }
        return Mixed{};
      };
      for (std::size_t i = 0; i < n; ++i) {
        // The backdrop colours to try: the values storing alike, or the whole levels about the
        // composite beneath a group's layer.
        std::array<std::vector<int>, 3> below, layer;
        for (std::size_t k = 0; k < 3; ++k) {
          const auto [b, s] = pair_of(i, k);
          layer[k] = stored_alike(s, scene.layer_alpha);
          if (scene.around == Around::Opaque || scene.around == Around::PassThrough) {
            for (const int u : stored_alike(b, scene.backdrop_alpha)) {
              const double under = (u / 255.0 * ab + back[k] * (1.0 - ab)) * 255.0;
              below[k].push_back(int(std::floor(under)));
              below[k].push_back(int(std::ceil(under)));
            }
          } else {
            below[k] = stored_alike(b, scene.backdrop_alpha);
          }
          if (!mode.channel) {  // the whole colour at once: the least and the most of each channel
            for (auto* set : {&below[k], &layer[k]}) *set = {std::ranges::min(*set), std::ranges::max(*set)};
          }
        }
        Rgb lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
        double alpha = 0.0;
        const auto take = [&](Rgb b, Rgb s, int k) {
          const Mixed r = result(b, s);
          alpha = r.a;
          for (int c = 0; c < 3; ++c)
            if (k < 0 || c == k) {
              lo[std::size_t(c)] = std::min(lo[std::size_t(c)], r.c[std::size_t(c)] * 255.0);
              hi[std::size_t(c)] = std::max(hi[std::size_t(c)], r.c[std::size_t(c)] * 255.0);
            }
        };
        if (mode.channel) {
          for (int k = 0; k < 3; ++k)
            for (const int b : below[std::size_t(k)])
              for (const int s : layer[std::size_t(k)]) {
                Rgb bc{0, 0, 0}, sc{0, 0, 0};
                bc[std::size_t(k)] = b;
                sc[std::size_t(k)] = s;
                take(bc, sc, k);
              }
        } else {
          for (const int b0 : below[0]) for (const int b1 : below[1]) for (const int b2 : below[2])
            for (const int s0 : layer[0]) for (const int s1 : layer[1]) for (const int s2 : layer[2])
              take({double(b0), double(b1), double(b2)}, {double(s0), double(s1), double(s2)}, -1);
        }
        const double want_alpha = scene.around == Around::Nothing ? alpha : 1.0;  // else over the opaque layer
        EXPECT_NEAR(got.all[i * 4 + 3], want_alpha * 255.0, 1.0) << "pixel " << i;
        for (std::size_t c = 0; c < 3; ++c) {
          const auto [b, s] = pair_of(i, c);
          const double v = got.all[i * 4 + c];
          EXPECT_TRUE(v >= lo[c] - 2.0 && v <= hi[c] + 2.0)
              << "channel " << c << " of " << s << " over " << b << ": " << v << " where the rule gives " << lo[c]
              << (hi[c] > lo[c] + 0.5 ? " to " + std::to_string(hi[c]) : "");
        }
      }
    }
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

// A group marked Pass Through mixes its layers into what is below and fades the result by its
// opacity and mask, nested or not; one that a layer is clipped to is blended as a whole instead,
// its clipped layers mixing on what the group holds (a Multiply clip on the group's colour, not
// on the layer beneath) only where the group has pixels, and the group's opacity fading them
// too. Each 2 x 2 pixel against the rule on 8-bit values.
TEST(PsdBlendMix, PassThroughGroupsMixAsTheRuleSaysWithClipsMasksAndOpacity) {
  const auto normal = [](double, double s) { return s; };
  const auto multiply = [](double b, double s) { return b * s; };
  const auto unit = [](std::array<std::uint8_t, 3> c) { return Rgb{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0}; };
  const std::array<std::uint8_t, 3> below{200, 90, 30}, inner{60, 150, 230}, top{120, 40, 200};
  const auto masked = [](HandLayer l, Bytes shown) {
    for (const std::int32_t v : {0, 0, 2, 2}) put32(l.mask, static_cast<std::uint32_t>(v));
    l.mask.insert(l.mask.end(), {0, 0, 0, 0});
    l.channels.push_back({-2, raw_channel(std::move(shown))});
    return l;
  };
  // The inner layer covers the first pixel alone: the group's one quadrant.
  HandLayer quadrant = solid("Inner", inner, "mul ");
  quadrant.channels.back().second = raw_channel(Bytes{255, 0, 0, 0});
  struct Case {
    const char* what;
    std::vector<HandLayer> layers;
    std::function<Rgb(std::size_t)> want;
  };
  const auto fade = [](Rgb from, Rgb to, double t) {
    for (std::size_t c = 0; c < 3; ++c) from[c] += (to[c] - from[c]) * t;
    return from;
  };
  std::vector<Case> cases;
  for (const char* clip_key : {"norm", "mul "}) {
    HandLayer group = folder("pass");
    group.opacity = 128;
    HandLayer clipped = solid("Clipped", top, clip_key);
    clipped.clipping = 1;
    const bool mul = std::string(clip_key) == "mul ";
    cases.push_back({mul ? "a Multiply layer clipped to a Pass Through group at half opacity"
                         : "a layer clipped to a Pass Through group at half opacity",
                     {solid("Below", below), group_end(), quadrant, group, clipped},
                     [=](std::size_t px) {
                       if (px != 0) return unit(below);
                       // The group holds the inner colour alone: Multiply over nothing is the colour.
                       const Mixed held = lay_over({{}, 0.0}, unit(inner), 1.0, multiply);
                       const Mixed clip = lay_over(held, unit(top), 1.0, mul ? multiply : normal);
                       return lay_over({unit(below), 1.0}, clip.c, 128 / 255.0, normal).c;
                     }});
  }
  {
    HandLayer outer = masked(folder("pass"), Bytes{255, 255, 0, 255}), inside = masked(folder("pass"), Bytes{255, 0, 255, 255});
    outer.opacity = 128;
    inside.opacity = 200;
    cases.push_back({"a Multiply layer in a Pass Through group in another, each masked and faded",
                     {solid("Below", below), group_end(), group_end(), solid("Mixed", top, "mul "), inside, outer},
                     [=](std::size_t px) {
                       if (px == 1 || px == 2) return unit(below);
                       const Rgb through = lay_over({unit(below), 1.0}, unit(top), 1.0, multiply).c;
                       return fade(unit(below), through, 200 / 255.0 * 128 / 255.0);
                     }});
  }
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    const Opened got = open_and_composite(t.layers, true);
    ASSERT_EQ(got.all.size(), 16u);
    for (std::size_t px = 0; px < 4; ++px) {
      const Rgb want = t.want(px);
      EXPECT_EQ(got.all[px * 4 + 3], 255) << "pixel " << px;
      for (std::size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(got.all[px * 4 + c], want[c] * 255.0, 2.0) << "pixel " << px << " channel " << c;
    }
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
  const HandLayer end = group_end();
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

