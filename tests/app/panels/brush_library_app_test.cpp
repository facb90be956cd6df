// The brush library as the App runs it: a brush chosen in the library is the one the next
// stroke paints with, editor changes reach that stroke, and a brush made in the Create Brush
// tab is in the library file the next start reads. The settings folder is a private one
// (each case runs in its own process under CTest).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <limits>
#include <numbers>
#include <tuple>

#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/panels/brush_panel_host.h"
#include "app/panels/brush_tip_images.h"
#include "brush/abr/abr_convert.h"
#include "brush/brush_library_file.h"
#include "app/app.h"
#include "io/raster/export_encoders.h"
#include "app/tools/tool_host.h"
#include "app/app_fixture.h"
#include "brush/library/brush_library_state.h"
#include "brush/library/brush_params.h"
#include "brush/library/brush_settings.h"
#include "ui/brushes/brush_editor_view.h"
#include "ui/brushes/brush_requests.h"
#include "ui/commands/app_action.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

using T = ActionTag;

struct BrushLibraryApp : ::testing::Test {
  test::TempFolder config{"quoril-brush-library-app"};
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1); }
};

std::size_t index_named(const BrushLibraryState& s, const std::string& name) {
  for (std::size_t i = 0; i < s.library.presets.size(); ++i)
    if (s.library.presets[i].name == name) return i;
  return s.library.presets.size();
}

TEST_F(BrushLibraryApp, AChosenBrushAndItsEditsAreWhatTheNextStrokePaintsWith) {
  test::FakeApp fake;
  App& app = fake.app;
  (void)app_tool_settings(app);
  const BrushLibraryState& lib = app_brush_library(app);
  ASSERT_GT(lib.library.presets.size(), 3u);
  const std::size_t pick = lib.library.presets.size() - 1;
  const std::string name = lib.library.presets[pick].name;
  ASSERT_NE(app_stroke_brush(app, 1.0f).name, name);

  run_app_action(app, make_action<T::SelectBrush>(std::uint64_t{pick}));
  EXPECT_EQ(app_stroke_brush(app, 1.0f).name, name);
  run_app_action(app, make_action<T::SelectBrush>(std::uint64_t{lib.library.presets.size()}));  // out of range
  EXPECT_EQ(app_stroke_brush(app, 1.0f).name, name);

  // The editor's size, spacing and pressure response land on that brush at once.
  run_app_action(app, make_action<T::SetBrushOption>(payload::U8F32{static_cast<std::uint8_t>(BrushParam::Size), 77.0f}));
  run_app_action(app, make_action<T::SetBrushOption>(payload::U8F32{static_cast<std::uint8_t>(BrushParam::Spacing), 0.5f}));
  Dynamics firm = current_brush_preset(lib).size_dynamics;
  firm.enabled = true;
  firm.curve = PressureGamma{3.0f};
  firm.minimum = 0.25f;
  run_app_action(app, make_action<T::SetBrushSizeCurve>(RecordPayload::of(firm)));
  const BrushPreset stroke = app_stroke_brush(app, 1.0f);
  EXPECT_EQ(stroke.name, name);
  EXPECT_FLOAT_EQ(stroke.size, 77.0f);
  EXPECT_FLOAT_EQ(stroke.spacing, 0.5f);
  ASSERT_TRUE(std::holds_alternative<PressureGamma>(stroke.size_dynamics.curve));
  EXPECT_FLOAT_EQ(std::get<PressureGamma>(stroke.size_dynamics.curve).exponent, 3.0f);
  EXPECT_FLOAT_EQ(stroke.size_dynamics.minimum, 0.25f);
  EXPECT_TRUE(lib.library.unsaved);
}

