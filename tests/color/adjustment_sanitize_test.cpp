/*
 * Checks how damaged adjustment parameters are repaired in place, and how single channels are read
 * and written by number. Apart from the curve case, which calls sanitize_curve directly, the
 * repair cases wrap a data struct in an AdjustmentKind, run sanitize_adjustment and read it back
 * with std::get, which throws if another kind is held. Curves and gradient maps add sorting, ties
 * and slots past the count.
 */
#include "color/adjustment_sanitize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quoril {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The replacement belongs to the field, not to the bad value: minus infinity in the last Levels
// field becomes 1, not the low end. Finite values pass untouched here, even a saturation of -5.
TEST(AdjustmentSanitize, NonFiniteParametersTakeTheirRepairValues) {
  AdjustmentKind levels{LevelsData{kNan, 0.8f, kInf, 0.1f, -kInf}};
  sanitize_adjustment(levels);
  EXPECT_EQ(std::get<LevelsData>(levels), (LevelsData{0, 0.8f, 1, 0.1f, 1}));

  AdjustmentKind exposure{ExposureData{kNan, 0.25f, kNan}};
  sanitize_adjustment(exposure);
  EXPECT_EQ(std::get<ExposureData>(exposure), (ExposureData{0, 0.25f, 1}));

  AdjustmentKind finite{HslData{10, -5, 2}};
  sanitize_adjustment(finite);
  EXPECT_EQ(std::get<HslData>(finite), (HslData{10, -5, 2}));
}

TEST(AdjustmentSanitize, SpatialKindsAreClampedToTheirRanges) {
  AdjustmentKind sharpen{SharpenData{-1, 0.1f, false, 3}};
  sanitize_adjustment(sharpen);
  EXPECT_EQ(std::get<SharpenData>(sharpen), (SharpenData{0, 0.5f, false, 3}));
  // Non-finite input is replaced, not clamped: NaN becomes 1 and infinity 2, while the finite
  // values above stop at the low ends 0 and 0.5.
  AdjustmentKind sharpen_nan{SharpenData{kNan, kInf, true, 0}};
  sanitize_adjustment(sharpen_nan);
  EXPECT_EQ(std::get<SharpenData>(sharpen_nan), (SharpenData{1, 2, true, 0}));

  const std::pair<float, float> blurs[] = {{100, 85}, {-3, 0}, {kNan, 0}};
  for (auto [in, out] : blurs) {
    AdjustmentKind blur{GaussianBlurData{in}};
    sanitize_adjustment(blur);
    EXPECT_EQ(std::get<GaussianBlurData>(blur).radius, out) << in;
  }
  const std::pair<std::uint32_t, std::uint32_t> medians[] = {{0, 1}, {1, 1}, {2, 2}, {7, 2}};
  for (auto [in, out] : medians) {
    AdjustmentKind m{MedianData{in}};
    sanitize_adjustment(m);
    EXPECT_EQ(std::get<MedianData>(m).radius, out) << in;
  }
  AdjustmentKind motion{MotionBlurData{kNan, 500}};
  sanitize_adjustment(motion);
  EXPECT_EQ(std::get<MotionBlurData>(motion), (MotionBlurData{0, 128}));
  // Zero levels survive the repair; the table builder copes with them by treating fewer than two
  // levels as two.
  AdjustmentKind posterize{PosterizeData{0}};
  sanitize_adjustment(posterize);
  EXPECT_EQ(std::get<PosterizeData>(posterize).levels, 0u);
}

TEST(AdjustmentSanitize, CurvesAreRepairedAndSortedStably) {
  // A count of 1 or 17 is out of range, so the whole curve is replaced by the identity.
  for (std::uint8_t count : {std::uint8_t{1}, std::uint8_t{17}}) {
    AdjCurve c;
    c.count = count;
    EXPECT_TRUE(sanitize_curve(c));
    EXPECT_EQ(c, identity_curve());
  }
  // Both NaN halves become 0.5, so points 0 and 1 tie at x = 0.5. Sorting brings x = 0.1 to the
  // front and keeps the tied pair in its old order, y 0.5 before y 0.2. Slot 5 lies past the count
  // and is zeroed whole, its finite 0.3 included.
  AdjCurve c;
  c.count = 3;
  c.points[0] = {0.5f, kNan};
  c.points[1] = {kNan, 0.2f};
  c.points[2] = {0.1f, 0.9f};
  c.points[5] = {kInf, 0.3f};
  EXPECT_TRUE(sanitize_curve(c));
  EXPECT_EQ(c.points[0], (AdjCurvePoint{0.1f, 0.9f}));
  EXPECT_EQ(c.points[1], (AdjCurvePoint{0.5f, 0.5f}));
  EXPECT_EQ(c.points[2], (AdjCurvePoint{0.5f, 0.2f}));
  EXPECT_EQ(c.points[5], (AdjCurvePoint{0, 0}));
  // The result tells whether anything was changed, so a repaired curve reports false the second
  // time.
  EXPECT_FALSE(sanitize_curve(c));
}

