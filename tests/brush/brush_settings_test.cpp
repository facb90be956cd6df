// Brush settings edits and their clamps, resetting a brush, the pen pressure calibration
// session, tip and grain images, and the box blur.
#include "brush/box_blur.h"
#include "common/numeric.h"
#include "brush/builtin_brushes.h"
#include "brush/library/brush_images.h"
#include "brush/library/brush_params.h"
#include "brush/library/brush_settings.h"
#include "settings/app_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace quoril;

namespace {

// Infinity and NaN are separate cases because the setters treat them differently: an infinite
// angle is stored as 0, while a NaN opacity is refused and the old value stays.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(BrushSettings, SingleValuesAreClampedIntoTheirRanges) {
  struct Case {
    BrushParam param;
    float given;
    float stored;
  };
  // Most parameters stop at their nearest bound, but the two rotations wrap by a full turn. Angle
  // 4 becomes 4 - 2π, about -2.28, while -1 stays, so its range is centred on zero; texture
  // rotation -1 becomes 2π - 1, about 5.28, so its range starts at zero. The infinite inputs end
  // at fixed values, not at the upper bound: 0 for the delay and the angle, 1 for the spacing
  // coefficient.
  const Case cases[] = {
      {BrushParam::Size, 0, 1},
      {BrushParam::Size, 5000, 2000},
      {BrushParam::Stabilization, 1, 0.95f},
      {BrushParam::ScatterCount, 0, 1},
      {BrushParam::ScatterCount, 40, 16},
      {BrushParam::Spacing, 0, 0.001f},
      {BrushParam::Scatter, 3, 1},
      {BrushParam::StabilizerDelay, kInf, 0},
      {BrushParam::StabilizerDelay, 100, 64},
      {BrushParam::TailAggressiveness, kNaN, 0},
      {BrushParam::AutoSpacingCoefficient, kInf, 1},
      {BrushParam::AutoSpacingCoefficient, 0.1f, 0.25f},
      {BrushParam::EdgeSoftness, 9, 1.5f},
      {BrushParam::TaperIn, 500, 200},
      {BrushParam::Angle, 4, 4 - 2 * kPi},
      {BrushParam::Angle, -1, -1},
      {BrushParam::Angle, kInf, 0},
      {BrushParam::TextureRotation, -1, 2 * kPi - 1},
  };
  for (const Case& c : cases) {
    BrushPreset p = default_brush_preset();
    // Both fields start away from 0 so that the cases expecting 0 prove that the setter wrote it.
    // Had the infinite delay been ignored, 5 would still be there.
    p.stabilizer_delay = 5;
    p.tail_aggressiveness = 0.5f;
    set_brush_param(p, c.param, c.given);
    EXPECT_NEAR(*brush_param(p, c.param), c.stored, 1e-5f) << static_cast<int>(c.param) << " given " << c.given;
  }
  // A plain NaN keeps the value.
  BrushPreset p = default_brush_preset();
  // The return value tells the caller whether the edit was accepted. Tail aggressiveness, in the
  // table above, turns the same NaN into 0 instead.
  EXPECT_FALSE(set_brush_param(p, BrushParam::Opacity, kNaN));
  EXPECT_EQ(p.opacity, 1.0f);
}

TEST(BrushSettings, SmudgeModeClearsTheBlurFlagWhateverItSets) {
  // Turning smudge off must clear blur as well, so both values run against a preset that has both
  // flags set.
  for (float value : {0.0f, 1.0f}) {
    BrushPreset p = default_brush_preset();
    p.smudge = true;
    p.blur = true;
    EXPECT_TRUE(set_brush_param(p, BrushParam::SmudgeMode, value));
    EXPECT_EQ(p.smudge, value != 0);
    EXPECT_FALSE(p.blur);
  }
  BrushPreset p = default_brush_preset();
  EXPECT_FALSE(set_brush_param(p, BrushParam::BlendMode, 26));  // Pass Through is no brush mode
  EXPECT_TRUE(set_brush_param(p, BrushParam::BlendMode, 3));
  EXPECT_EQ(p.blend_mode, 3);
}

