// Merging stroke pixels into tiles: the same formula as the live stroke pass.
#include "canvas/cpu/stroke_merge.h"

#include "common/process_values.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace quoril {
namespace {

TEST(StrokeMerge, PixelFormula) {
  struct Case {
    std::array<uint8_t, 4> tile;
    std::array<uint8_t, 4> stroke;
    float cover;
    StrokeMergeMode mode;
    bool keep_alpha;
    std::array<uint8_t, 4> want;
  };
  // Each case merges one straight-alpha tile pixel with one stroke pixel. At half cover, black
  // over white gives 0.5 in linear light, which encodes to about 188; mixing the stored bytes
  // directly would give about 128.
  const auto P = StrokeMergeMode::Paint, E = StrokeMergeMode::Erase;
  for (const Case c : {
           Case{{0, 0, 0, 0}, {200, 90, 30, 255}, 1.0f, P, false, {200, 90, 30, 255}},  // over nothing
           Case{{255, 255, 255, 255}, {0, 0, 0, 255}, 1.0f, P, false, {0, 0, 0, 255}},
           Case{{255, 255, 255, 255}, {0, 0, 0, 255}, 0.5f, P, false, {188, 188, 188, 255}},  // half in linear light
           Case{{255, 0, 0, 255}, {0, 0, 0, 255}, 1.0f, E, false, {0, 0, 0, 0}},
           Case{{255, 0, 0, 255}, {0, 0, 0, 255}, 0.0f, E, false, {255, 0, 0, 255}},       // no coverage, no change
           Case{{0, 0, 0, 0}, {200, 90, 30, 255}, 1.0f, P, true, {0, 0, 0, 0}},            // locked: stays empty
           Case{{255, 255, 255, 255}, {255, 0, 0, 255}, 1.0f, P, true, {255, 0, 0, 255}},  // locked: colour only
       }) {
    // The merge writes into the pixel it is given, so each case works on a copy.
    auto px = c.tile;
    merge_stroke_pixel(px.data(), c.stroke.data(), c.cover, c.mode, c.keep_alpha);
    // One step of rounding either way is accepted in each channel.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(px[i], c.want[i], 1) << i << " cover " << c.cover;
  }
}

TEST(StrokeMerge, EncodeIsTheInverseOfTheDecodeTable) {
  const auto& lin = srgb_to_linear_table();
  // All 256 byte values must survive decoding and encoding exactly, or pixels would drift with
  // repeated merges. Beyond the table, NaN gives 0 and values above 1 clamp to 255.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(linear_to_srgb_byte(lin[b]), b);
  EXPECT_EQ(linear_to_srgb_byte(std::nanf("")), 0);
  EXPECT_EQ(linear_to_srgb_byte(2.0f), 255);
}

TEST(StrokeMerge, TilesOfTheRectangleAreClippedToTheCanvas) {
  StrokeMerge m;
  m.width = 600;
  m.height = 300;
  // The rectangle runs past the canvas's right edge at 600, so only the three columns of the first
  // tile row are named, with none beyond them.
  m.rect = {250, 10, 900, 20};
  EXPECT_EQ(stroke_tiles(m), (std::vector<std::uint64_t>{0, 1, 2}));
  // Starting at 700, the rectangle misses the 600-wide canvas altogether and the list is empty.
  m.rect = {700, 10, 900, 20};
  EXPECT_TRUE(stroke_tiles(m).empty());
}

}  // namespace
}  // namespace quoril