// A brush pack or preset file opened from the desktop or dropped on the window goes to the
// brush import (on its worker), never to the "can't be opened yet" notice.
TEST_F(BrushLibraryApp, OpenedAndDroppedBrushFilesAreImported) {
  BrushPreset a = default_brush_preset();
  a.name = "Dropped \u00C5";
  BrushPreset b = default_brush_preset();
  b.name = "Opened \u3045";
  const auto pack = config.path / "Pack.ABR";
  const auto preset = config.path / "one.qbrush";
  {
    const auto abr = *encode_abr_file({abr_sample_of(a)});
    std::ofstream(pack, std::ios::binary).write(reinterpret_cast<const char*>(abr.data()), abr.size());
    const auto one = *write_brush_file({b}, {});
    std::ofstream(preset, std::ios::binary).write(reinterpret_cast<const char*>(one.data()), one.size());
  }
  test::FakeApp fake;
  App& app = fake.app;
  const BrushLibraryState& lib = app_brush_library(app);
  for (const auto& [path, how, name] : {std::tuple{pack, OpenedBy::Drop, a.name}, std::tuple{preset, OpenedBy::Command, b.name}}) {
    open_path(app, path, how);
    EXPECT_FALSE(app.notice) << app.notice->title;
    for (const test::HangDeadline deadline; brush_import_running(app) && deadline.left();) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      update_brush_panels(app);
    }
    ASSERT_FALSE(brush_import_running(app));
    EXPECT_EQ(lib.library.presets.back().name, name);
  }
}

TEST_F(BrushLibraryApp, ACreatedBrushIsInTheLibraryTheNextStartReads) {
  {
    test::FakeApp fake;
    App& app = fake.app;
    app.settings_ready = true;
    (void)app_tool_settings(app);
    run_app_action(app, make_action<T::ChooseBrushTemplate>(std::uint8_t{2}));  // Pencil
    ASSERT_TRUE(app_brush_library(app).brush_draft);
    run_app_action(app, make_action<T::SetBrushOption>(payload::U8F32{static_cast<std::uint8_t>(BrushParam::Spacing), 0.4f}));
    EXPECT_FLOAT_EQ(app_stroke_brush(app, 1.0f).spacing, 0.4f) << "the draft paints while it is shaped";
    run_app_action(app, make_action<T::CreateBrush>(payload::TextList{"  Dotted Pencil ", "Mine"}));
    const BrushLibraryState& lib = app_brush_library(app);
    EXPECT_FALSE(lib.brush_draft);
    EXPECT_EQ(current_library_brush(lib).name, "Dotted Pencil");
    EXPECT_FALSE(lib.library.unsaved) << "adding a brush writes the library file";
    // The process ends without its shutdown save: the brush must already be on disk.
  }
  test::FakeApp again;
  const BrushLibraryState& lib = app_brush_library(again.app);
  const std::size_t i = index_named(lib, "Dotted Pencil");
  ASSERT_LT(i, lib.library.presets.size());
  EXPECT_GE(i, lib.library.builtin_count);
  EXPECT_EQ(lib.library.presets[i].category, "Mine");
  EXPECT_FLOAT_EQ(lib.library.presets[i].spacing, 0.4f);
}

// Several images picked at once for the tip set: every usable one is added, and one notice
// names each file that was skipped and why.
TEST_F(BrushLibraryApp, TipSetImagesPickedTogetherAreAddedTogether) {
  test::FakeApp fake;
  App& app = fake.app;
  const BrushLibraryState& lib = app_brush_library(app);
  const std::size_t before = current_brush_preset(lib).extra_tips.size();
  const auto write_png = [&](const std::string& name, std::uint8_t alpha) {
    std::vector<std::uint8_t> rgba(16 * 16 * 4, 0);
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = alpha;
    const auto png = encode_png_rgba(rgba, 16, 16);
    EXPECT_TRUE(png);
    const std::filesystem::path path = config.path / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    return path;
  };
  const auto a = write_png("a.png", 255), b = write_png("b.png", 200), clear = write_png("clear.png", 0);
  const auto missing = config.path / "missing.png";

  add_brush_tip_set_images(app, {a, clear, b, missing});
  EXPECT_EQ(current_brush_preset(lib).extra_tips.size(), before + 2);
  ASSERT_TRUE(app.notice);
  EXPECT_NE(app.notice->body.find("Added 2 tip image(s); skipped 2"), std::string::npos) << app.notice->body;
  EXPECT_NE(app.notice->body.find("clear.png (transparent / no shape)"), std::string::npos);
  EXPECT_NE(app.notice->body.find("missing.png ("), std::string::npos);
  EXPECT_EQ(app.settings.last_image_dir, config.path);

  // All usable: added without a notice.
  app.notice.reset();
  add_brush_tip_set_images(app, {a, b, a});
  EXPECT_EQ(current_brush_preset(lib).extra_tips.size(), before + 5);
  EXPECT_FALSE(app.notice);
}

