// Every blend mode of the compositor, GPU and CPU reference, against an independent
// implementation of the modes on straight 8-bit sRGB values: the mode function B on the
// 8-bit colours, the mix with coverage in linear light (the compositor's levels are linear).
#include "canvas/compositor.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/tile_residency.h"
#include "tiles/tile.h"
#include "document/layers.h"
#include "platform_gpu/headless_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

using namespace quoril;
using namespace quoril::testing;

namespace {

using Rgb = std::array<double, 3>;

double srgb_decode(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }
double encode(double c) {
  c = std::clamp(c, 0.0, 1.0);
  return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}
int to_byte(double v) { return int(std::floor(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5)); }

// ---------------------------------------------------------------- the modes, straight 8-bit

double lum(const Rgb& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
double sat(const Rgb& c) {
  return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}
Rgb clip_color(Rgb c) {
  const double l = lum(c), n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  for (double& v : c) {
    if (n < 0) v = l + (v - l) * l / (l - n);
  }
  for (double& v : c) {
    if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
  }
  return c;
}
Rgb set_lum(Rgb c, double l) {
  const double d = l - lum(c);
  for (double& v : c) v += d;
  return clip_color(c);
}
Rgb set_sat(Rgb c, double s) {
  const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  for (double& v : c) v = x > n ? (v - n) * s / (x - n) : 0.0;
  return c;
}

double separable(BlendMode m, double s, double d) {
  switch (m) {
    case BlendMode::Multiply: return s * d;
    case BlendMode::Screen: return 1 - (1 - s) * (1 - d);
    case BlendMode::Overlay: return d <= 0.5 ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d);
    case BlendMode::Darken: return std::min(s, d);
    case BlendMode::Lighten: return std::max(s, d);
    case BlendMode::ColorDodge:
      return d <= 0 ? 0 : s >= 0.999999 ? 1 : std::min(1.0, d / std::max(1 - s, 1e-6));
    case BlendMode::ColorBurn:
      return d >= 0.999999 ? 1 : s <= 0 ? 0 : 1 - std::min(1.0, (1 - d) / std::max(s, 1e-6));
    case BlendMode::LinearDodge: return std::min(s + d, 1.0);
    case BlendMode::LinearBurn: return std::max(s + d - 1, 0.0);
    case BlendMode::HardLight: return s <= 0.5 ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d);
    case BlendMode::SoftLight: {
      if (s <= 0.5) return d - (1 - 2 * s) * d * (1 - d);
      const double dd = d <= 0.25 ? ((16 * d - 12) * d + 4) * d : std::sqrt(d);
      return d + (2 * s - 1) * (dd - d);
    }
    case BlendMode::SoftLightPhotoshop:
      return s <= 0.5 ? d - (1 - 2 * s) * d * (1 - d) : d + (2 * s - 1) * (std::sqrt(d) - d);
    case BlendMode::Difference: return std::abs(d - s);
    case BlendMode::Exclusion: return s + d - 2 * s * d;
    case BlendMode::Subtract: return std::max(d - s, 0.0);
    case BlendMode::Divide: return std::min(d / std::max(s, 1e-6), 1.0);
    case BlendMode::VividLight:
      return s <= 0.5 ? 1 - std::min((1 - d) / std::max(2 * s, 1e-6), 1.0)
                      : std::min(d / std::max(2 * (1 - s), 1e-6), 1.0);
    case BlendMode::LinearLight: return std::clamp(2 * s + d - 1, 0.0, 1.0);
    case BlendMode::PinLight: return s <= 0.5 ? std::min(d, 2 * s) : std::max(d, 2 * s - 1);
    case BlendMode::HardMix: return d >= 0.999999 ? 1 : d <= 0 ? 0 : s + d >= 1 - 1e-9 ? 1 : 0;  // exact on 8-bit values
    case BlendMode::GrainMerge: return std::clamp(s + d - 0.5, 0.0, 1.0);
    case BlendMode::GrainExtract: return std::clamp(d - s + 0.5, 0.0, 1.0);
    case BlendMode::HardMixSoft: return std::clamp(3 * d - 2 * (1 - s), 0.0, 1.0);
    default: return s;
  }
}