TEST(BrushSettings, DynamicsRecordsAreClampedAndSorted) {
  BrushPreset p = default_brush_preset();
  PressurePoints pts;
  // The points arrive from x = 1 down to 0, so keeping the first eight drops i = 1 and i = 0 and
  // leaves 2/9 at the front. Sorting before the cut would drop 8/9 and 1 instead, and the front
  // would be 0.
  for (int i = 9; i >= 0; --i) pts.points.push_back({i / 9.0f, i == 5 ? 2.0f : i / 9.0f});
  // The fields beside the curve are cleaned one by one: -1 rises to 0, 2 falls to 1 and the NaN
  // ends as 0, so a single bad number does not make the whole record fail.
  set_brush_dynamics(p, {BrushDynamicsTarget::Size, Dynamics{true, pts, -1, 2, 0.5f, kNaN}});
  const auto& stored = std::get<PressurePoints>(p.size_dynamics.curve).points;
  ASSERT_EQ(stored.size(), 8u);  // the first eight given, then sorted
  EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end(), [](auto a, auto b) { return a.x < b.x; }));
  EXPECT_FLOAT_EQ(stored.front().x, 2 / 9.0f);
  EXPECT_FLOAT_EQ(stored[3].y, 1.0f);  // the point at 5/9 had y 2
  EXPECT_EQ(p.size_dynamics.minimum, 0);
  EXPECT_EQ(p.size_dynamics.speed, 1);
  EXPECT_EQ(p.size_dynamics.jitter, 0);

  // A gamma exponent has its own ceiling, 10 becoming 4, and the curve is stored although the
  // record's leading flag is false.
  set_brush_dynamics(p, {BrushDynamicsTarget::Roundness, Dynamics{false, PressureGamma{10}, 0, 0, 0, 0}});
  EXPECT_EQ(std::get<PressureGamma>(p.roundness_dynamics.curve).exponent, 4.0f);
  EXPECT_EQ(p.size_dynamics.minimum, 0);  // the other records untouched
}

TEST(BrushSettings, StructuredEdits) {
  BrushPreset p = default_brush_preset();
  // Each member follows its own rule: the angle wraps as it does for a single value, the jitter 3
  // is cut to 1, and mode number 2 ends as AngleMode::Fixed.
  set_brush_tip_angle(p, {4, 3, 2});
  EXPECT_NEAR(p.angle, 4 - 2 * kPi, 1e-5f);
  EXPECT_EQ(p.angle_jitter, 1);
  EXPECT_EQ(p.angle_mode, AngleMode::Fixed);

  // The six values are limited separately to 0..1 and read back in the order given. The exact
  // comparison below also shows that values already in range, such as 0.2, come through unrounded.
  set_brush_color_jitter(p, {{1.5f, 0.2f, -1, 0.3f, 0.4f, kNaN}});
  const BrushColorJitter j = brush_color_jitter(p);
  EXPECT_EQ(j.values, (std::array<float, 6>{1, 0.2f, 0, 0.3f, 0.4f, 0}));

  // Density 2 is cut to 1, but brightness -3 stops at -1 and not at 0, since brightness is signed.
  set_brush_color_mixing(p, {0.5f, 2, 0.25f, 1, -3});
  const BrushColorMixing m = brush_color_mixing(p);
  EXPECT_EQ(m.density, 1);
  EXPECT_EQ(m.mode, 1);
  EXPECT_EQ(m.brightness, -1);
}

// The library lists the built-in brushes first and one user brush last. Tests edit state_, while
// stored_ keeps an untouched copy of the user brush, with size 50, for the reset to return to.
class ResetBrush : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.library.presets = build_builtin_brushes();
    // The count has to be taken before the user brush is appended, or that brush would be numbered
    // among the built-in ones.
    state_.library.builtin_count = state_.library.presets.size();
    BrushPreset mine = default_brush_preset();
    mine.name = "Mine";
    mine.size = 50;
    state_.library.presets.push_back(mine);
    stored_.push_back(mine);
  }
  BrushLibraryState state_;
  std::vector<BrushPreset> stored_;
};

