#include "canvas/cpu/blend_spans.h"
#include "canvas/cpu/blend_spans_linear.h"
#include "canvas/cpu/compositor_inputs.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/render_list.h"
#include "document/blend_mode.h"
#include "document/layers.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

using namespace quoril;

namespace {

// Level pixels of noise as the compositor keeps them (premultiplied, half floats): alpha
// clear, opaque or partial in turn, colour up to alpha, and an odd count so the loops' tails run.
std::vector<float> noise_level(std::uint32_t seed, std::size_t pixels) {
  std::uint32_t h = seed * 2654435761u + 7;
  const auto unit = [&] {
    h ^= h << 13, h ^= h >> 17, h ^= h << 5;
    return float(h % 100000) / 99999.0f;
  };
  std::vector<float> px(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const float a = i % 3 == 0 ? 0.0f : i % 3 == 1 ? 1.0f : unit();
    for (int c = 0; c < 3; ++c) px[i * 4 + c] = round_to_half(unit() * a);
    px[i * 4 + 3] = round_to_half(a);
  }
  return px;
}

// A raster layer's pixels as the compositor reads them from its tiles: premultiplied bytes,
// colour decoded from sRGB and alpha as a share of 255 (values a half float seldom holds); the
// bytes themselves into `bytes` when given.
std::vector<float> tile_pixels(std::uint32_t seed, std::size_t pixels, std::vector<std::uint8_t>* bytes = nullptr) {
  std::uint32_t h = seed * 2246822519u + 3;
  const auto byte = [&](std::uint32_t up_to) {
    h ^= h << 13, h ^= h >> 17, h ^= h << 5;
    return h % (up_to + 1);
  };
  std::vector<float> px(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint32_t a = i % 5 == 0 ? 255 : i % 5 == 1 ? 0 : byte(255);
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t v = byte(a);
      px[i * 4 + c] = srgb_decode_value(float(v) / 255.0f);
      if (bytes) bytes->push_back(std::uint8_t(v));
    }
    px[i * 4 + 3] = float(a) / 255.0f;
    if (bytes) bytes->push_back(std::uint8_t(a));
  }
  return px;
}

// Pixels at the ends the modes test for, each below each source: clear, faint, half, nearly
// and fully opaque; black, white (which the top-end tolerance snaps), a hair under white, mid
// grey, the darkest colours that still take the curve, and a saturated colour; 0.9952 encodes
// to just inside the wider tolerance that an alpha short of 1 would have.
std::pair<std::vector<float>, std::vector<float>> edge_pairs() {
  std::vector<std::array<float, 4>> edges;
  for (const float a : {0.0f, 1.0f / 255.0f, 0.5f, 254.0f / 255.0f, 1.0f})
    for (const float share : {0.0f, 1.0f, 0.999f, 0.9952f, 0.5f, 0.2140f, 0.0032f, 0.0030f}) {
      const float c = round_to_half(a * share);
      edges.push_back({c, share == 0.5f ? 0.0f : c, c, round_to_half(a)});
      if (share == 1.0f) edges.push_back({c, 0.0f, round_to_half(c * 0.25f), round_to_half(a)});
    }
  std::vector<float> below, over;
  for (const auto& b : edges)
    for (const auto& s : edges) {
      below.insert(below.end(), b.begin(), b.end());
      over.insert(over.end(), s.begin(), s.end());
    }
  return {below, over};
}

// `check` once with each instruction set that the build compiled the loops for and this
// machine has, the loops' choice held to it.
void on_every_target(const std::function<void()>& check) {
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(hwy::TargetName(target));
    check();
  }
  hwy::SetSupportedTargetsForTest(0);
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace

// The vector loops give the bits the per-pixel formula gives (the compositor's pixel, then the
// half-float store), for Normal and for a pass-through folder, at uniform coverage and at a
// coverage of each pixel's own, with coverage and alpha at their ends and between them, mixed
// in linear light and on the stored values.
TEST(BlendSpans, NormalAndPassThroughAreTheBitsOfThePerPixelFormula) {
  constexpr std::size_t kPixels = 1003;
  const std::vector<float> src = noise_level(1, kPixels), below = noise_level(2, kPixels);
  std::vector<float> k4(kPixels * 4);
  for (std::size_t i = 0; i < kPixels; ++i) {
    const float k = i % 4 == 0 ? 0.0f : i % 4 == 1 ? 1.0f : float(i % 97) / 96.0f;
    std::fill_n(k4.begin() + std::ptrdiff_t(i * 4), 4, k);
  }
  const struct {
    std::uint32_t code;
    float opacity;
    bool per_pixel;
  } cases[] = {{0, 1.0f, false},  {0, 0.0f, false},  {0, 0.37f, false}, {0, 1.5f, false},
               {0, -0.2f, false}, {0, 0.0f, true},   {51, 1.0f, false}, {51, 0.0f, false},
               {51, 0.63f, false}, {51, 0.0f, true}, {40, 0.8f, false}};
  on_every_target([&] {
    for (const bool stored : {false, true})
      for (const auto& c : cases) {
        std::vector<float> fast = below;
        const float* cover = c.per_pixel ? k4.data() : nullptr;
        if (stored) blend_stored_span(c.code, fast.data(), src.data(), cover, c.opacity, kPixels);
        else if (c.code == 51) blend_pass_through_span(fast.data(), src.data(), cover, c.opacity, kPixels);
        else blend_normal_span(fast.data(), src.data(), cover, c.opacity, kPixels);
        int differing = 0;
        for (std::size_t i = 0; i < kPixels; ++i) {
          const float k = c.per_pixel ? k4[i * 4] : c.opacity;
          const LevelPixel want = composite_level_pixel(
              c.code + (stored ? kStoredMixingCode : 0), {below[i * 4], below[i * 4 + 1], below[i * 4 + 2], below[i * 4 + 3]},
              {src[i * 4], src[i * 4 + 1], src[i * 4 + 2], src[i * 4 + 3]}, k, 0, 0);
          for (int ch = 0; ch < 4; ++ch) differing += !same_bits(fast[i * 4 + ch], round_to_half(want[ch]));
        }
        EXPECT_EQ(differing, 0) << "code " << c.code << " opacity " << c.opacity << (c.per_pixel ? " per pixel" : "")
                                << (stored ? " on stored values" : "");
      }
  });
}

// Each blend mode the vector loop takes gives the bits of the per-pixel formula: on noise of
// levels and of raster tiles (those given by their bytes too), on every pairing of the ends
// (clear, opaque, black, white, the curve's foot), at full, partial, clamped and zero opacity
// and at a coverage of each pixel's own, mixed in linear light, on the stored values and with
// the modes on linear values.
TEST(BlendSpans, EveryModeIsTheBitsOfThePerPixelFormula) {
  const auto [edge_below, edge_over] = edge_pairs();
  std::vector<std::uint8_t> tile_bytes;
  const std::vector<float> tile = tile_pixels(7, 1003, &tile_bytes);
  const struct {
    const char* name;
    std::vector<float> below, over;
    const std::uint8_t* bytes;
  } inputs[] = {{"levels", noise_level(4, 1003), noise_level(5, 1003), nullptr},
                {"tiles", noise_level(6, 1003), tile, nullptr},
                {"tile bytes", noise_level(6, 1003), tile, tile_bytes.data()},
                {"ends", edge_below, edge_over, nullptr}};
  std::vector<std::uint32_t> codes;
  for (std::uint32_t code = 0; code < 60; ++code)
    if (blend_mode_spans(code)) codes.push_back(code);
  // Every named mode but Normal (its own loop) and Dissolve (a pattern of the canvas).
  std::vector<std::uint32_t> named;
  for (std::uint32_t code = 1; code <= kLastBlendModeCode; ++code)
    if (code != 26) named.push_back(code);
  EXPECT_EQ(codes, named);
  for (const std::uint32_t code : named) EXPECT_TRUE(blend_linear_mode_spans(code)) << code;
  EXPECT_FALSE(blend_linear_mode_spans(0) || blend_linear_mode_spans(26) || blend_linear_mode_spans(51));
  on_every_target([&] {
    for (const auto& in : inputs) {
      const std::size_t pixels = in.below.size() / 4;
      std::vector<float> k4(pixels * 4);
      for (std::size_t i = 0; i < pixels; ++i)
        std::fill_n(k4.begin() + std::ptrdiff_t(i * 4), 4,
                    i % 4 == 0 ? 0.0f : i % 4 == 1 ? 1.0f : float(i % 97) / 96.0f);
      for (const std::uint32_t mark : {0u, kStoredMixingCode, kLinearModesCode})
      for (const std::uint32_t code : codes)
        for (const auto& [opacity, per_pixel] : {std::pair{1.0f, false}, {0.37f, false}, {0.0f, false}, {1.5f, false},
                                                 {1.0f, true}}) {
          std::vector<float> fast = in.below;
          const float* cover = per_pixel ? k4.data() : nullptr;
          if (mark == kStoredMixingCode) blend_stored_span(code, fast.data(), in.over.data(), cover, opacity, pixels);
          else if (mark == kLinearModesCode) blend_linear_mode_span(code, fast.data(), in.over.data(), cover, opacity, pixels);
          else blend_mode_span(code, fast.data(), in.over.data(), cover, opacity, pixels, in.bytes);
          const char* how = mark == kStoredMixingCode ? " on stored values" : mark ? " on linear values" : "";
          int differing = 0;
          for (std::size_t i = 0; i < pixels; ++i) {
            const float* b = &in.below[i * 4];
            const float* o = &in.over[i * 4];
            const LevelPixel want = composite_level_pixel(code + mark, {b[0], b[1], b[2], b[3]}, {o[0], o[1], o[2], o[3]},
                                                          per_pixel ? k4[i * 4] : opacity, 0, 0);
            for (int ch = 0; ch < 4; ++ch)
              if (!same_bits(fast[i * 4 + ch], round_to_half(want[ch])) && ++differing < 3)
                ADD_FAILURE() << blend_mode_name(BlendMode(code)) << how << " on " << in.name << ", pixel " << i
                              << " channel " << ch << ": " << fast[i * 4 + ch] << " for " << round_to_half(want[ch]);
          }
          EXPECT_EQ(differing, 0) << blend_mode_name(BlendMode(code)) << how << " on " << in.name << " at opacity "
                                  << opacity << (per_pixel ? " per pixel" : "");
        }
    }
  });
}