TEST(AdjustmentSanitize, GradientMapsAreRepaired) {
  GradientMapData nine;
  nine.stop_count = 9;
  AdjustmentKind k{nine};
  sanitize_adjustment(k);
  EXPECT_EQ(std::get<GradientMapData>(k), new_gradient_map());

  // The NaN position becomes 1 and ties with the first stop, which stays ahead of it after
  // sorting. The selection, 7, is brought down to 2, the last stop in use.
  GradientMapData g;
  g.stop_count = 3;
  g.stops[0] = {1.0f, {1, 1, 1}};
  g.stops[1] = {0.0f, {2, 2, 2}};
  g.stops[2] = {kNan, {3, 3, 3}};
  g.stops[6].position = kInf;
  g.selected_stop = 7;
  AdjustmentKind gk{g};
  sanitize_adjustment(gk);
  const auto& r = std::get<GradientMapData>(gk);
  EXPECT_EQ(r.stops[0], (GradientMapStop{0.0f, {2, 2, 2}}));
  EXPECT_EQ(r.stops[1], (GradientMapStop{1.0f, {1, 1, 1}}));
  EXPECT_EQ(r.stops[2], (GradientMapStop{1.0f, {3, 3, 3}}));
  EXPECT_EQ(r.stops[6].position, 0.0f);
  EXPECT_EQ(r.selected_stop, 2);
}

TEST(AdjustmentSanitize, ChannelsAndNewValues) {
  EXPECT_FALSE(adjustment_has_channel(ExposureData{}, 18));
  EXPECT_TRUE(adjustment_has_channel(LevelsData{}, 20));
  EXPECT_TRUE(adjustment_has_channel(HslData{}, 15));
  EXPECT_FALSE(adjustment_has_channel(CurvesData{}, 18));
  // A tag is also the variant's index, so the order of the alternatives must not change.
  for (std::uint16_t tag = 0; tag < 21; ++tag) {
    AdjustmentKind k = new_adjustment(tag);
    EXPECT_EQ(k.index(), tag);
    AdjustmentKind repaired = k;
    sanitize_adjustment(repaired);
    EXPECT_EQ(repaired, k) << "the new value of kind " << tag << " needs no repair";
  }
  EXPECT_EQ(std::get<PosterizeData>(new_adjustment(4)).levels, 6u);
  EXPECT_STREQ(adjustment_display_name(HslData{}), "Hue / Saturation");

  // Equality also compares slots a curve does not use: a stray point 9 alone makes two identity
  // curves differ.
  CurvesData a, b;
  for (auto& c : a.curves) c = identity_curve();
  b = a;
  b.curves[2].points[9] = {0.5f, 0.5f};
  EXPECT_NE(AdjustmentKind{a}, AdjustmentKind{b});
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// A channel the kind lacks reads as empty and refuses the write. Keyed values are clamped to the
// channel's range: a hue of 400 stops at 180 and does not wrap to 40. Level counts are rounded, so
// 7.5 gives 8.
TEST(AdjustmentChannels, ValuesAndKeyedWrites) {
  AdjustmentKind levels = LevelsData{0.1f, 0.9f, 2, 0, 1};
  EXPECT_EQ(adjustment_channel_value(levels, 20), 2.0f);
  EXPECT_FALSE(adjustment_channel_value(levels, 12));
  EXPECT_TRUE(apply_adjustment_channel(levels, 20, 0.0f));
  EXPECT_EQ(std::get<LevelsData>(levels).gamma, 0.1f);  // keyed range 0.1..9.99
  AdjustmentKind post = PosterizeData{4};
  EXPECT_EQ(adjustment_channel_value(post, 24), 4.0f);
  apply_adjustment_channel(post, 24, 7.5f);
  EXPECT_EQ(std::get<PosterizeData>(post).levels, 8u);
  apply_adjustment_channel(post, 24, 900.0f);
  EXPECT_EQ(std::get<PosterizeData>(post).levels, 255u);
  AdjustmentKind hsl = HslData{};
  apply_adjustment_channel(hsl, 15, 400.0f);
  EXPECT_EQ(std::get<HslData>(hsl).hue, 180.0f);
  AdjustmentKind curves = CurvesData{};
  EXPECT_FALSE(apply_adjustment_channel(curves, 18, 1.0f));
}

}  // namespace
}  // namespace quoril