// Each brush setting sent under its own name lands on the brush in use through the one
// setter the editor's rows use: kept in range, a number it cannot use changes nothing, and an
// unchanged value leaves the library's unsaved flag alone.
TEST_F(BrushLibraryApp, EachNamedSettingSetsItsFieldOfTheBrushInUse) {
  test::FakeApp fake;
  App& app = fake.app;
  const BrushLibraryState& lib = app_brush_library(app);
  const auto& b = [&]() -> const BrushPreset& { return current_brush_preset(lib); };
  const float flow = b().flow;
  run_app_action(app, make_action<T::SetFlow>(flow));
  EXPECT_FALSE(lib.library.unsaved) << "the same flow again is no change";

  using Read = float (*)(const BrushPreset&);
  struct Case {
    AppAction action;
    Read read;
    float want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {make_action<T::SetFlow>(0.4f), [](const BrushPreset& p) { return p.flow; }, 0.4f},
      {make_action<T::SetFlow>(7.0f), [](const BrushPreset& p) { return p.flow; }, 1.0f},
      {make_action<T::SetFlow>(nan), [](const BrushPreset& p) { return p.flow; }, 1.0f},
      {make_action<T::SetFlow>(std::uint8_t{0}), [](const BrushPreset& p) { return p.flow; }, 1.0f},
      {make_action<T::SetScatter>(0.3f), [](const BrushPreset& p) { return p.scatter; }, 0.3f},
      {make_action<T::SetScatterAmount>(0.6f), [](const BrushPreset& p) { return p.scatter; }, 0.6f},
      {make_action<T::SetScatterCount>(std::uint32_t{5}), [](const BrushPreset& p) { return float(p.scatter_count); }, 5},
      {make_action<T::SetScatterCount>(std::uint32_t{40}), [](const BrushPreset& p) { return float(p.scatter_count); }, 16},
      {make_action<T::SetScatterCount>(std::uint32_t{0}), [](const BrushPreset& p) { return float(p.scatter_count); }, 1},
      {make_action<T::SetScatterSize>(0.01f), [](const BrushPreset& p) { return p.scatter_size; }, 0.05f},
      {make_action<T::SetScatterCluster>(0.7f), [](const BrushPreset& p) { return p.scatter_shape; }, 0.7f},
      {make_action<T::SetStabilizerDelay>(80.0f), [](const BrushPreset& p) { return p.stabilizer_delay; }, 64},
      {make_action<T::SetStabilizerMode>(2.0f), [](const BrushPreset& p) { return float(p.stabilizer_speed_mode); }, 2},
      {make_action<T::SetTailAggressiveness>(0.25f), [](const BrushPreset& p) { return p.tail_aggressiveness; }, 0.25f},
      {make_action<T::SetRoundness>(0.0f), [](const BrushPreset& p) { return p.roundness; }, 0.05f},
      {make_action<T::SetTipAngle>(3.0f * std::numbers::pi_v<float> / 2), [](const BrushPreset& p) { return p.angle; },
       -std::numbers::pi_v<float> / 2},
      {make_action<T::SetTextureRotation>(-1.0f), [](const BrushPreset& p) { return p.grain_rotation; },
       2 * std::numbers::pi_v<float> - 1.0f},
      {make_action<T::SetSpacing>(0.2f), [](const BrushPreset& p) { return p.spacing; }, 0.2f},
      {make_action<T::SetAutoSpacing>(1.0f), [](const BrushPreset& p) { return float(p.auto_spacing); }, 1},
      {make_action<T::SetSpacingCoefficient>(5.0f), [](const BrushPreset& p) { return p.auto_spacing_coefficient; }, 2},
      {make_action<T::SetSizeOnScreen>(1.0f), [](const BrushPreset& p) { return float(p.size_on_screen); }, 1},
      {make_action<T::SetDarkenOverlap>(1.0f), [](const BrushPreset& p) { return float(p.darken_overlap); }, 1},
      {make_action<T::SetTipSetOrder>(1.0f), [](const BrushPreset& p) { return float(p.cycle_tips); }, 1},
      {make_action<T::SetLiftExtension>(30.0f), [](const BrushPreset& p) { return p.taper_out; }, 30},
      {make_action<T::SetPostCorrect>(0.5f), [](const BrushPreset& p) { return p.end_smoothing; }, 0.5f},
      {make_action<T::SetPostCorrectCurve>(1.0f), [](const BrushPreset& p) { return float(p.smooth_outline); }, 1},
      {make_action<T::SetPostCorrectBySpeed>(1.0f), [](const BrushPreset& p) { return float(p.speed_adaptive_smoothing); }, 1},
      {make_action<T::SetRoundTipSoftness>(0.2f), [](const BrushPreset& p) { return p.hardness; }, 0.2f},
      {make_action<T::SetBrushPaintMode>(1.0f), [](const BrushPreset& p) { return float(p.smudge); }, 1},
      // The editor's rows raise these same actions: the count is rounded halves away from zero.
      {brush_param_action(BrushParam::ScatterCount, 2.5f), [](const BrushPreset& p) { return float(p.scatter_count); }, 3},
      {brush_param_action(BrushParam::Flow, 0.75f), [](const BrushPreset& p) { return p.flow; }, 0.75f},
  };
  for (const Case& c : cases) {
    const std::string name(action_name(c.action.tag));
    run_app_action(app, clone_app_action(c.action));
    EXPECT_NEAR(c.read(b()), c.want, 1e-5f) << name;
    EXPECT_FALSE(take_dispatch_status(app)) << name << " was refused";
  }
  EXPECT_EQ(brush_param_action(BrushParam::Flow, 0.5f).tag, T::SetFlow);
  EXPECT_TRUE(lib.library.unsaved);
  EXPECT_EQ(app_stroke_brush(app, 1.0f).scatter_count, 3u) << "the next stroke paints with the change";
}