// The mode loops look up the encoded colour of a raster tile's pixel and of an opaque level
// instead of computing it: every alpha and colour byte a tile can hold, over every half float
// an opaque level can hold from 0 to 1 (and the values beside them that take the formula: a
// negative zero, a hair over 1, halves at an alpha short of 1, colours no byte decodes to),
// blend to the bits of the per-pixel formula, mixed in linear light (the tile's pixels also
// given by their bytes, as the compositor hands them over) and on the stored values.
TEST(BlendSpans, LookedUpPixelsBlendToTheFormulasBits) {
  const auto& dec = srgb_decode_byte_table();
  std::vector<float> below, over;
  std::vector<std::uint8_t> over_bytes;  // of the pixels that are a tile's
  const auto half_at = [](std::uint32_t h) {
    return (h & 0x7c00u) ? std::bit_cast<float>((h + 0x1c000u) << 13) : float(h) * 0x1p-24f;
  };
  for (std::uint32_t i = 0; i < 65536; ++i) {
    const std::uint32_t a8 = i >> 8, c8 = i & 255, h = i % 0x3c01;
    over.insert(over.end(), {dec[c8], dec[255 - c8], dec[(c8 * 7) & 255], float(a8) / 255.0f});
    over_bytes.insert(over_bytes.end(), {std::uint8_t(c8), std::uint8_t(255 - c8), std::uint8_t((c8 * 7) & 255),
                                         std::uint8_t(a8)});
    const float b = half_at(h);
    const float alpha = i % 7 == 6 ? round_to_half(0.75f) : 1.0f;
    below.insert(below.end(), {b, half_at(0x3c00 - h), i % 11 == 10 ? -0.0f : i % 13 == 12 ? 1.0000001f : b, alpha});
  }
  // A byte's decoded value with a bit of its 15 lowest flipped: near it, but no byte's.
  const float near_byte = std::bit_cast<float>(std::bit_cast<std::uint32_t>(dec[128]) ^ 0x4000u);
  for (const float c : {0.3f, 0.5f + 0x1p-20f, near_byte})
    for (const float a : {1.0f, 200.0f / 255.0f}) {
      over.insert(over.end(), {c * a, 0.0f, c, a});
      below.insert(below.end(), {c, 0.0f, c, 1.0f});
    }
  on_every_target([&] {
    for (const int how : {0, 1, 2})  // linear light, the same given the tile's bytes, stored values
      for (const std::uint32_t code : {1u, 2u, 3u, 10u, 12u, 14u}) {
        const bool stored = how == 2, by_bytes = how == 1;
        const std::size_t pixels = by_bytes ? over_bytes.size() / 4 : over.size() / 4;
        std::vector<float> fast = below;
        if (stored) blend_stored_span(code, fast.data(), over.data(), nullptr, 1.0f, pixels);
        else blend_mode_span(code, fast.data(), over.data(), nullptr, 1.0f, pixels, by_bytes ? over_bytes.data() : nullptr);
        int differing = 0;
        for (std::size_t i = 0; i < pixels; ++i) {
          const float* b = &below[i * 4];
          const float* o = &over[i * 4];
          const LevelPixel want = composite_level_pixel(code + (stored ? kStoredMixingCode : 0), {b[0], b[1], b[2], b[3]},
                                                        {o[0], o[1], o[2], o[3]}, 1.0f, 0, 0);
          for (int ch = 0; ch < 4; ++ch)
            if (!same_bits(fast[i * 4 + ch], round_to_half(want[ch])) && ++differing < 3)
              ADD_FAILURE() << blend_mode_name(BlendMode(code)) << (stored ? " on stored values" : "")
                            << (by_bytes ? " by bytes" : "") << ", pixel " << i << " channel " << ch << ": "
                            << fast[i * 4 + ch] << " for " << round_to_half(want[ch]);
        }
        EXPECT_EQ(differing, 0) << blend_mode_name(BlendMode(code)) << (stored ? " on stored values" : "")
                                << (by_bytes ? " by bytes" : "");
      }
  });
}

