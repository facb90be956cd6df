/*
 * Checks the conversions between 8-bit RGB and HSV, HLS and CMYK. Untouched colours must come back
 * exactly, hues wrap, other fractions clamp, and a press profile replaces the plain CMYK formula
 * only in the direction it supplies. The round-trip test runs over a generated lattice of colours;
 * the other tests compare with values worked by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "color/paint/color_models.h"

namespace quoril {
namespace {

// Every 8-bit colour on a coarse lattice plus the edges of each channel.
std::vector<Rgb8> sample_colors() {
  std::vector<Rgb8> out;
  // Eleven steps a channel make 11 x 11 x 11 = 1331 colours, with neighbours around the middle and
  // both ends, where a rounding slip of one would show.
  const int steps[] = {0, 1, 2, 17, 64, 127, 128, 129, 200, 254, 255};
  for (int r : steps)
    for (int g : steps)
      for (int b : steps)
        out.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
  return out;
}

TEST(PaintColorModels, UnchangedColoursRoundTripThroughEveryModel) {
  for (const Rgb8& c : sample_colors()) {
    EXPECT_EQ(hsv_to_rgb(rgb_to_hsv(c)), c);
    EXPECT_EQ(hls_to_rgb(rgb_to_hls(c)), c);
    EXPECT_EQ(cmyk_to_rgb(rgb_to_cmyk(c)), c);
  }
}

TEST(PaintColorModels, KnownValues) {
  struct Case {
    Rgb8 rgb;
    Hsv hsv;
    Hls hls;
  };
  // Hue is a fraction of a turn, so green at 120 degrees is 1/3. Hls lists lightness before
  // saturation. Grays have no hue, and 0 is expected for it.
  const Case cases[] = {
      {{255, 0, 0}, {0, 1, 1}, {0, 0.5f, 1}},
      {{0, 255, 0}, {1.0f / 3, 1, 1}, {1.0f / 3, 0.5f, 1}},
      {{0, 0, 255}, {2.0f / 3, 1, 1}, {2.0f / 3, 0.5f, 1}},
      {{255, 0, 255}, {5.0f / 6, 1, 1}, {5.0f / 6, 0.5f, 1}},  // negative remainder wraps
      {{128, 128, 128}, {0, 0, 128 / 255.0f}, {0, 128 / 255.0f, 0}},
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Hsv hsv = rgb_to_hsv(c.rgb);
    EXPECT_NEAR(hsv.h, c.hsv.h, 1e-6);
    EXPECT_NEAR(hsv.s, c.hsv.s, 1e-6);
    EXPECT_NEAR(hsv.v, c.hsv.v, 1e-6);
    const Hls hls = rgb_to_hls(c.rgb);
    EXPECT_NEAR(hls.h, c.hls.h, 1e-6);
    EXPECT_NEAR(hls.l, c.hls.l, 1e-6);
    EXPECT_NEAR(hls.s, c.hls.s, 1e-6);
  }
}

TEST(PaintColorModels, HueWrapsAndOutOfRangeFractionsClamp) {
  for (float s : {0.3f, 1.0f})
    EXPECT_EQ(hsv_to_rgb({1.0f, s, 0.8f}), hsv_to_rgb({0.0f, s, 0.8f}));  // hue 360 is hue 0
  EXPECT_EQ(hsv_to_rgb({-0.25f, 1, 1}), hsv_to_rgb({0.75f, 1, 1}));
  EXPECT_EQ(hls_to_rgb({1.0f, 0.5f, 1}), (Rgb8{255, 0, 0}));
  EXPECT_EQ(hsv_to_rgb({0, 2.0f, 3.0f}), (Rgb8{255, 0, 0}));
  // Converting NaN to an integer is undefined in C++, so it has to be caught before the cast.
  EXPECT_EQ(fraction_to_byte(std::nanf("")), 0);
  EXPECT_EQ(fraction_to_byte(-1), 0);
  EXPECT_EQ(fraction_to_byte(0.5f), 128);  // 127.5 + 0.5 truncates to 128
  EXPECT_EQ(fraction_to_byte(7), 255);
}

TEST(PaintColorModels, PlainCmykFormula) {
  // With k at 1 the usual division by 1 - k would be 0 / 0; the inks must come out as 0, not NaN.
  EXPECT_EQ(rgb_to_cmyk({0, 0, 0}), (Cmyk{0, 0, 0, 1}));
  EXPECT_EQ(rgb_to_cmyk({255, 255, 255}), (Cmyk{0, 0, 0, 0}));
  const Cmyk red = rgb_to_cmyk({255, 0, 0});
  EXPECT_EQ(red, (Cmyk{0, 1, 1, 0}));
  EXPECT_EQ(cmyk_to_rgb({0, 0, 0, 1}), (Rgb8{0, 0, 0}));
  // (1 - 0.5) x 255 = 127.5, which rounds up to 128.
  EXPECT_EQ(cmyk_to_rgb({0.5f, 0, 0, 0}), (Rgb8{128, 255, 255}));
  EXPECT_EQ(cmyk_to_rgb({-1, 2, 0, 0}), (Rgb8{255, 0, 255}));  // inks clamped
}

TEST(PaintColorModels, PressProfileDirectionsAreChosenOnTheirOwn) {
  PressCmyk only_to{"Press A", [](Rgb8) { return Cmyk8{255, 0, 0, 51}; }, {}};
  const Cmyk ink = rgb_to_cmyk({10, 20, 30}, &only_to);
  EXPECT_FLOAT_EQ(ink.c, 1.0f);
  // The profile's ink bytes become fractions: 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(ink.k, 0.2f);
  // Without a CMYK-to-sRGB conversion the way back is the plain formula.
  EXPECT_EQ(cmyk_to_rgb({0, 0, 0, 0}, &only_to), (Rgb8{255, 255, 255}));
  Cmyk8 seen{};
  PressCmyk only_from{"Press B", {}, [&](Cmyk8 c) {
                        seen = c;
                        return Rgb8{1, 2, 3};
                      }};
  EXPECT_EQ(cmyk_to_rgb({0.5f, 0, 1, 0}, &only_from), (Rgb8{1, 2, 3}));
  EXPECT_EQ(seen, (Cmyk8{128, 0, 255, 0}));
  EXPECT_EQ(rgb_to_cmyk({0, 0, 0}, &only_from), (Cmyk{0, 0, 0, 1}));
}

}  // namespace
}  // namespace quoril