// The settings that carry a group of values, and the ones reached under two names, each
// change the brush in use once and keep what they do not name.
TEST_F(BrushLibraryApp, GroupedAndImageSettingsChangeTheBrushInUse) {
  test::FakeApp fake;
  App& app = fake.app;
  BrushLibraryState& lib = app_brush_library(app);
  const auto& b = [&]() -> const BrushPreset& { return current_brush_preset(lib); };
  const BrushPreset shipped = clone_brush_preset(b());

  Dynamics size = b().size_dynamics;
  size.minimum = 0.3f;
  size.jitter = 0.2f;
  run_app_action(app, make_action<T::SetSizeDynamics>(RecordPayload::of(size)));
  EXPECT_FLOAT_EQ(b().size_dynamics.minimum, 0.3f);
  run_app_action(app, make_action<T::SetSizeDynamicsCurve>(RecordPayload::of(PressureCurve(PressureGamma{2.0f}))));
  ASSERT_TRUE(std::holds_alternative<PressureGamma>(b().size_dynamics.curve));
  EXPECT_FLOAT_EQ(std::get<PressureGamma>(b().size_dynamics.curve).exponent, 2.0f);
  EXPECT_FLOAT_EQ(b().size_dynamics.minimum, 0.3f) << "the curve alone changes";
  EXPECT_FLOAT_EQ(b().size_dynamics.jitter, 0.2f);
  Dynamics round = b().roundness_dynamics;
  round.tilt = 0.5f;
  run_app_action(app, make_action<T::SetRoundnessDynamics>(RecordPayload::of(round)));
  EXPECT_FLOAT_EQ(b().roundness_dynamics.tilt, 0.5f);
  BrushColorJitter jitter;
  jitter.values = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  run_app_action(app, make_action<T::SetColorDynamics>(RecordPayload::of(jitter)));
  EXPECT_FLOAT_EQ(b().dab_saturation_jitter, 0.2f);
  EXPECT_FLOAT_EQ(b().stroke_value_jitter, 0.6f);
  run_app_action(app, make_action<T::SetColorDynamics>(RecordPayload::of(size)));  // not a jitter record
  EXPECT_FLOAT_EQ(b().dab_hue_jitter, 0.1f);

  // A smudge brush's deposit and density, the rest of its mixing kept.
  run_app_action(app, make_action<T::SetBrushPaintMode>(1.0f));
  BrushColorMixing mixing = brush_color_mixing(b());
  mixing.stretch = 0.4f;
  run_app_action(app, make_action<T::SetBrushColorMixing>(RecordPayload::of(mixing)));
  run_app_action(app, make_action<T::SetSmudgeDeposit>(0.8f));
  run_app_action(app, make_action<T::SetPaintDensity>(0.3f));
  run_app_action(app, make_action<T::SetPaintDensity>(std::numeric_limits<float>::infinity()));
  EXPECT_FLOAT_EQ(brush_color_mixing(b()).amount, 0.8f);
  EXPECT_FLOAT_EQ(brush_color_mixing(b()).density, 0.3f);
  EXPECT_FLOAT_EQ(brush_color_mixing(b()).stretch, 0.4f);

  // The tip image, the tip set and the paper texture.
  auto tip = std::make_shared<TipImage>(TipImage{2, 2, {0, 255, 255, 0}});
  current_brush_preset_mut(lib).tip = tip;
  current_brush_preset_mut(lib).extra_tips = {tip, tip};
  auto paper = std::make_shared<GrainTexture>();
  paper->width = paper->height = 1;
  paper->pixels = {128};
  paper->scale = 3.0f;
  current_brush_preset_mut(lib).grain = paper;
  run_app_action(app, make_action<T::SetTextureBlend>(std::uint8_t{2}));
  run_app_action(app, make_action<T::SetTextureBlend>(std::uint8_t{7}));  // no such blend
  ASSERT_TRUE(b().grain);
  EXPECT_EQ(b().grain->mode, GrainMode::Height);
  EXPECT_FLOAT_EQ(b().grain->scale, 3.0f);
  run_app_action(app, make_action<T::ClearTipSet>());
  EXPECT_TRUE(b().extra_tips.empty());
  EXPECT_TRUE(b().tip);
  run_app_action(app, make_action<T::SetRoundTip>());
  EXPECT_FALSE(b().tip);
  run_app_action(app, make_action<T::RemoveTexture>());
  EXPECT_FALSE(b().grain);
  run_app_action(app, make_action<T::SetTextureBlend>(std::uint8_t{1}));  // no texture: nothing to blend
  EXPECT_FALSE(b().grain);

  // Restoring the defaults puts a built-in back as it shipped.
  const std::string name = b().name;
  ASSERT_LT(current_library_index(lib), lib.library.builtin_count);
  run_app_action(app, make_action<T::RestoreBrushDefaults>());
  EXPECT_EQ(b().name, name);
  EXPECT_EQ(b().smudge, shipped.smudge);
  EXPECT_EQ(b().size_dynamics, shipped.size_dynamics);
  EXPECT_FLOAT_EQ(b().dab_saturation_jitter, shipped.dab_saturation_jitter);
}

// The brush in use moves to another folder by name; a draft or the eraser has no library
// folder to change.
TEST_F(BrushLibraryApp, TheBrushCategoryMovesTheLibraryBrush) {
  test::FakeApp fake;
  App& app = fake.app;
  (void)app_tool_settings(app);
  const BrushLibraryState& lib = app_brush_library(app);
  run_app_action(app, make_action<T::SetBrushCategory>(std::string("Inks of mine")));
  EXPECT_EQ(current_library_brush(lib).category, "Inks of mine");
  EXPECT_FALSE(take_dispatch_status(app));
  run_app_action(app, make_action<T::ChooseBrushTemplate>(std::uint8_t{1}));
  ASSERT_TRUE(lib.brush_draft);
  const std::string draft_folder = lib.brush_draft->category;
  run_app_action(app, make_action<T::SetBrushCategory>(std::string("Elsewhere")));
  EXPECT_EQ(lib.brush_draft->category, draft_folder);
}

}  // namespace
}  // namespace quoril
