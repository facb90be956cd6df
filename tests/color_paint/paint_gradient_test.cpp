/*
 * Checks how gradient stops become colours, how they are tabulated in a 256-entry ramp, and how a
 * fill turns each pixel's place in a shape into a ramp position. Most fill tests use a ramp whose
 * entry i holds i in channel 0, so an output byte is the rounded ramp position and can be worked
 * out from the geometry. Pixels are measured at their centres, which is why many coordinates end
 * in a half.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "color/paint/gradient.h"
#include "color/paint/gradient_fill.h"
#include "color/paint/gradient_map.h"

namespace quoril {
namespace {

ToolGradientStop stop(float pos, Rgb8 c, std::uint8_t a = 255, bool use_main = false) {
  return ToolGradientStop{pos, c, a, use_main};
}

TEST(PaintGradient, SampleBetweenAndBeyondTheStops) {
  const std::vector<ToolGradientStop> stops = {stop(0, {255, 0, 0}), stop(1, {0, 0, 255})};
  const Rgb8 main{9, 9, 9};
  EXPECT_EQ(sample_gradient(stops, main, 0.5f), (Rgba8Bytes{128, 0, 128, 255}));  // 127.5 rounds up
  EXPECT_EQ(sample_gradient(stops, main, -3), (Rgba8Bytes{255, 0, 0, 255}));
  EXPECT_EQ(sample_gradient(stops, main, 2), (Rgba8Bytes{0, 0, 255, 255}));
  // NaN is neither below the first stop nor above the last, yet it needs a defined result: the
  // last stop's colour.
  EXPECT_EQ(sample_gradient(stops, main, std::nanf("")), (Rgba8Bytes{0, 0, 255, 255}));
  EXPECT_EQ(sample_gradient({}, main, 0.3f), (Rgba8Bytes{9, 9, 9, 255}));
  // A main-colour stop takes the main RGB and keeps its own alpha.
  const std::vector<ToolGradientStop> mains = {stop(0, {1, 2, 3}, 0, true), stop(1, {0, 0, 0})};
  EXPECT_EQ(sample_gradient(mains, main, 0), (Rgba8Bytes{9, 9, 9, 0}));
}

TEST(PaintGradient, EqualPositionsMakeAHardEdgeAndMidpointsInterpolate) {
  const std::vector<ToolGradientStop> stops = {stop(0, {0, 0, 0}), stop(0.5f, {0, 0, 0}), stop(0.5f, {255, 255, 255}),
                                               stop(1, {255, 255, 255})};
  // The two stops at 0.5 span no width, so interpolating between them would divide by zero. The
  // samples lie just to either side, and which stop wins at exactly 0.5 is left open.
  EXPECT_EQ(sample_gradient(stops, {}, 0.4999f)[0], 0);
  EXPECT_EQ(sample_gradient(stops, {}, 0.5001f)[0], 255);
  const std::vector<ToolGradientStop> three = {stop(0, {0, 0, 0}, 0), stop(0.25f, {100, 100, 100}, 100),
                                               stop(1, {200, 200, 200}, 200)};
  // Halfway from 0 to 0.25. Colour and alpha are interpolated separately: blending premultiplied
  // colours would give 100 here instead of 50, because the first stop is fully clear.
  EXPECT_EQ(sample_gradient(three, {}, 0.125f), (Rgba8Bytes{50, 50, 50, 50}));
  // (0.625 - 0.25) / 0.75 = 0.5, so this is halfway between 100 and 200.
  EXPECT_EQ(sample_gradient(three, {}, 0.625f), (Rgba8Bytes{150, 150, 150, 150}));
}

TEST(PaintGradient, RampReadsReversedAndFollowsTheMainColour) {
  const std::vector<ToolGradientStop> stops = {stop(0, {0, 0, 0}), stop(1, {255, 255, 255})};
  // Entry i samples position i / 255, so black to white yields i itself, and the reversed ramp 255
  // - i.
  const GradientRamp ramp = build_gradient_ramp(stops, {}, false);
  const GradientRamp rev = build_gradient_ramp(stops, {}, true);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(ramp[i][0], i);
    EXPECT_EQ(rev[i][0], 255 - i);
  }
  const auto presets = builtin_gradient_presets();
  ASSERT_EQ(presets.size(), 8u);
  EXPECT_EQ(presets[0].name, "Color to clear");
  EXPECT_EQ(build_gradient_ramp(presets[0].gradient.stops, {10, 20, 30}, false)[0], (Rgba8Bytes{10, 20, 30, 255}));
  for (const GradientPreset& p : presets) {
    EXPECT_EQ(p.gradient.shape, ToolGradientShape::Linear);
    EXPECT_TRUE(p.gradient.dither);
    EXPECT_FALSE(p.gradient.reverse);
  }
  EXPECT_EQ(presets[5].name, "Rainbow");
  EXPECT_EQ(presets[5].gradient.stops.size(), 6u);
}

TEST(PaintGradient, GradientMapStops) {
  // The result has at least two stops whatever comes in: an empty list gets a default pair ending
  // in white, and a single stop is joined by another at position 1.
  const GradientMapData none = gradient_map_stops_from({});
  EXPECT_EQ(none.stop_count, 2);
  EXPECT_EQ(none.stops[1].color, (Rgb8{255, 255, 255}));
  const GradientMapStop one[] = {{0.3f, {5, 5, 5}}};
  const GradientMapData single = gradient_map_stops_from(one);
  EXPECT_EQ(single.stop_count, 2);
  EXPECT_EQ(single.stops[0].color, (Rgb8{5, 5, 5}));
  EXPECT_EQ(single.stops[1].position, 1.0f);
  // Twelve stops are cut to eight, and the position 2.0 is clamped to 1.
  std::vector<GradientMapStop> twelve(12, GradientMapStop{2.0f, {1, 1, 1}});
  const GradientMapData many = gradient_map_stops_from(twelve);
  EXPECT_EQ(many.stop_count, 8);
  EXPECT_EQ(many.stops[7].position, 1.0f);
}

// One row of a fill, as bytes of channel 0.
std::vector<std::uint8_t> fill_row(ToolGradientShape shape, float x0, float y0, float x1, float y1, std::uint32_t w,
                                   std::uint32_t h, std::uint32_t row, bool dither = false) {
  GradientRamp ramp;
  for (int i = 0; i < 256; ++i) ramp[i] = {static_cast<std::uint8_t>(i), 0, 0, 255};
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  // ASSERT_TRUE returns without a value, so it cannot be used in a function that returns one.
  EXPECT_TRUE(fill_gradient(px, w, h, {shape, x0, y0, x1, y1}, ramp, dither));
  std::vector<std::uint8_t> out(w);
  for (std::uint32_t x = 0; x < w; ++x) out[x] = px[(std::size_t{row} * w + x) * 4];
  return out;
}

TEST(PaintGradientFill, LinearAndReflectedPositions) {
  // The axis is 255 pixels long, so the ramp position is x + 0.5 - 10. Pixel 100 gives 90.5,
  // rounded to 91; pixel 9 gives -0.5 and clamps to 0.
  const auto lin = fill_row(ToolGradientShape::Linear, 10, 0, 265, 0, 300, 1, 0);
  EXPECT_EQ(lin[9], 0);
  EXPECT_EQ(lin[10], 1);  // position 0.5 rounds up
  EXPECT_EQ(lin[100], 91);
  EXPECT_EQ(lin[264], 255);
  EXPECT_EQ(lin[299], 255);
  const auto refl = fill_row(ToolGradientShape::Reflected, 100, 0, 200, 0, 300, 1, 0);
  // Their centres, 49.5 and 150.5, are both 50.5 pixels from the start at 100.
  EXPECT_EQ(refl[49], refl[150]);
  EXPECT_EQ(refl[0], 254);  // 99.5 pixels from the start: 253.7 of the ramp
  EXPECT_EQ(refl[299], 255);
}

TEST(PaintGradientFill, DiamondIsSymmetricAndRadialSmoothsItsCentre) {
  const std::uint32_t n = 41;
  GradientRamp ramp;
  for (int i = 0; i < 256; ++i) ramp[i] = {static_cast<std::uint8_t>(i), 0, 0, 255};
  std::vector<std::uint8_t> px(n * n * 4);
  ASSERT_TRUE(fill_gradient(px, n, n, {ToolGradientShape::Diamond, 20.5f, 20.5f, 35.5f, 20.5f}, ramp, false));
  auto at = [&](std::uint32_t x, std::uint32_t y) { return px[(y * n + x) * 4]; };
  EXPECT_EQ(at(25, 20), at(15, 20));
  EXPECT_EQ(at(25, 20), at(20, 25));
  // The distance is the sum of both offsets: 3 + 3 equals 6 + 0.
  EXPECT_EQ(at(23, 23), at(26, 20));  // iso-lines are squares turned 45 degrees
  ASSERT_TRUE(fill_gradient(px, n, n, {ToolGradientShape::Radial, 20.5f, 20.5f, 30.5f, 20.5f}, ramp, false));
  // The centre pixel reads the mean of four sub-points 0.354 pixels away, not ramp[0].
  EXPECT_EQ(at(20, 20), 9);
  EXPECT_EQ(at(40, 20), 255);
}

TEST(PaintGradientFill, ConicalStartsAlongTheAxisAndEndsBeforeTheSeam) {
  const std::uint32_t n = 201;
  GradientRamp ramp;
  for (int i = 0; i < 256; ++i) ramp[i] = {static_cast<std::uint8_t>(i), 0, 0, 255};
  std::vector<std::uint8_t> px(n * n * 4);
  ASSERT_TRUE(fill_gradient(px, n, n, {ToolGradientShape::Conical, 100.5f, 100.5f, 200.5f, 100.5f}, ramp, false));
  auto at = [&](std::uint32_t x, std::uint32_t y) { return px[(y * n + x) * 4]; };
  EXPECT_LE(at(180, 100), 2);          // along d
  EXPECT_GE(at(180, 99), 250);         // just before the seam (angles grow downwards)
  // This pixel lies straight below the centre; a quarter of 255 is 63.75.
  EXPECT_NEAR(at(100, 180), 64, 2);    // a quarter turn
  // Only two pixels from the centre, the sub-points of this pixel fall on both sides of the seam.
  // Averaging their positions, some near 0 and some near 255, could land near 128, a colour that
  // belongs to the opposite side.
  const std::uint8_t near_seam = at(102, 100);
  EXPECT_TRUE(near_seam < 40 || near_seam > 215);  // smoothed, never the middle of the ramp
}

TEST(PaintGradientFill, DitherKeepsFlatRampsAndSplitsHalfSteps) {
  GradientRamp flat;
  flat.fill({100, 100, 100, 100});
  std::vector<std::uint8_t> px(16 * 16 * 4);
  ASSERT_TRUE(fill_gradient(px, 16, 16, {ToolGradientShape::Linear, 0, 0, 16, 0}, flat, true));
  for (std::uint8_t v : px) EXPECT_EQ(v, 100);
  EXPECT_NEAR(gradient_dither_offset(0, 0), -0.4921875f, 1e-7);
  // An offset is (rank + 0.5) / 64 - 0.5, with rank 21 in this cell and rank 0 in the first.
  EXPECT_NEAR(gradient_dither_offset(7, 7) , (21 + 0.5f) / 64 - 0.5f, 1e-7);
  GradientRamp half;
  half.fill({100, 100, 100, 100});
  half[101] = {101, 101, 101, 101};
  int high = 0;
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) {
      // 100.5 lies midway between two entries, so the sign of the offset decides. The added half
      // in the offset formula keeps it from being 0, and over one 8 x 8 tile exactly half of the
      // pixels go up.
      const Rgba8Bytes c = ramp_lookup(half, 100.5f, gradient_dither_offset(x, y));
      EXPECT_EQ(c[3], c[0]);  // alpha is dithered like the colour
      high += c[0] == 101;
    }
  EXPECT_EQ(high, 32);
}

TEST(PaintGradientFill, DegenerateGeometryAndParallelRowsMatchTheSerialKernel) {
  GradientRamp ramp{};
  std::vector<std::uint8_t> px(64, 7);
  // An axis of half a pixel is too short to give a direction; the fill returns false and leaves
  // the buffer as it was.
  EXPECT_FALSE(fill_gradient(px, 4, 4, {ToolGradientShape::Linear, 1, 1, 1.5f, 1}, ramp, false));
  EXPECT_EQ(px[0], 7);
  // The channels rise, fall and stay constant, so a swapped channel would show in the comparison.
  for (int i = 0; i < 256; ++i) ramp[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 3, 200};
  const std::uint32_t w = 700, h = 500;
  for (auto shape : {ToolGradientShape::Linear, ToolGradientShape::Radial, ToolGradientShape::Reflected,
                     ToolGradientShape::Conical, ToolGradientShape::Diamond}) {
    const GradientGeometry g{shape, 300.5f, 200, 20, 480};
    std::vector<std::uint8_t> whole(std::size_t{w} * h * 4), rows(whole.size());
    ASSERT_TRUE(fill_gradient(whole, w, h, g, ramp, true));
    // One call covers all the rows here. Dither stays on because it depends on the pixel's
    // coordinates, so a fill that counted rows from the start of a band could differ.
    gradient_fill_rows(rows.data(), 0, h, w, g, ramp, true);
    EXPECT_EQ(whole, rows);
  }
}

TEST(PaintGradient, StopsOverlapWhenAnOffsetDoesNotRise) {
  auto stops = [](std::initializer_list<float> at) {
    std::vector<ToolGradientStop> out;
    for (float p : at) out.push_back({p, {}, 255, false});
    return out;
  };
  // Equal offsets count as overlapping. Comparisons with NaN are false, so the check has to ask
  // whether each offset is greater than the one before, not whether it is smaller or equal. Fewer
  // than two stops have nothing to overlap.
  const std::pair<std::vector<ToolGradientStop>, bool> cases[] = {
      {stops({0, 0.5f, 0.5f, 1}), true},
      {stops({0, 0.25f, 1}), false},
      {stops({0.7f, 0.2f}), true},
      {stops({0, std::nanf(""), 1}), true},
      {stops({0.4f}), false},
      {stops({}), false},
  };
  for (const auto& [list, overlap] : cases) EXPECT_EQ(stops_overlap(list), overlap) << list.size();
}

}  // namespace
}  // namespace quoril