TEST_F(ResetBrush, BuiltinReturnsToItsShippedValuesInItsFolder) {
  state_.current_brush_index = 2;
  // The size is read before the edit, because the next line writes into this same preset.
  const float shipped = state_.library.presets[2].size;
  current_brush_preset_mut(state_).size = shipped + 7;
  state_.library.presets[2].category = "My folder";
  // Cleared after the edits, so that the final check can only pass if the reset itself marks the
  // library as changed.
  state_.library.unsaved = false;
  reset_brush_settings(state_, stored_);
  EXPECT_EQ(state_.library.presets[2].size, shipped);
  EXPECT_EQ(state_.library.presets[2].category, "My folder");
  EXPECT_TRUE(state_.library.edited_builtins.empty());
  EXPECT_TRUE(state_.library.unsaved);
}

TEST_F(ResetBrush, UserBrushReturnsToItsStoredCopyOrStaysWithoutOne) {
  // SetUp appends the user brush last, so the last index selects it.
  state_.current_brush_index = state_.library.presets.size() - 1;
  current_brush_preset_mut(state_).size = 9;
  reset_brush_settings(state_, stored_);
  EXPECT_EQ(current_library_brush(state_).size, 50);

  current_brush_preset_mut(state_).size = 9;
  reset_brush_settings(state_, {});  // no stored copy: nothing changes
  EXPECT_EQ(current_library_brush(state_).size, 9);

  state_.brush_draft = default_brush_preset();  // a draft blocks the reset
  reset_brush_settings(state_, stored_);
  EXPECT_EQ(current_library_brush(state_).size, 9);

  state_.active_tool = kBrushToolEraser;  // the eraser returns to its default
  // The draft set above is still present, so this also shows that a draft does not hold back the
  // eraser's reset.
  state_.eraser_brush.size = 3;
  reset_brush_settings(state_, stored_);
  EXPECT_EQ(state_.eraser_brush.size, default_eraser_brush().size);
}

TEST(PressureCalibration, SessionsStartFromTheDeviceAndStoreTheirCurve) {
  AppSettings settings;
  settings.pen_pressure_curve = PressureGamma{2};
  PressureCalibration s = start_pressure_calibration(settings, "Pen A");
  EXPECT_EQ(s.curve, PressureCurve(PressureGamma{2}));  // no device entry: the global curve

  // Readings above 1 are cut to 1 and kept, so 3 is recorded as 1.0, while negative and NaN
  // readings are refused. That leaves two samples out of four calls.
  add_calibration_sample(s, 0.5f, "Pen A", settings);
  add_calibration_sample(s, 3, "Pen A", settings);
  EXPECT_FALSE(add_calibration_sample(s, -1, "Pen A", settings));
  EXPECT_FALSE(add_calibration_sample(s, kNaN, "Pen A", settings));
  EXPECT_EQ(s.samples, (std::vector<float>{0.5f, 1.0f}));
  settings.pen_pressure_profiles.push_back({"Pen B", PressureGamma{3}});
  // This curve is never applied, so the sample from the other pen discards it together with the
  // samples of Pen A.
  s.curve = PressureGamma{0.7f};
  add_calibration_sample(s, 0.25f, "Pen B", settings);  // another pen starts over from its own curve
  EXPECT_EQ(s.samples, std::vector<float>{0.25f});
  EXPECT_EQ(s.device, "Pen B");
  EXPECT_EQ(s.curve, PressureCurve(PressureGamma{3}));
  // Without an entry for Pen B, the first apply below has to append one. The session already holds
  // its device name and curve, so it carries on regardless.
  settings.pen_pressure_profiles.clear();
  s.samples.assign(kCalibrationSampleCap, 0.5f);
  EXPECT_FALSE(add_calibration_sample(s, 0.5f, "Pen B", settings)) << "the 4,001st sample is dropped";

  // A curve with a single point is refused, so the session keeps its curve until the gamma curve
  // below is accepted.
  EXPECT_FALSE(propose_calibration_curve(s, PressurePoints{{{0, 0.5f}}}));
  EXPECT_TRUE(propose_calibration_curve(s, PressureGamma{1.5f}));
  apply_pressure_calibration(s, settings);
  ASSERT_EQ(settings.pen_pressure_profiles.size(), 1u);  // a new device entry is appended
  EXPECT_TRUE(propose_calibration_curve(s, PressureGamma{0.5f}));
  apply_pressure_calibration(s, settings);
  ASSERT_EQ(settings.pen_pressure_profiles.size(), 1u);  // and replaced the next time
  EXPECT_EQ(settings.pen_pressure_profiles[0].curve, PressureCurve(PressureGamma{0.5f}));
  // A new session for the same pen picks up the curve applied last, which closes the loop from
  // storing to loading.
  EXPECT_EQ(start_pressure_calibration(settings, "Pen B").curve, PressureCurve(PressureGamma{0.5f}));
}

