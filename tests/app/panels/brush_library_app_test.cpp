// The brush library as the App runs it: a brush chosen in the library is the one the next
// stroke paints with, editor changes reach that stroke, and a brush made in the Create Brush
// tab is in the library file the next start reads. The settings folder is a private one
// (each case runs in its own process under CTest).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/commands/app_commands.h"
#include "app/panels/brush_panel_host.h"
#include "app/panels/brush_tip_images.h"
#include "app/app.h"
#include "io/raster/export_encoders.h"
#include "app/tools/tool_host.h"
#include "app/app_fixture.h"
#include "brush/library/brush_library_state.h"
#include "brush/library/brush_params.h"
#include "brush/library/brush_settings.h"
#include "ui/brushes/brush_requests.h"
#include "ui/commands/app_action.h"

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

}  // namespace
}  // namespace quoril