// The powers of the transfer curves that the mode loop computes in vectors are the library's
// std::pow on every float the formulas can hand them (and a margin around), so no file renders
// to other bytes: the encode's over its curve, the decode's over its curve's inputs, the white
// tolerance's over every alpha.
TEST(BlendSpans, TransferPowersAreTheLibrarysOverTheirWholeRange) {
  const struct {
    TransferPower which;
    float exponent, lo, hi;
  } powers[] = {{TransferPower::Encode, 1.0f / 2.4f, 0.003f, 1.0f},
                {TransferPower::Decode, 2.4f, 0.05f, 1.0f},
                {TransferPower::WhiteTolerance, -5.0f / 12.0f, 1.0f / 256.0f, 1.0f}};
  // Every instruction set but the one-lane build, which takes the library's power itself.
  std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
  std::erase(targets, std::int64_t{HWY_SCALAR});
  std::vector<float> in(1 << 20), want(in.size()), out(in.size());
  for (const auto& p : powers) {
    std::vector<long> differing(targets.size());
    const std::uint32_t last = std::bit_cast<std::uint32_t>(p.hi);
    for (std::uint32_t from = std::bit_cast<std::uint32_t>(p.lo); from <= last; from += std::uint32_t(in.size())) {
      const std::size_t n = std::min<std::size_t>(in.size(), last - from + 1);
      for (std::size_t i = 0; i < n; ++i) {
        in[i] = std::bit_cast<float>(from + std::uint32_t(i));
        want[i] = std::pow(in[i], p.exponent);
      }
      for (std::size_t t = 0; t < targets.size(); ++t) {
        hwy::SetSupportedTargetsForTest(targets[t]);
        transfer_power_span(p.which, in.data(), out.data(), n);
        // The same bits everywhere, as a whole, before a float-by-float look for the first few.
        if (std::memcmp(out.data(), want.data(), n * sizeof(float)) == 0) continue;
        for (std::size_t i = 0; i < n; ++i)
          if (!same_bits(out[i], want[i]) && ++differing[t] < 4)
            ADD_FAILURE() << hwy::TargetName(targets[t]) << ": pow(" << in[i] << ", " << p.exponent << ") is "
                          << out[i] << ", not " << want[i];
      }
    }
    hwy::SetSupportedTargetsForTest(0);
    EXPECT_EQ(differing, std::vector<long>(targets.size())) << "exponent " << p.exponent;
  }
}