Rgb mode_function(BlendMode m, const Rgb& s, const Rgb& d) {
  switch (m) {
    case BlendMode::Hue: return set_lum(set_sat(s, sat(d)), lum(d));
    case BlendMode::Saturation: return set_lum(set_sat(d, sat(s)), lum(d));
    case BlendMode::Color: return set_lum(s, lum(d));
    case BlendMode::Luminosity: return set_lum(d, lum(s));
    case BlendMode::DarkerColor: return lum(d) <= lum(s) ? d : s;
    case BlendMode::LighterColor: return lum(d) >= lum(s) ? d : s;
    default: return {separable(m, s[0], d[0]), separable(m, s[1], d[1]), separable(m, s[2], d[2])};
  }
}

double dissolve_noise(std::uint32_t x, std::uint32_t y) {
  std::uint32_t h = (x % 256) * 374761393u + (y % 256) * 668265263u;
  h ^= h >> 13;
  h *= 1274126177u;
  return double((h & 65535u) ^ (h >> 16)) / 65536.0;
}

struct Straight {
  std::array<int, 4> rgba;  // straight 8-bit, sRGB-encoded colour
};

// The composite of `src` over `dst` as premultiplied, sRGB-encoded bytes (the composite's
// own form), pixel (x, y) of the canvas.
std::array<int, 4> blend_reference(BlendMode m, const Straight& src, const Straight& dst,
                                   double opacity, std::uint32_t x, std::uint32_t y) {
  Rgb s, d, s_lin, d_lin;
  for (int c = 0; c < 3; ++c) {
    s[c] = src.rgba[c] / 255.0, d[c] = dst.rgba[c] / 255.0;
    s_lin[c] = srgb_decode(s[c]), d_lin[c] = srgb_decode(d[c]);
  }
  double as = src.rgba[3] / 255.0 * opacity;
  const double ad = dst.rgba[3] / 255.0;
  bool plain = m == BlendMode::Normal || m == BlendMode::PassThrough;
  if (m == BlendMode::Dissolve) {
    if (!(as > dissolve_noise(x, y))) as = 0;
    else as = 1;
    plain = true;
  }
  const double ao = as + (1 - as) * ad;
  std::array<int, 4> out{0, 0, 0, to_byte(ao)};
  if (ao <= 0) return out;
  const Rgb b = mode_function(m, s, d);
  for (int c = 0; c < 3; ++c) {
    const double mixed = plain ? d_lin[c] * ad * (1 - as) + s_lin[c] * as
                               : (1 - ad) * as * s_lin[c] + as * ad * srgb_decode(b[c]) +
                                     (1 - as) * ad * d_lin[c];
    out[c] = to_byte(encode(mixed));  // premultiplied: (mixed / ao) x ao
  }
  return out;
}

// ---------------------------------------------------------------- the grid