// The lookup goes from the pen's own entry to the shared curve, then the shared gamma, then
// linear. Each step adds a setting of higher rank while the lower ones stay set, so a wrong order
// would show.
TEST(PressureCalibration, APenTakesItsOwnResponseElseTheSharedOne) {
  AppSettings settings;
  EXPECT_EQ(pen_curve_for_device(settings, ""), PressureCurve(PressureGamma{1}));  // nothing stored: linear
  settings.pen_pressure_gamma = 2.5f;
  EXPECT_EQ(pen_curve_for_device(settings, "Pen A"), PressureCurve(PressureGamma{2.5f}));
  settings.pen_pressure_curve = PressurePoints{{{0.1f, 0}, {1, 1}}};  // the curve wins over the gamma
  EXPECT_EQ(pen_curve_for_device(settings, "Pen A"), *settings.pen_pressure_curve);
  settings.pen_pressure_profiles = {{"Pen A", PressureGamma{0.5f}}, {"Pen A", PressureGamma{3}}};
  EXPECT_EQ(pen_curve_for_device(settings, "Pen A"), PressureCurve(PressureGamma{0.5f}));  // the first entry
  EXPECT_EQ(pen_curve_for_device(settings, ""), *settings.pen_pressure_curve);
  // The shared curve is still set here, yet the result is linear: an unusable entry for a pen does
  // not fall through to the shared settings.
  settings.pen_pressure_profiles = {{"Pen A", PressurePoints{{{0, 0.5f}}}}};  // unusable: linear
  EXPECT_EQ(pen_curve_for_device(settings, "Pen A"), PressureCurve(PressureGamma{1}));
}

// --- Images ----------------------------------------------------------------------------

std::vector<std::uint8_t> rgba(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  // The same four bytes are repeated for every pixel, so a 2 by 1 image is eight bytes. In a
  // uniform image scaling cannot disturb the values, and the size tests depend on dimensions
  // alone.
  std::vector<std::uint8_t> out;
  for (std::uint32_t i = 0; i < w * h; ++i) out.insert(out.end(), px.begin(), px.end());
  return out;
}

TEST(BrushImages, TipCoverageFromAlphaOrDarkness) {
  // Opaque: darkness is the shape; white on white has none.
  auto tip = image_to_tip_coverage(2, 1, rgba(2, 1, {0, 0, 0, 255}));
  EXPECT_EQ(tip->pixels, (std::vector<std::uint8_t>{255, 255}));
  EXPECT_FALSE(tip_has_shape(*image_to_tip_coverage(3, 3, rgba(3, 3, {255, 255, 255, 255}))));
  // With transparency the alpha is the shape.
  tip = image_to_tip_coverage(1, 1, rgba(1, 1, {0, 0, 0, 100}));
  // The pixel is black, so judging by darkness would give 255. The result of 100 shows that one
  // pixel that is not opaque is enough to switch to alpha.
  EXPECT_EQ(tip->pixels, std::vector<std::uint8_t>{100});
  EXPECT_FALSE(image_to_tip_coverage(2, 2, rgba(1, 1, {0, 0, 0, 1})));  // size mismatch
  // Large images come down to 512 on the longer side.
  tip = image_to_tip_coverage(1024, 300, rgba(1024, 300, {0, 0, 0, 200}));
  // 1024 is halved to 512 and the other side follows in proportion, from 300 to 150.
  EXPECT_EQ(tip->width, 512u);
  EXPECT_EQ(tip->height, 150u);
}