// The quick decode power the mode loop bounds its mixed colour with lies within its reach of
// the library's power on every float of its range, on every instruction set (the mode loop's
// bits rest on it: a power outside the reach could round a channel to the wrong half).
TEST(BlendSpans, QuickDecodePowerStaysWithinItsReachOfTheLibrarys) {
  std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
  std::erase(targets, std::int64_t{HWY_SCALAR});
  std::vector<float> in(1 << 20), want(in.size()), out(in.size());
  std::vector<std::int64_t> widest(targets.size());
  const std::uint32_t first = std::bit_cast<std::uint32_t>(kQuickDecodeLo), last = std::bit_cast<std::uint32_t>(1.0f);
  for (std::uint32_t from = first; from <= last; from += std::uint32_t(in.size())) {
    const std::size_t n = std::min<std::size_t>(in.size(), last - from + 1);
    for (std::size_t i = 0; i < n; ++i) {
      in[i] = std::bit_cast<float>(from + std::uint32_t(i));
      want[i] = std::pow(in[i], 2.4f);
    }
    for (std::size_t t = 0; t < targets.size(); ++t) {
      hwy::SetSupportedTargetsForTest(targets[t]);
      transfer_power_span(TransferPower::QuickDecode, in.data(), out.data(), n);
      for (std::size_t i = 0; i < n; ++i)
        widest[t] = std::max<std::int64_t>(widest[t], std::abs(std::int64_t(std::bit_cast<std::uint32_t>(out[i])) -
                                                               std::int64_t(std::bit_cast<std::uint32_t>(want[i]))));
    }
  }
  hwy::SetSupportedTargetsForTest(0);
  for (std::size_t t = 0; t < targets.size(); ++t)
    EXPECT_LE(widest[t], kQuickDecodeUlps) << hwy::TargetName(targets[t]);
}

// Every value a half float holds, and values it does not (which take the formula), encode to
// the byte the formula gives: colour through the sRGB transfer, alpha as it is.
TEST(BlendSpans, LevelsEncodeToTheFormulasBytes) {
  const auto unit_byte = [](float v) { return std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  std::vector<float> values;
  for (std::uint32_t h = 0; h < 65536; ++h) {
    if (((h >> 10) & 31u) == 31u) continue;  // infinities and NaNs
    const float magnitude = (h & 0x7c00u) ? std::bit_cast<float>(((h & 0x7fffu) + 0x1c000u) << 13)
                                          : float(h & 1023u) * 0x1p-24f;
    values.push_back(h & 0x8000u ? -magnitude : magnitude);
  }
  // The least value of each byte, which a half float seldom holds: the half below it is a
  // byte lower.
  for (int b = 1; b <= 255; ++b) {
    std::uint32_t below = 0, at = std::bit_cast<std::uint32_t>(1.0f);
    while (at - below > 1) {
      const std::uint32_t mid = below + (at - below) / 2;
      (unit_byte(srgb_encode_value(std::bit_cast<float>(mid))) >= b ? at : below) = mid;
    }
    values.push_back(std::bit_cast<float>(at));
  }
  for (float v : {0.3f, 0.5f + 0x1p-20f, 1e-9f, 0x1p-14f + 0x1p-23f, 1.0000001f, 2.0f, 65504.5f, 1e30f,
                  std::numeric_limits<float>::infinity(), -0.3f})
    values.push_back(v);
  while (values.size() % 4) values.push_back(0.25f);
  std::vector<std::uint8_t> bytes(values.size());
  encode_level_span(values.data(), bytes.data(), values.size() / 4);
  int differing = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint8_t want = i % 4 == 3 ? unit_byte(values[i]) : unit_byte(srgb_encode_value(values[i]));
    if (bytes[i] != want && ++differing < 5) ADD_FAILURE() << "value " << values[i] << ": " << int(bytes[i]) << " for " << int(want);
  }
  EXPECT_EQ(differing, 0);
}