// Pixel (x, y) of the test tile pairs source state x with backdrop state y. The colours are
// the known cases (mid greys, white, red, the pinks of translucent white under red) and
// colours of channel values 0, 64, 128, 191 and 255, at alphas from opaque to a quarter. A
// state is kept only where its stored pixel (premultiplied 8-bit) still holds its straight
// 8-bit colour to 0.15 of a level, as translucent white at alpha 200 does (254.9): no 8-bit
// formula can be held to a colour the storage has already lost.
std::vector<Straight> grid_states() {
  std::vector<std::array<int, 3>> colours = {
      {255, 255, 255}, {0, 0, 0},       {128, 128, 128}, {127, 127, 127}, {188, 188, 188},
      {255, 0, 0},     {255, 229, 229}, {229, 229, 229}, {64, 64, 64},    {191, 191, 191},
      // Dark channels below a quarter, where the two soft lights part, and a light source.
      {2, 10, 120},    {228, 255, 230}};
  const int levels[] = {0, 64, 128, 191, 255};
  std::uint32_t h = 7;
  while (colours.size() < 60) {
    std::array<int, 3> c{};
    for (int& v : c) {
      h = h * 1664525u + 1013904223u;
      v = levels[(h >> 24) % 5];
    }
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  std::vector<Straight> states;
  for (int a : {255, 230, 200, 160, 128, 96, 64})
    for (const auto& c : colours) {
      bool holds = true;
      for (int k = 0; k < 3; ++k) {
        const double stored = to_byte(encode(srgb_decode(c[k] / 255.0) * a / 255.0)) / 255.0;
        const double back = a == 255 ? stored : encode(std::min(srgb_decode(stored) / (a / 255.0), 1.0));
        holds = holds && std::abs(back * 255.0 - c[k]) <= 0.15;
      }
      if (holds && states.size() < 256) states.push_back({{c[0], c[1], c[2], a}});
    }
  return states;
}

// A tile whose pixel (x, y) holds state x (by_column) or state y, stored the way tiles are:
// colour premultiplied in linear light, sRGB-encoded.
TilePixels grid_tile(const std::vector<Straight>& states, bool by_column) {
  TilePixels px(kTileBytes);
  for (std::size_t i = 0; i < kTilePixels; ++i) {
    const Straight& s = states[(by_column ? i % 256 : i / 256) % states.size()];
    const double a = s.rgba[3] / 255.0;
    for (int c = 0; c < 3; ++c) px[i * 4 + c] = std::uint8_t(to_byte(encode(srgb_decode(s.rgba[c] / 255.0) * a)));
    px[i * 4 + 3] = std::uint8_t(s.rgba[3]);
  }
  return px;
}

// The straight 8-bit colour a stored pixel stands for.
Straight straight_of(const std::uint8_t* p) {
  const double a = p[3] / 255.0;
  Straight s{{0, 0, 0, p[3]}};
  if (p[3] == 0) return s;
  for (int c = 0; c < 3; ++c) s.rgba[c] = to_byte(encode(std::min(srgb_decode(p[c] / 255.0) / a, 1.0)));
  return s;
}

std::size_t state_index(const std::vector<Straight>& states, std::array<int, 4> rgba) {
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].rgba == rgba) return i;
  ADD_FAILURE() << "state " << rgba[0] << "," << rgba[1] << "," << rgba[2] << "," << rgba[3]
                << " is not in the grid";
  return 0;
}