TEST(BrushImages, OrientationTogglesUndoThemselves) {
  BrushPreset p = default_brush_preset();
  EXPECT_FALSE(set_brush_tip_orientation(p, true, false, false));  // no tip image
  set_brush_tip_image(p, TipImage{2, 2, {0, 10, 20, 30}});
  // Holds on to the first image by pointer. An edit that wrote into the shared pixels, instead of
  // giving the preset a new image, would show up in the last check.
  const auto imported = p.tip;
  ASSERT_TRUE(set_brush_tip_orientation(p, false, true, false));
  EXPECT_EQ(p.tip->pixels, (std::vector<std::uint8_t>{10, 0, 30, 20}));
  // The flags state the whole wanted orientation, not a change to the current one. From the
  // imported 0, 10, 20, 30, both flips give 30, 20, 10, 0, and inverting gives 225, 235, 245, 255.
  ASSERT_TRUE(set_brush_tip_orientation(p, true, true, true));
  EXPECT_EQ(p.tip->pixels, (std::vector<std::uint8_t>{225, 235, 245, 255}));
  EXPECT_FALSE(set_brush_tip_orientation(p, true, true, true));  // nothing differs
  ASSERT_TRUE(set_brush_tip_orientation(p, false, false, false));
  EXPECT_EQ(*p.tip, *imported);
  EXPECT_EQ(imported->pixels, (std::vector<std::uint8_t>{0, 10, 20, 30}));  // never changed in place
}

TEST(BrushImages, GrainImagesAndLevels) {
  const GrainTexture big = make_grain_image(2000, 1000, rgba(2000, 1000, {100, 100, 100, 255}), false);
  // The longer side sets the factor: 2000 becomes 512, and 1000 would then be exactly 256. The
  // last argument alone raises the starting strength from 0.8 to 1.
  EXPECT_EQ(big.width, 512u);
  EXPECT_EQ(big.height, 256u);
  EXPECT_FLOAT_EQ(big.strength, 0.8f);
  EXPECT_FLOAT_EQ(make_grain_image(1, 1, rgba(1, 1, {0, 0, 0, 255}), true).strength, 1.0f);

  GrainTexture g;
  g.width = 3;
  g.height = 1;
  g.pixels = {0, 128, 200};
  const auto imported = g.pixels;
  // The middle is 127.5, which is why 128 moves: 127.5 + 3 × 0.5 = 129. For 200 the sum is 345,
  // cut to 255, and for 0 it is -255, cut to 0.
  apply_grain_levels(g, false, 0, 1);  // contrast 1 triples the distance from mid-grey
  EXPECT_EQ(g.pixels, (std::vector<std::uint8_t>{0, 129, 255}));
  apply_grain_levels(g, false, 0, -1);  // contrast -1 is flat mid-grey
  EXPECT_EQ(g.pixels, (std::vector<std::uint8_t>{128, 128, 128}));
  // The pixels are all 128 at this point, yet the inverse of 0, 128, 200 comes out. Levels are
  // worked out from the kept imported pixels, so edits do not pile up losses.
  apply_grain_levels(g, true, 0, 0);
  EXPECT_EQ(g.pixels, (std::vector<std::uint8_t>{255, 127, 55}));
  apply_grain_levels(g, false, 0, 0);  // the imported pixels exactly
  EXPECT_EQ(g.pixels, imported);
  // With neutral levels the pixels are the imported ones again, so no separate source is kept.
  EXPECT_FALSE(g.source);

  BrushPreset p = default_brush_preset();
  EXPECT_FALSE(set_brush_grain_settings(p, {0, 0, false, 1, 1, 0, 0}));  // empty slot
  p.dual_tip = std::make_shared<const GrainTexture>(g);
  EXPECT_FALSE(set_brush_grain_settings(p, {0, 2, false, 1, 1, 0, 0}));  // no such slot
  // The texture in the preset is shared and const, so the edit has to swap in a changed one. Scale
  // 40 is cut to 16, and since the contrast is not zero, the source now holds the imported pixels.
  ASSERT_TRUE(set_brush_grain_settings(p, {1, 1, false, 40, 0.5f, 0, 0.5f}));
  EXPECT_EQ(p.dual_tip->scale, 16);
  EXPECT_EQ(p.dual_tip->strength, 0.5f);
  EXPECT_EQ(p.dual_tip->mode, GrainMode::Subtract);
  EXPECT_EQ(*p.dual_tip->source, imported);
}

