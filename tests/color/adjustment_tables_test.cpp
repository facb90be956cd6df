/*
 * Checks the lookup data built from adjustment parameters, and the loops that run pixels through
 * it. prepare_adjustment turns a kind into one of several forms, among them per-channel tables and
 * a grey ramp, which the early tests open with std::get and probe at chosen bytes. The colour
 * lattices are built directly and read at their stored points, so those checks involve no
 * interpolation. The last tests push whole pixel buffers through the lattices and tables,
 * comparing a long run with lone pixels, or no selection with a full one.
 */
#include "color/adjustment_sanitize.h"
#include "color/adjustments/color_lattice.h"
#include "color/adjustments/prepared_adjustment.h"
#include "color/adjustments/tone_tables.h"
#include "color/filters/filter_pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace quoril {
namespace {

// The reference points into p. Callers pass a temporary, so they must copy the table, as const
// auto does, or use it within the same expression; a const auto& would dangle.
const std::array<float, 256>& red_table(const PreparedAdjustment& p) {
  return std::get<AdjustmentChannelTables>(p).tables[0];
}
// r, g and b are lattice positions from 0 to kLatticeSide - 1, not bytes. Each point holds three
// consecutive bytes, hence the factor 3.
std::array<std::uint8_t, 3> at(const ColorLattice& l, std::size_t r, std::size_t g, std::size_t b) {
  const std::size_t i = lattice_index(r, g, b) * 3;
  return {l.rgb[i], l.rgb[i + 1], l.rgb[i + 2]};
}
// Lattice point of a byte on the grid (0, 8, ..., 128, 135, ..., 255).
std::size_t point_of(int byte) {
  for (std::size_t k = 0; k < kLatticeSide; ++k)
    if (lattice_byte(k) == byte) return k;
  // Records a failure but does not stop the test, which goes on reading point 0; later mismatches
  // may only be echoes of this one.
  ADD_FAILURE() << byte << " is not a lattice byte";
  return 0;
}
std::array<std::uint8_t, 3> at_bytes(const ColorLattice& l, int r, int g, int b) {
  return at(l, point_of(r), point_of(g), point_of(b));
}
// A failed ASSERT leaves only this helper, not the calling test, and needs it to return void.
void expect_near_identity(const ColorLattice& l, int tolerance) {
  for (std::size_t g = 0; g < kLatticeSide; ++g)
    for (std::size_t b = 0; b < kLatticeSide; ++b)
      for (std::size_t r = 0; r < kLatticeSide; ++r) {
        const auto e = at(l, r, g, b);
        ASSERT_LE(std::abs(e[0] - lattice_byte(r)), tolerance);
        ASSERT_LE(std::abs(e[1] - lattice_byte(g)), tolerance);
        ASSERT_LE(std::abs(e[2] - lattice_byte(b)), tolerance);
      }
}

TEST(AdjustmentTables, FormsFollowTheKind) {
  // Indexed by tag, holding the variant position of the prepared form. Posterize, tag 4, expects
  // 0, the channel tables that red_table reads; Black & White, Photo Filter and Channel Mixer,
  // tags 10, 14 and 16, share form 2.
  const std::size_t forms[21] = {0, 0, 0, 0, 0, 1, 0, 1, 2, 0, 2, 2, 2, 0, 2, 2, 2, 3, 3, 3, 3};
  for (std::uint16_t tag = 0; tag < 21; ++tag)
    EXPECT_EQ(prepare_adjustment(new_adjustment(tag)).index(), forms[tag]) << tag;
}

TEST(AdjustmentTables, LevelsHardStepAndGammaLimits) {
  // With both input ends at 0.5 there is no range to divide by, so the table becomes a step:
  // 127/255 = 0.498 gives the output black 0.2, and 128/255 = 0.502 gives the output white 0.9.
  const auto step = red_table(prepare_adjustment(LevelsData{0.5f, 0.5f, 1, 0.2f, 0.9f}));
  EXPECT_FLOAT_EQ(step[127], 0.2f);
  EXPECT_FLOAT_EQ(step[128], 0.9f);
  // Gamma is held to 0.01..9.99 while the table is built, so a zero gamma gives the same table as
  // 0.01.
  EXPECT_EQ(red_table(prepare_adjustment(LevelsData{0, 1, 0, 0, 1})),
            red_table(prepare_adjustment(LevelsData{0, 1, 0.01f, 0, 1})));
  EXPECT_EQ(red_table(prepare_adjustment(LevelsData{0, 1, 20, 0, 1})),
            red_table(prepare_adjustment(LevelsData{0, 1, 9.99f, 0, 1})));
  const auto id = red_table(prepare_adjustment(LevelsData{}));
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(id[i], i / 255.0f, 1e-6f);
}

TEST(AdjustmentTables, BrightnessContrastPosterizeInvertExposure) {
  // Contrast -1 flattens every input to mid grey, 127.5, and brightness 0.2 adds 0.2 * 127.5 =
  // 25.5, giving 0.6 throughout. At that scale brightness 1 adds 127.5, which takes byte 128 to
  // 255.5 and clips it to white.
  const auto flat = red_table(prepare_adjustment(BrightnessContrastData{0.2f, -1}));
  for (float v : flat) EXPECT_FLOAT_EQ(v, (127.5f + 25.5f) / 255.0f);
  const auto bright = red_table(prepare_adjustment(BrightnessContrastData{1, 0}));
  for (int i = 128; i < 256; ++i) EXPECT_EQ(bright[i], 1.0f);

  struct Case { std::uint32_t levels; int index; float value; };
  // The byte range is cut into equal bands. Three levels split after 85 and 170, and the middle
  // band's 127.5 is cut down to 127. Counts of 0 and 1 act as 2, and counts above 256 leave the
  // byte as it is.
  const Case posterize[] = {{2, 127, 0}, {2, 128, 1}, {0, 128, 1}, {1, 127, 0},
                            {3, 85, 0},  {3, 86, 127 / 255.0f}, {3, 170, 127 / 255.0f},
                            {3, 171, 1}, {256, 77, 77 / 255.0f}, {1000, 200, 200 / 255.0f}};
  for (const Case& c : posterize)
    EXPECT_FLOAT_EQ(red_table(prepare_adjustment(PosterizeData{c.levels}))[c.index], c.value)
        << c.levels << " levels at " << c.index;

  const auto inv = red_table(prepare_adjustment(InvertData{}));
  EXPECT_FLOAT_EQ(inv[0], 1.0f);
  EXPECT_FLOAT_EQ(inv[200], 55 / 255.0f);
  const auto ex = red_table(prepare_adjustment(ExposureData{}));
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(ex[i], i / 255.0f, 2e-6f);
  // One stop doubles linear light, not the stored value: 128/255 decodes to about 0.216, doubles
  // to 0.432 and encodes to about 0.688.
  const auto stop = red_table(prepare_adjustment(ExposureData{1, 0, 1}));
  EXPECT_NEAR(stop[128], srgb_encode(2 * srgb_decode(128 / 255.0f)), 1e-6f);
}

TEST(AdjustmentTables, ModernBrightnessContrast) {
  const auto id = red_table(prepare_adjustment(ModernBrightnessContrastData{0, 0, false}));
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(id[i], i / 255.0f, 1e-6f);
  EXPECT_DOUBLE_EQ(brightness_curve(150, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(brightness_curve(0, 0.3), 0.3);
  // A negative brightness inverts the positive one.
  const ModernBrightnessContrastData down{-40, 0, false};
  // Feeding the darkened value through the curve for +40 must bring back u. The ends are compared
  // exactly below, so black and white stay fixed.
  for (double u : {0.1, 0.5, 0.9})
    EXPECT_NEAR(brightness_curve(40, modern_brightness_contrast_value(down, u)), u, 1e-12);
  EXPECT_EQ(modern_brightness_contrast_value(down, 0.0), 0.0);
  EXPECT_EQ(modern_brightness_contrast_value(down, 1.0), 1.0);
}

TEST(AdjustmentTables, ThresholdAndGradientMapRamps) {
  auto ramp = [](const AdjustmentKind& k) { return std::get<AdjustmentGreyRamp>(prepare_adjustment(k)); };
  // A grey equal to the threshold counts as white. So a threshold of 0 turns even black white, and
  // a threshold of 1 leaves only 255 white.
  EXPECT_EQ(ramp(ThresholdData{0.5f}).entries[127][0], 0.0f);
  EXPECT_EQ(ramp(ThresholdData{0.5f}).entries[128][0], 1.0f);
  EXPECT_EQ(ramp(ThresholdData{0.0f}).entries[0][0], 1.0f);
  EXPECT_EQ(ramp(ThresholdData{1.0f}).entries[254][0], 0.0f);
  EXPECT_EQ(ramp(ThresholdData{1.0f}).entries[255][0], 1.0f);

  GradientMapData g = new_gradient_map();
  // Halfway from 0 to 255 is 127.5, rounded up to 128. Positions outside 0..1 take the nearer end.
  EXPECT_EQ(sample_gradient_map(g, 0.5f), (Rgb8{128, 128, 128}));
  EXPECT_EQ(sample_gradient_map(g, -3.0f), (Rgb8{0, 0, 0}));
  EXPECT_EQ(sample_gradient_map(g, 7.0f), (Rgb8{255, 255, 255}));
  GradientMapData rev = g;
  rev.reverse = true;
  EXPECT_EQ(sample_gradient_map(rev, 0.25f), sample_gradient_map(g, 0.75f));
  // Two stops at 0.5 make a hard edge. The position itself takes the first of them, and anything
  // beyond starts from the second: 0.75 lies halfway from {0, 200, 0} to {0, 200, 200}, giving {0,
  // 200, 100}.
  GradientMapData twin;
  twin.stop_count = 4;
  twin.stops[0] = {0.0f, {0, 0, 0}};
  twin.stops[1] = {0.5f, {100, 0, 0}};
  twin.stops[2] = {0.5f, {0, 200, 0}};
  twin.stops[3] = {1.0f, {0, 200, 200}};
  EXPECT_EQ(sample_gradient_map(twin, 0.5f), (Rgb8{100, 0, 0}));
  EXPECT_EQ(sample_gradient_map(twin, 0.75f), (Rgb8{0, 200, 100}));
  EXPECT_FLOAT_EQ(ramp(g).entries[51][1], 51 / 255.0f);
}

TEST(AdjustmentTables, CurvesSplines) {
  CurvesData id = std::get<CurvesData>(new_adjustment(1));
  const auto f = curves_channel_tables(id);
  const auto b = curves_byte_tables(id);
  for (int i = 0; i < 256; ++i) {
    EXPECT_NEAR(f[1][i], i / 255.0f, 1e-6f);
    EXPECT_EQ(b[2][i], i);
  }
  // The first half climbs steeply to 0.8 and the second gently to 1. A spline with unrestrained
  // tangents could overshoot there, so the samples must never fall or pass 1.
  AdjCurve bow;
  bow.count = 3;
  bow.points[1] = {0.5f, 0.8f};
  bow.points[2] = {1, 1};
  const auto t = curve_tangents(bow);
  float last = 0;
  for (int i = 0; i <= 96; ++i) {
    const float v = eval_curve(bow, t, i / 96.0f);
    EXPECT_GE(v, last);
    EXPECT_LE(v, 1.0f);
    last = v;
  }
  // Two neighbours at the same height force both tangents to zero, which keeps the stretch between
  // them exactly level, with no ripple.
  AdjCurve flat;
  flat.count = 4;
  flat.points[1] = {0.3f, 0.5f};
  flat.points[2] = {0.7f, 0.5f};
  flat.points[3] = {1, 1};
  const auto tf = curve_tangents(flat);
  EXPECT_EQ(tf[1], 0.0f);
  EXPECT_EQ(tf[2], 0.0f);
  for (float x : {0.35f, 0.5f, 0.65f}) EXPECT_EQ(eval_curve(flat, tf, x), 0.5f);

  CurvesData down = id;
  down.curves[0].points[0] = {0, 1};
  down.curves[0].points[1] = {1, 0};
  const auto d = curves_channel_tables(down);
  EXPECT_FLOAT_EQ(d[0][0], 1.0f);
  EXPECT_FLOAT_EQ(d[0][255], 0.0f);
  EXPECT_EQ(d[0], d[1]);  // identity channel curves copy the composite table exactly

  // Curve 0 is the composite and curve 1 belongs to table 0. The channel curve runs first: 128/255
  // falls on the level stretch and gives 0.5, which the composite bow then lifts to 0.8.
  CurvesData both = id;
  both.curves[0] = bow;
  both.curves[1] = flat;
  const auto tb = curves_channel_tables(both);
  EXPECT_FLOAT_EQ(tb[0][128], eval_curve(bow, t, eval_curve(flat, tf, 128 / 255.0f)));
}

TEST(AdjustmentTables, LevelsAndColorBalanceToneTables) {
  ChannelLevels lv;
  auto tables = build_channel_levels_tables(lv);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(tables[0][i], i);
  lv.red = {0.2f, 1, 1, 0, 1};
  EXPECT_EQ(build_channel_levels_tables(lv)[0], tables[0]);  // switch off: channel sets ignored
  lv.per_channel = true;
  // Swapped output ends flip the master, which runs after the channel's own set. Green and blue
  // keep default sets, so their tables match.
  lv.master = {0, 1, 1, 1, 0};  // inverts
  tables = build_channel_levels_tables(lv);
  EXPECT_EQ(tables[1][0], 255);
  EXPECT_EQ(tables[1][255], 0);
  EXPECT_EQ(tables[1], tables[2]);
  EXPECT_EQ(tables[0][51], 255);  // red: 0.2 maps to 0, then the master inverts
  EXPECT_EQ(tables[0][0], 255);

  ColorBalanceData cb;
  auto t = build_color_balance_tables(cb);
  for (int x = 0; x < 256; ++x) ASSERT_FLOAT_EQ(t[1][x], x / 255.0f);
  // The shadow shift is strongest at black, lifting it to 0.4, and has faded to nothing at white.
  cb.shadows[0] = 1;
  t = build_color_balance_tables(cb);
  EXPECT_FLOAT_EQ(t[0][0], 0.4f);
  EXPECT_FLOAT_EQ(t[0][255], 1.0f);
}

TEST(AdjustmentLattices, HueSaturation) {
  expect_near_identity(hsl_lattice(HslData{}), 1);
  // Hue wraps at a full turn, and the two lattices are equal byte for byte. Likewise red at 0
  // degrees turned by -120 lands on 240, pure blue.
  EXPECT_EQ(hsl_lattice(HslData{360, 0, 0}), hsl_lattice(HslData{}));
  const auto blue = at_bytes(hsl_lattice(HslData{-120, 0, 0}), 255, 0, 0);
  EXPECT_EQ(blue, (std::array<std::uint8_t, 3>{0, 0, 255}));
  const auto grey = hsl_lattice(HslData{0, -1, 0});
  const auto e = at_bytes(grey, 255, 0, 0);
  EXPECT_EQ(e[0], e[1]);
  EXPECT_EQ(e[1], e[2]);
  EXPECT_EQ(e[0], 128);  // l = 0.5
  EXPECT_EQ(at_bytes(hsl_lattice(HslData{0, 0, 1}), 8, 135, 64),
            (std::array<std::uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(at_bytes(hsl_lattice(HslData{0, 0, -1}), 8, 135, 64),
            (std::array<std::uint8_t, 3>{0, 0, 0}));
}

TEST(AdjustmentLattices, BlackWhite) {
  // The new values weigh pure red at 40 percent, 0.4 * 255 = 102, and pure blue at 20 percent, 51.
  const auto fresh = black_white_lattice(std::get<BlackWhiteData>(new_adjustment(10)));
  EXPECT_EQ(at_bytes(fresh, 255, 0, 0), (std::array<std::uint8_t, 3>{102, 102, 102}));
  EXPECT_EQ(at_bytes(fresh, 0, 0, 255), (std::array<std::uint8_t, 3>{51, 51, 51}));
  const BlackWhiteData all100{100, 100, 100, 100, 100, 100, false, {}};
  EXPECT_EQ(at_bytes(black_white_lattice(all100), 255, 0, 0),
            (std::array<std::uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(at_bytes(black_white_lattice(all100), 0, 0, 0), (std::array<std::uint8_t, 3>{0, 0, 0}));
  // A tint colours the grey but keeps its lightness, so white stays white even under pure red.
  BlackWhiteData tint = all100;
  tint.tint = true;
  tint.tint_color = {255, 0, 0};
  EXPECT_EQ(at_bytes(black_white_lattice(tint), 255, 255, 255),
            (std::array<std::uint8_t, 3>{255, 255, 255}));
}

TEST(AdjustmentLattices, VibrancePhotoFilterSelectiveColorChannelMixer) {
  EXPECT_EQ(vibrance_lattice(VibranceData{}), identity_lattice());
  const auto vib = vibrance_lattice(VibranceData{80, 0});
  // Greys have no saturation to raise, so vibrance must leave them exactly alone.
  for (int v : {0, 64, 128, 255})
    EXPECT_EQ(at_bytes(vib, v, v, v), (std::array<std::uint8_t, 3>{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)}));

  PhotoFilterData pf = std::get<PhotoFilterData>(new_adjustment(14));
  pf.density = 0;
  pf.preserve_luminosity = false;
  expect_near_identity(photo_filter_lattice(pf), 1);
  // Density is a percentage capped at 100.
  PhotoFilterData over = pf, full = pf;
  over.density = 250;
  full.density = 100;
  EXPECT_EQ(photo_filter_lattice(over), photo_filter_lattice(full));
  PhotoFilterData keep = full;
  keep.preserve_luminosity = true;
  const auto kept = photo_filter_lattice(keep);
  const auto e = at_bytes(kept, 128, 128, 128);
  // Preserving luminosity holds this weighted sum, not the single channels; one level of slack
  // covers the rounding to bytes.
  EXPECT_NEAR(0.3 * e[0] + 0.59 * e[1] + 0.11 * e[2], 128, 1.0);

  EXPECT_EQ(selective_color_lattice(SelectiveColorData{}), identity_lattice());
  // Pure red holds no cyan. Method 1 adds the full amount and drives the red channel to 0; method
  // 0 leaves it at 255, as a share of no cyan is nothing.
  SelectiveColorData sc;
  sc.ranges[0][0] = 100;  // reds: cyan +100
  sc.method = 1;
  EXPECT_EQ(at_bytes(selective_color_lattice(sc), 255, 0, 0)[0], 0);
  sc.method = 0;
  EXPECT_EQ(at_bytes(selective_color_lattice(sc), 255, 0, 0)[0], 255);

  ChannelMixerData mix = std::get<ChannelMixerData>(new_adjustment(16));
  EXPECT_EQ(channel_mixer_lattice(mix), identity_lattice());
  // In monochrome, row 0 feeds all three outputs, so only the input's red, 135, comes through.
  ChannelMixerData mono;
  mono.monochrome = true;
  mono.rows[0] = {100, 0, 0, 0, 0};
  EXPECT_EQ(at_bytes(channel_mixer_lattice(mono), 135, 8, 255), (std::array<std::uint8_t, 3>{135, 135, 135}));
  // Entry 4 of a row is a constant in percent of white: 8 + 255 clips to 255.
  mix.rows[1][4] = 100;
  EXPECT_EQ(at_bytes(channel_mixer_lattice(mix), 8, 8, 8)[1], 255);
}

TEST(AdjustmentLattices, IdentityLatticeReturnsEveryByte) {
  const ColorLattice id = identity_lattice();
  // The channels rise, fall and climb at half speed, so the colours leave the grey diagonal and
  // land between lattice points, whose spacing is uneven (128 to 135 is 7, elsewhere 8). Odd
  // pixels have zero alpha and must keep their colour too.
  std::vector<std::uint8_t> px(256 * 4);
  for (int v = 0; v < 256; ++v) {
    px[v * 4] = static_cast<std::uint8_t>(v);
    px[v * 4 + 1] = static_cast<std::uint8_t>(255 - v);
    px[v * 4 + 2] = static_cast<std::uint8_t>(v / 2);
    px[v * 4 + 3] = static_cast<std::uint8_t>(v & 1 ? 0 : 200);
  }
  const auto before = px;
  apply_lattice(id, px.data(), 256);
  EXPECT_EQ(px, before);
}

// Each kind below maps a grey to a grey, so the lattice's grey points are grey, while the
// points beside them (a thirty-second of full scale off grey) carry colour: a hue-dependent
// boost, a range's change. Every grey between the points must come out grey and in order,
// through the blocks of pixels and the lone-pixel code alike; mixing in the off-grey
// neighbours would tint greys and band a grey ramp once per lattice cell.
TEST(AdjustmentLattices, GreysBetweenThePointsStayGreyAndInOrder) {
  SelectiveColorData reds_and_blues;
  reds_and_blues.ranges[0] = {-60, 40, 30, 0};
  reds_and_blues.ranges[4] = {50, 0, -70, 10};
  struct Case {
    const char* what;
    ColorLattice lattice;
  };
  const Case cases[] = {
      {"Hue / Saturation turning and saturating", hsl_lattice({75, 0.8f, 0.2f})},
      {"Hue / Saturation darkening", hsl_lattice({-150, -0.4f, -0.5f})},
      {"Vibrance raising", vibrance_lattice({90, 30})},
      {"Vibrance lowering", vibrance_lattice({-100, -20})},
      {"Selective Color on reds and blues", selective_color_lattice(reds_and_blues)},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> blocks;
    for (int v = 0; v < 256; ++v) blocks.insert(blocks.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 255});
    std::vector<std::uint8_t> single = blocks;
    apply_lattice(c.lattice, blocks.data(), 256);
    // One call per pixel takes the lone-pixel path, while the call above covers all 256 at once.
    for (int v = 0; v < 256; ++v) apply_lattice(c.lattice, single.data() + v * 4, 1);
    for (const auto* px : {&blocks, &single})
      for (int v = 0; v < 256; ++v) {
        const std::uint8_t* p = px->data() + v * 4;
        ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << c.what << ": grey " << v << " came out " << int(p[0]) << ", "
                                                  << int(p[1]) << ", " << int(p[2]);
        // p[-4] is the red of the grey one step darker; v > 0 keeps the read inside the buffer.
        if (v > 0) ASSERT_GE(p[0], p[-4]) << c.what << ": grey " << v;
      }
  }
}

// The colour maps run eight pixels at a time where the processor allows; a lone pixel takes
// the per-pixel code. Both give the same bytes, over a grid of colours that includes white
// (the lattice's last point) and black, with and without a selection.
TEST(AdjustmentLattices, BlocksOfPixelsGiveThePerPixelBytes) {
  std::vector<std::uint8_t> px;
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 5)
        px.insert(px.end(), {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
                             static_cast<std::uint8_t>((r + g) & 255)});
  // 52 values per channel give 140,608 pixels; less 3 that is 17,575 blocks of eight and 5 left
  // over, so the tail of the loop runs too.
  const std::size_t n = px.size() / 4 - 3;  // not a whole number of blocks
  std::mt19937 rng(5);
  std::vector<std::uint8_t> mask(n);
  // About a third of the entries are forced to zero, so blocks mix unselected, partly selected and
  // fully selected pixels.
  for (auto& m : mask) m = rng() % 3 == 0 ? 0 : static_cast<std::uint8_t>(rng());

  auto compare = [&](const char* what, auto&& run) {
    for (const bool masked : {false, true}) {
      auto blocks = px;
      run(std::span<std::uint8_t>(blocks.data(), n * 4), masked ? std::span<const std::uint8_t>(mask) : Mask{});
      auto single = px;
      // Each pixel goes alone with its own mask entry, so the mask stays aligned with the pixels.
      for (std::size_t i = 0; i < n; ++i)
        run(std::span<std::uint8_t>(single.data() + i * 4, 4),
            masked ? std::span<const std::uint8_t>(&mask[i], 1) : Mask{});
      ASSERT_EQ(blocks, single) << what << (masked ? " with a selection" : "");
    }
  };
  for (const HslData& hsl : {HslData{30, 0.2f, 0.1f}, HslData{-180, -1.0f, -0.6f}, HslData{180, 1.0f, 0.9f},
                             HslData{-45, 0.5f, 0.0f}}) {
    compare("Hue / Saturation filter", [&](Pixels p, Mask m) { apply_hue_saturation(p, m, hsl); });
    const ColorLattice lattice = hsl_lattice(hsl);
    compare("Hue / Saturation lattice", [&](Pixels p, Mask) { apply_lattice(lattice, p.data(), p.size() / 4); });
  }
  // Neighbouring points of noise have nothing in common, so a wrong index or weight shows up where
  // a smooth lattice could hide it.
  ColorLattice noise;
  for (auto& v : noise.rgb) v = static_cast<std::uint8_t>(rng());
  compare("a lattice of noise", [&](Pixels p, Mask) { apply_lattice(noise, p.data(), p.size() / 4); });
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Channel tables over a whole layer (no selection) give the bytes of the selection path with
// every pixel fully selected, and leave alpha alone.
TEST(AdjustmentLattices, ChannelTablesWithoutASelectionMatchAFullSelection) {
  std::vector<std::uint8_t> px(4 * 1000);
  std::mt19937 rng(11);
  for (auto& b : px) b = static_cast<std::uint8_t>(rng());
  std::array<ByteTable, 3> tables{};
  // Three different tables, so a channel sent through the wrong one is noticed. The third wraps:
  // 40 * 7 = 280 becomes 24.
  for (int v = 0; v < 256; ++v) {
    tables[0][v] = static_cast<std::uint8_t>(255 - v);
    tables[1][v] = static_cast<std::uint8_t>(v / 2);
    tables[2][v] = static_cast<std::uint8_t>((v * 7) & 255);
  }
  auto whole = px;
  apply_channel_tables(whole, {}, tables);
  auto selected = px;
  const std::vector<std::uint8_t> all(px.size() / 4, 255);
  apply_channel_tables(selected, all, tables);
  EXPECT_EQ(whole, selected);
  // Two untouched buffers would also compare equal, so red is checked against its table as well.
  for (std::size_t i = 0; i < px.size(); i += 4) {
    ASSERT_EQ(whole[i + 3], px[i + 3]);
    ASSERT_EQ(whole[i], tables[0][px[i]]);
  }
}

}  // namespace
}  // namespace quoril
