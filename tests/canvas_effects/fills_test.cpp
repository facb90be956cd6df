// Pattern and gradient fills: placement, wrap-around, refusals, the gradient shapes, dither
// and the parallel rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <tbb/task_arena.h>

#include "canvas/effects/gradient_fill.h"
#include "canvas/effects/pattern_fill.h"

namespace quoril {
namespace {

std::vector<std::uint8_t> pattern_2x2() {
  // (0,0) red, (1,0) green, (0,1) blue, (1,1) white; all opaque.
  return {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
}

// Reads one RGBA pixel from tightly packed rows of w pixels. The index is not checked, so x and y
// must lie inside the buffer; y is widened first so that the product is computed in size_t.
std::array<std::uint8_t, 4> px(const std::vector<std::uint8_t>& buf, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * w + x) * 4;
  return {buf[i], buf[i + 1], buf[i + 2], buf[i + 3]};
}

TEST(PatternFill, PlacementAndWrap) {
  const auto pat = pattern_2x2();
  // Filled with 7, a value absent from the pattern, so a pixel that was never written cannot match
  // an expected colour.
  std::vector<std::uint8_t> out(5 * 3 * 4, 7);
  fill_with_pattern_tile(out, 5, 3, {2, 2, pat}, {100, 0, 0});
  EXPECT_EQ(px(out, 5, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // At 100 % the coordinates wrap modulo 2: (3,1) reads pattern pixel (1,1), white, and (4,2)
  // below reads (0,0), red.
  EXPECT_EQ(px(out, 5, 3, 1), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(px(out, 5, 4, 2), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // 200 %: odd columns average two pattern pixels, the half rounded up.
  fill_with_pattern_tile(out, 5, 3, {2, 2, pat}, {200, 0, 0});
  EXPECT_EQ(px(out, 5, 2, 0), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  // Column 1 falls halfway between red and green, so both channels are 255 / 2 = 127.5, which
  // rounds to 128.
  EXPECT_EQ(px(out, 5, 1, 0), (std::array<std::uint8_t, 4>{128, 128, 0, 255}));
  // An offset of one column shows the pattern's last column first.
  fill_with_pattern_tile(out, 5, 3, {2, 2, pat}, {100, 1, 0});
  EXPECT_EQ(px(out, 5, 0, 0), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
}

// The cases cover scales and offsets out of range, a NaN offset, a tile that is too wide and a
// pixel buffer that is too short.
TEST(PatternFill, RefusedInputLeavesTheBufferAlone) {
  const auto pat = pattern_2x2();
  const std::vector<std::uint8_t> before(4 * 4 * 4, 9);
  struct Case {
    PatternTile tile;
    PatternPlacement at;
  };
  // 15 bytes where a 2 x 2 RGBA tile needs 16.
  std::vector<std::uint8_t> short_pat(pat.begin(), pat.end() - 1);
  const std::vector<Case> cases = {
      {{2, 2, pat}, {0.5, 0, 0}},  {{2, 2, pat}, {1001, 0, 0}}, {{2, 2, pat}, {100, 1000001, 0}},
      {{2, 2, pat}, {100, NAN, 0}}, {{8193, 1, pat}, {100, 0, 0}}, {{2, 2, short_pat}, {100, 0, 0}},
  };
  for (const Case& c : cases) {
    auto out = before;
    fill_with_pattern_tile(out, 4, 4, c.tile, c.at);
    EXPECT_EQ(out, before);
  }
  std::vector<std::uint8_t> none;
  fill_with_pattern_tile(none, 0, 3, {2, 2, pat}, {100, 0, 0});  // width 0 passes, writes nothing
}

// Entry i is grey level i, so a rendered channel reads back directly as the rounded ramp position.
GradientRamp grey_ramp() {
  GradientRamp r{};
  for (int i = 0; i < 256; ++i) r[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 255};
  return r;
}

TEST(GradientFill, LinearSamplesAndClamps) {
  GradientRamp ramp{};
  ramp[1] = {0, 0, 0, 255};
  ramp[2] = {200, 200, 200, 255};
  ramp[255] = {9, 8, 7, 6};
  std::vector<std::uint8_t> buf(120 * 1 * 4);
  render_gradient_fill(buf, 120, 1, {0, 0}, {100, 0}, ramp, GradientShape::Linear, Dither::Off);
  // Pixels are sampled at their centres: 0.5 / 100 x 255 = 1.275, and 0.275 of the way from entry
  // 1 (0) to entry 2 (200) is 55.
  EXPECT_EQ(px(buf, 120, 0, 0), (std::array<std::uint8_t, 4>{55, 55, 55, 255}));  // t = 1.275
  // The centre at 100.5 is already past the end point, so this pixel and those after it take the
  // last entry, its alpha of 6 included.
  EXPECT_EQ(px(buf, 120, 100, 0), (std::array<std::uint8_t, 4>{9, 8, 7, 6}));
  EXPECT_EQ(px(buf, 120, 119, 0), (std::array<std::uint8_t, 4>{9, 8, 7, 6}));
}

TEST(GradientFill, ShapesAndDegenerateLength) {
  const GradientRamp ramp = grey_ramp();
  std::vector<std::uint8_t> buf(64 * 64 * 4, 5);
  // The end points are about 0.71 pixel apart, too short for a direction. The buffer is cleared to
  // zero, not left at 5.
  render_gradient_fill(buf, 64, 64, {10, 10}, {10.5f, 10.5f}, ramp, GradientShape::Radial, Dither::On);
  EXPECT_TRUE(std::ranges::all_of(buf, [](std::uint8_t b) { return b == 0; }));
  // Reflected mirrors what Linear clamps before the start.
  render_gradient_fill(buf, 64, 64, {32, 0}, {52, 0}, ramp, GradientShape::Linear, Dither::Off);
  // Centre 21.5 lies 10.5 pixels before the start at 32, where Linear holds the first entry.
  EXPECT_EQ(px(buf, 64, 21, 0)[0], 0);
  render_gradient_fill(buf, 64, 64, {32, 0}, {52, 0}, ramp, GradientShape::Reflected, Dither::Off);
  // Centres 21.5 and 42.5 are both 10.5 pixels from the start, on opposite sides, so Reflected
  // gives them the same grey.
  EXPECT_EQ(px(buf, 64, 21, 0)[0], px(buf, 64, 42, 0)[0]);
  // Diamond: t = 127.5 on |u| + |v| = 50 with p1 - p0 = (100, 0).
  std::vector<std::uint8_t> big(200 * 1 * 4);
  // Starting at (0.5, 0.5) puts the origin on a pixel centre, so column 50 has u = 50 and v = 0
  // exactly.
  render_gradient_fill(big, 200, 1, {0.5f, 0.5f}, {100.5f, 0.5f}, ramp, GradientShape::Diamond, Dither::Off);
  EXPECT_EQ(px(big, 200, 50, 0)[0], 128);  // t = 127.5, the half rounded away from zero
  EXPECT_EQ(px(big, 200, 100, 0)[0], 255);
}

// With all entries equal, a dithered ramp position still finds the same colour, so the green
// channel must be exactly 200 everywhere.
TEST(GradientFill, DitherNeverMovesAFlatRamp) {
  GradientRamp flat{};
  flat.fill({10, 200, 30, 255});
  std::vector<std::uint8_t> buf(40 * 40 * 4);
  render_gradient_fill(buf, 40, 40, {0, 0}, {40, 40}, flat, GradientShape::Conical, Dither::On);
  for (std::size_t i = 0; i < buf.size(); i += 4) ASSERT_EQ(buf[i + 1], 200);
}

TEST(GradientFill, ParallelRowsEqualTheSerialLoop) {
  const GradientRamp ramp = grey_ramp();
  const std::uint32_t w = 700, h = 400;  // above the parallel threshold
  for (GradientShape shape : {GradientShape::Radial, GradientShape::Conical}) {
    std::vector<std::uint8_t> par(std::size_t{w} * h * 4), serial(par.size());
    render_gradient_fill(par, w, h, {350, 200}, {500, 260}, ramp, shape, Dither::On);
    // An arena of one thread makes the same call run its rows serially, which gives the reference
    // without a second implementation.
    tbb::task_arena one_thread(1);
    one_thread.execute([&] { render_gradient_fill(serial, w, h, {350, 200}, {500, 260}, ramp, shape, Dither::On); });
    // Equality is byte for byte with dither on, so the dither may not depend on which thread draws
    // a row or in what order.
    EXPECT_EQ(par, serial);
  }
}

TEST(GradientFill, SampleGradientInterpolatesStops) {
  const std::vector<ToolGradientStop> stops = {{0.0f, {0, 0, 0}, 255, false}, {1.0f, {255, 255, 255}, 255, false}};
  EXPECT_EQ(sample_gradient(stops, {}, 0.5f), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
  // A position before the first stop takes that stop's colour.
  EXPECT_EQ(sample_gradient(stops, {}, -1.0f), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  // With the last field true, a stop takes its colour from the second argument, here {10, 20, 30},
  // and keeps its own alpha.
  const std::vector<ToolGradientStop> main = {{0.0f, {}, 255, true}, {1.0f, {}, 0, true}};
  EXPECT_EQ(sample_gradient(main, {10, 20, 30}, 0.0f), (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
}

}  // namespace
}  // namespace quoril