TEST(BrushImages, TipSetImportText) {
  // The first member is the number added; the number skipped in the text is the length of the list
  // of names.
  TipSetImport r{2, {"/a/clear.png (transparent / no shape)"}};
  EXPECT_EQ(tip_set_import_text(r), "Added 2 tip image(s); skipped 1:\n/a/clear.png (transparent / no shape)");
}

// --- Box blur --------------------------------------------------------------------------

std::vector<std::uint8_t> blur(const std::vector<std::uint8_t>& src, std::uint32_t w, std::uint32_t h,
                               std::uint32_t r, BlurRect rect, std::vector<std::uint8_t>* pass1 = nullptr) {
  std::vector<std::uint8_t> mid, out;
  // The row pass fills mid and returns its layout, which the column pass needs to read mid, so the
  // two calls must run in this order.
  const BoxBlurRows rows = box_blur_rows(src, w, h, r, rect, mid);
  if (pass1) *pass1 = mid;
  box_blur_columns(mid, rows, r, rect, out);
  return out;
}

TEST(BoxBlur, CornerRepeatsEdgesAndUniformImagesStay) {
  std::vector<std::uint8_t> src(4 * 4 * 4, 0);
  std::fill(src.begin(), src.begin() + 4, 255);  // one white pixel at (0, 0)
  std::vector<std::uint8_t> mid;
  const auto out = blur(src, 4, 4, 1, {0, 0, 0, 0}, &mid);
  // At x = 0 the window covers -1, 0 and 1, and -1 repeats the edge: (255 + 255 + 0) / 3 = 170.
  // The column pass then gives (170 + 170 + 0) / 3 = 113.
  EXPECT_EQ(mid[0], 170);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{113, 113, 113, 113}));

  const auto grey = rgba(37, 23, {10, 200, 77, 128});
  const auto same = blur(grey, 37, 23, 5, {3, 2, 30, 20});
  // The rectangle includes both ends, so 3..30 by 2..20 yields 28 by 19 pixels.
  EXPECT_EQ(same, rgba(28, 19, {10, 200, 77, 128}));

  // A radius beyond the image still averages with repeated edges.
  const std::vector<std::uint8_t> two = {0, 0, 0, 0, 90, 90, 90, 90};
  // The window has 21 samples. At x = 0, eleven of them read 0 and ten read 90, giving 900 / 21 =
  // 42.9; at x = 1 it is ten and eleven, giving 990 / 21 = 47.1.
  EXPECT_EQ(blur(two, 2, 1, 10, {0, 0, 1, 0}), (std::vector<std::uint8_t>{43, 43, 43, 43, 47, 47, 47, 47}));
}

TEST(BoxBlur, ChunksOfTheVerticalPass) {
  // An even share of 100 rows among 8 would be about 12, which is raised to the minimum of 16. A
  // share of 125 stands, 5 rows cannot fill the minimum and stay one chunk, and zero inputs still
  // give 1, never a chunk of no rows.
  EXPECT_EQ(box_blur_chunk_rows(100, 8), 16u);
  EXPECT_EQ(box_blur_chunk_rows(1000, 8), 125u);
  EXPECT_EQ(box_blur_chunk_rows(5, 8), 5u);
  EXPECT_EQ(box_blur_chunk_rows(0, 0), 1u);
}

}  // namespace