// Known results, opacity 1, as composite bytes.
struct Known {
  BlendMode mode;
  std::array<int, 4> source, backdrop, result;
};
const Known kKnown[] = {
    {BlendMode::Multiply, {255, 0, 0, 255}, {128, 128, 128, 255}, {128, 0, 0, 255}},
    {BlendMode::Screen, {128, 128, 128, 255}, {128, 128, 128, 255}, {192, 192, 192, 255}},
    {BlendMode::Overlay, {0, 0, 0, 255}, {188, 188, 188, 255}, {121, 121, 121, 255}},
    {BlendMode::ColorDodge, {255, 255, 255, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
    {BlendMode::ColorBurn, {0, 0, 0, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}},
    {BlendMode::HardMix, {128, 128, 128, 255}, {127, 127, 127, 255}, {255, 255, 255, 255}},
    // A full or empty backdrop channel stays as it is, as under Vivid Light.
    {BlendMode::HardMix, {255, 255, 255, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}},
    {BlendMode::HardMix, {255, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
    {BlendMode::HardMixSoft, {255, 255, 255, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
    // Below a quarter Soft Light takes the cubic where Photoshop's keeps the square root.
    {BlendMode::SoftLight, {228, 255, 230, 255}, {2, 10, 120, 255}, {7, 36, 164, 255}},
    {BlendMode::SoftLightPhotoshop, {228, 255, 230, 255}, {2, 10, 120, 255}, {18, 50, 164, 255}},
    // A soft white edge keeps its tint instead of a pure-colour fringe.
    {BlendMode::ColorBurn, {255, 0, 0, 255}, {255, 255, 255, 200}, {255, 229, 229, 255}},
    {BlendMode::VividLight, {255, 0, 0, 255}, {255, 255, 255, 200}, {255, 229, 229, 255}},
    // Vivid Light at the source's ends burns and dodges, which keep a full or an empty backdrop.
    {BlendMode::VividLight, {0, 0, 0, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}},
    {BlendMode::VividLight, {255, 255, 255, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
    {BlendMode::VividLight, {255, 0, 0, 255}, {128, 128, 128, 255}, {255, 0, 0, 255}},
};

struct Worst {
  int level = 0;
  std::size_t at = 0;
};
Worst worst_difference(const std::vector<std::uint8_t>& got, const std::vector<std::array<int, 4>>& want) {
  Worst w;
  for (std::size_t i = 0; i < want.size(); ++i)
    for (int c = 0; c < 4; ++c) {
      const int d = std::abs(int(got[i * 4 + c]) - want[i][c]);
      if (d > w.level) w = {d, i};
    }
  return w;
}

// The 256 x 256 document composited on the GPU and by the CPU reference; none when either fails.
std::optional<std::array<std::vector<std::uint8_t>, 2>> gpu_and_cpu_composites(Compositor& comp,
                                                                               const DocumentLayers& doc) {
  reset_canvas(comp, 256, 256);
  if (!composite_canvas(comp, doc, {}).has_value()) return std::nullopt;
  auto gpu = read_back_composite(comp);
  auto cpu = reference_composite({&doc, 256, 256, nullptr, nullptr, 0});
  if (!gpu || !cpu) return std::nullopt;
  return std::array{std::move(*gpu), std::move(*cpu)};
}

}  // namespace

TEST(BlendModes, EveryModeMatchesTheStraight8BitFormulasOnGpuAndCpu) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto store = make_gpu_tile_store(dev, 16);
  auto comp = create_compositor(dev, store);
  ASSERT_TRUE(comp.has_value()) << comp.error();
  const std::vector<Straight> states = grid_states();
  const TilePixels backdrop_px = grid_tile(states, false), source_px = grid_tile(states, true);

  DocumentLayers doc;
  Layer backdrop, source;
  backdrop.id = 1, source.id = 2;
  backdrop.tiles.push_back(tile_from_pixels(store, backdrop_px));
  source.tiles.push_back(tile_from_pixels(store, source_px));
  doc.layers = {backdrop, source};

  std::vector<Straight> src_of(kTilePixels), dst_of(kTilePixels);
  for (std::size_t i = 0; i < kTilePixels; ++i) {
    src_of[i] = straight_of(&source_px[i * 4]);
    dst_of[i] = straight_of(&backdrop_px[i * 4]);
  }

  for (const float opacity : {1.0f, 0.6f})
    for (std::uint8_t mode = 0; mode < kBlendModeCount; ++mode) {
      const BlendMode m = BlendMode(mode);
      doc.layers[1].blend_mode = m;
      doc.layers[1].opacity = opacity;
      ++doc.revision;
      std::vector<std::array<int, 4>> want(kTilePixels);
      for (std::size_t i = 0; i < kTilePixels; ++i)
        want[i] = blend_reference(m, src_of[i], dst_of[i], opacity, std::uint32_t(i % 256),
                                  std::uint32_t(i / 256));

      const auto both = gpu_and_cpu_composites(**comp, doc);
      ASSERT_TRUE(both);
      const auto& [gpu, cpu] = *both;
      for (const std::vector<std::uint8_t>* got : {&gpu, &cpu}) {
        const Worst w = worst_difference(*got, want);
        const Straight& s = src_of[w.at];
        const Straight& d = dst_of[w.at];
        EXPECT_LE(w.level, 1) << blend_mode_name(m) << " at opacity " << opacity << " on the "
                              << (got == &gpu ? "GPU" : "CPU") << ": source (" << s.rgba[0]
                              << "," << s.rgba[1] << "," << s.rgba[2] << "," << s.rgba[3]
                              << ") over (" << d.rgba[0] << "," << d.rgba[1] << "," << d.rgba[2]
                              << "," << d.rgba[3] << ")";
        if (opacity != 1.0f) continue;
        for (const Known& k : kKnown) {
          if (k.mode != m) continue;
          const std::size_t at = state_index(states, k.backdrop) * 256 + state_index(states, k.source);
          for (int c = 0; c < 4; ++c)
            EXPECT_NEAR((*got)[at * 4 + c], k.result[c], 1) << blend_mode_name(m) << " channel " << c;
        }
      }
    }
}

// White stored at any partial alpha reads up to almost two levels below 255 once divided by
// its alpha; the modes that test for 0 or 1 must still take it as white. Column a - 1 holds
// alpha a, 1..254: opaque red in Colour Burn and Vivid Light over translucent white, and
// translucent white in Hard Mix over opaque black lifted by one level (empty stays empty).
TEST(BlendModes, TranslucentWhiteIsWhiteAtEveryAlphaOnGpuAndCpu) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto store = make_gpu_tile_store(dev, 16);
  auto comp = create_compositor(dev, store);
  ASSERT_TRUE(comp.has_value()) << comp.error();
  TilePixels white(kTileBytes, 0), red(kTileBytes, 0), black(kTileBytes, 0);
  for (std::size_t i = 0; i < kTilePixels; ++i) {
    const int a = int(i % 256) + 1;
    if (a > 254) continue;
    const std::uint8_t stored = std::uint8_t(to_byte(encode(a / 255.0)));
    white[i * 4] = white[i * 4 + 1] = white[i * 4 + 2] = stored;
    white[i * 4 + 3] = std::uint8_t(a);
    red[i * 4] = red[i * 4 + 3] = 255;
    black[i * 4] = black[i * 4 + 1] = black[i * 4 + 2] = 1;
    black[i * 4 + 3] = 255;
  }
  struct Case {
    BlendMode mode;
    const TilePixels *source, *backdrop;
  };
  for (const Case& k : {Case{BlendMode::ColorBurn, &red, &white}, Case{BlendMode::VividLight, &red, &white},
                        Case{BlendMode::HardMix, &white, &black}}) {
    DocumentLayers doc;
    Layer backdrop, source;
    backdrop.id = 1, source.id = 2;
    backdrop.tiles.push_back(tile_from_pixels(store, *k.backdrop));
    source.tiles.push_back(tile_from_pixels(store, *k.source));
    source.blend_mode = k.mode;
    doc.layers = {backdrop, source};
    const auto both = gpu_and_cpu_composites(**comp, doc);
    ASSERT_TRUE(both);
    const auto& [gpu, cpu] = *both;
    for (const std::vector<std::uint8_t>* got : {&gpu, &cpu}) {
      int wrong = 0;
      for (int a = 1; a <= 254; ++a) {
        // Red over white at alpha a keeps white's share a; white over black shows a of white.
        const double lifted = srgb_decode(1 / 255.0) * (1 - a / 255.0);
        const int tint = to_byte(encode(a / 255.0 + (k.mode == BlendMode::HardMix ? lifted : 0.0)));
        const std::array<int, 4> want = k.mode == BlendMode::HardMix ? std::array{tint, tint, tint, 255}
                                                                     : std::array{255, tint, tint, 255};
        const std::uint8_t* p = got->data() + std::size_t(a - 1) * 4;
        bool ok = true;
        for (int c = 0; c < 4; ++c) ok = ok && std::abs(int(p[c]) - want[c]) <= 1;
        if (!ok && ++wrong <= 3)
          ADD_FAILURE() << blend_mode_name(k.mode) << " on the " << (got == &gpu ? "GPU" : "CPU") << " at alpha " << a
                        << ": (" << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << "," << int(p[3])
                        << ") where (" << want[0] << "," << want[1] << "," << want[2] << ",255) is right";
      }
      EXPECT_EQ(wrong, 0) << blend_mode_name(k.mode) << (got == &gpu ? " GPU" : " CPU");
    }
  }
}