// A mean of linear colour stores the byte the formula rounds it to, for every float of [0, 1]
// (all of them: the looked-up byte rests on the byte only growing with the float) and for the
// floats outside it, which take the formula.
TEST(BlendSpans, RoundedEncodedBytesAreTheFormulasOnEveryFloat) {
  const auto formula = [](float v) {
    return std::uint8_t(std::lround(std::clamp(srgb_encode_value(v), 0.0f, 1.0f) * 255.0f));
  };
  long differing = 0;
  for (std::uint32_t bits = 0; bits <= std::bit_cast<std::uint32_t>(1.0f); ++bits) {
    const float v = std::bit_cast<float>(bits);
    if (srgb_encode_rounded_byte(v) != formula(v) && ++differing < 5)
      ADD_FAILURE() << "bits " << std::hex << bits << ": " << int(srgb_encode_rounded_byte(v)) << " for " << int(formula(v));
  }
  for (float v : {-0.0f, -1e-30f, -0.5f, 1.0000001f, 2.0f, 1e30f, std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    if (srgb_encode_rounded_byte(v) != formula(v) && ++differing < 5) ADD_FAILURE() << "value " << v;
  EXPECT_EQ(differing, 0);
}

// Levels go to the stored form and back with the formulas' bits on every instruction set:
// colour over, at and under its alpha, clear and out-of-range alphas, and a run that does not
// fill a vector.
TEST(BlendSpans, TheStoredFormBothWaysIsTheFormulas) {
  std::vector<float> in;
  for (int a = 0; a <= 64; ++a)
    for (int c = 0; c <= 70; ++c) {
      const float alpha = a == 64 ? 1.0000001f : float(a) / 63.0f;
      in.insert(in.end(), {float(c) / 64.0f * alpha, 0.04045f * alpha, float(c) / 70.0f * 0.0031308f, alpha});
    }
  for (float a : {-0.5f, 1.5f, 1e-30f, 0.0f}) in.insert(in.end(), {0.3f, 0.0f, -0.1f, a});
  in.insert(in.end(), {0.2f, 0.3f, 0.4f, 0.5f});  // an odd pixel for the tail
  const std::size_t pixels = in.size() / 4;
  const struct {
    const char* name;
    void (*span)(const float*, float*, std::size_t);
    LevelPixel (*formula)(const LevelPixel&);
  } ways[] = {{"from the stored form", stored_form_to_level_span, level_from_stored_form},
              {"to the stored form", level_to_stored_form_span, level_to_stored_form}};
  std::vector<float> out(in.size());
  for (const auto& way : ways)
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
      hwy::SetSupportedTargetsForTest(target);
      way.span(in.data(), out.data(), pixels);
      int differing = 0;
      for (std::size_t i = 0; i < pixels; ++i) {
        const LevelPixel want = way.formula({in[i * 4], in[i * 4 + 1], in[i * 4 + 2], in[i * 4 + 3]});
        for (std::size_t c = 0; c < 4; ++c)
          if (!same_bits(out[i * 4 + c], want[c]) && ++differing < 4)
            ADD_FAILURE() << way.name << ", " << hwy::TargetName(target) << ": pixel " << i << " channel " << c << " is "
                          << out[i * 4 + c] << ", not " << want[c];
      }
      EXPECT_EQ(differing, 0) << way.name << ", " << hwy::TargetName(target);
    }
  hwy::SetSupportedTargetsForTest(0);
}

// Tile buffers are handed from one cell to the next: a cell with no paint still comes out as
// the background, not as the picture the buffer last held, and a run of composites under one
// scope gives the bytes each gives alone.
TEST(BlendSpans, ReusedTileBuffersStartFromTheBackground) {
  auto store = make_tile_store(nullptr, 8);
  const std::vector<float> paint = noise_level(3, 256 * 256);
  std::vector<std::uint8_t> tile(kTileBytes);
  for (std::size_t i = 0; i < tile.size(); ++i) tile[i] = std::uint8_t(std::lround(std::clamp(paint[i], 0.0f, 1.0f) * 255.0f));
  DocumentLayers doc;
  Layer layer;
  layer.id = 1;
  layer.tiles = {tile_from_pixels(store, tile), nullptr, nullptr, tile_from_pixels(store, tile)};
  doc.layers.push_back(layer);
  const auto alone = reference_composite({&doc, 512, 512, nullptr, nullptr, 0}).value();
  for (std::size_t y = 0; y < 256; ++y)
    for (std::size_t x = 256; x < 512; ++x)
      ASSERT_EQ(alone[(y * 512 + x) * 4 + 3], 0) << "an unpainted cell holds paint at " << x << "," << y;
  const std::uint32_t grey = 1u | 0x80u << 8 | 0x80u << 16 | 0x80u << 24;
  const CompositeBufferScope scope;
  const auto first = reference_composite({&doc, 512, 512, nullptr, nullptr, 0}).value();
  const auto on_grey = reference_composite({&doc, 512, 512, nullptr, nullptr, grey}).value();
  EXPECT_EQ(first, alone);
  EXPECT_EQ(on_grey[(10 * 512 + 300) * 4], 0x80);
  EXPECT_EQ(on_grey[(10 * 512 + 300) * 4 + 3], 255);
  EXPECT_EQ(reference_composite({&doc, 512, 512, nullptr, nullptr, 0}).value(), alone);
}
