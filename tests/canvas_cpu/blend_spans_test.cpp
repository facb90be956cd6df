#include "canvas/cpu/blend_spans.h"
#include "canvas/cpu/compositor_inputs.h"
#include "canvas/cpu/reference_composite.h"
#include "document/layers.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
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

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace

// The vector loops give the bits the per-pixel formula gives (the compositor's pixel, then the
// half-float store), for Normal and for a pass-through folder, at uniform coverage and at a
// coverage of each pixel's own, with coverage and alpha at their ends and between them.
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
  for (const auto& c : cases) {
    std::vector<float> fast = below;
    if (c.code == 51) blend_pass_through_span(fast.data(), src.data(), c.per_pixel ? k4.data() : nullptr, c.opacity, kPixels);
    else blend_normal_span(fast.data(), src.data(), c.per_pixel ? k4.data() : nullptr, c.opacity, kPixels);
    int differing = 0;
    for (std::size_t i = 0; i < kPixels; ++i) {
      const float k = c.per_pixel ? k4[i * 4] : c.opacity;
      const LevelPixel want =
          composite_level_pixel(c.code, {below[i * 4], below[i * 4 + 1], below[i * 4 + 2], below[i * 4 + 3]},
                                {src[i * 4], src[i * 4 + 1], src[i * 4 + 2], src[i * 4 + 3]}, k, 0, 0);
      for (int ch = 0; ch < 4; ++ch) differing += !same_bits(fast[i * 4 + ch], round_to_half(want[ch]));
    }
    EXPECT_EQ(differing, 0) << "code " << c.code << " opacity " << c.opacity << (c.per_pixel ? " per pixel" : "");
  }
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
