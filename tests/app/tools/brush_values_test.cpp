// The brush in use owns its size, hardness, opacity and flow: the options bar and the brush
// settings panel both edit it, and the next stroke paints with what they set. The settings
// folder is a private one (each case runs in its own process under CTest).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>

#include "app/commands/app_commands.h"
#include "app/commands/brush_size_keys.h"
#include "app/panels/brush_panel_host.h"
#include "app/tools/tool_host.h"
#include "app/app_fixture.h"
#include "brush/library/brush_library_state.h"
#include "brush/library/brush_params.h"
#include "platform/pen_input.h"
#include "settings/settings.h"
#include "ui/commands/app_action.h"
#include "ui/tools/tool_settings.h"

namespace quoril {
namespace {

using T = ActionTag;

struct BrushValues : ::testing::Test {
  test::TempFolder config{"quoril-brush-values"};
  test::FakeApp fake;
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    (void)app_tool_settings(fake.app);  // the tool and brush routes
  }
};

TEST_F(BrushValues, TheBarAndTheBrushSettingsEditTheOneBrushTheStrokePaintsWith) {
  App& app = fake.app;
  // The brush settings panel's Hardness reaches the stroke; the bar does not put its own back.
  run_app_action(app, make_action<T::SetBrushOption>(payload::U8F32{static_cast<std::uint8_t>(BrushParam::Hardness), 0.2f}));
  EXPECT_FLOAT_EQ(app_stroke_brush(app, 1.0f).hardness, 0.2f);
  EXPECT_FALSE(tool_stroke_erases(app, tool::kBrush));

  // The bar's values land on the same brush, which the panel then shows.
  run_app_action(app, make_action<T::SetBrushHardness>(0.9f));
  run_app_action(app, make_action<T::SetBrushSize>(5000.0f));
  run_app_action(app, make_action<T::SetBrushFlow>(0.4f));
  const BrushPreset stroke = app_stroke_brush(app, 1.0f);
  EXPECT_FLOAT_EQ(stroke.hardness, 0.9f);
  EXPECT_FLOAT_EQ(stroke.size, 2000.0f);
  EXPECT_FLOAT_EQ(stroke.flow, 0.4f);
  EXPECT_FLOAT_EQ(current_brush_preset(app_brush_library(app)).hardness, 0.9f);

  // The Eraser has a brush of its own: the same actions leave the painting brush alone.
  run_app_action(app, make_action<T::SelectTool>(tool::kEraser));
  run_app_action(app, make_action<T::SetBrushSize>(7.0f));
  EXPECT_FLOAT_EQ(app_brush_library(app).eraser_brush.size, 7.0f);
  EXPECT_TRUE(tool_stroke_erases(app, tool::kEraser));
  run_app_action(app, make_action<T::SelectTool>(tool::kBrush));
  EXPECT_FLOAT_EQ(app_stroke_brush(app, 1.0f).size, 2000.0f);

  // Captured for the next start: the size by brush name, the eraser in its own record.
  capture_tool_host_settings(app);
  EXPECT_FLOAT_EQ(app.settings.brush_sizes.at(current_library_brush(app_brush_library(app)).name), 2000.0f);
  EXPECT_FLOAT_EQ(app.settings.tool_brushes.at("Eraser").size, 7.0f);
}

TEST_F(BrushValues, ACalibratedPressureResponseShapesThePenFromThenOn) {
  App& app = fake.app;
  app.settings_ready = true;  // Apply saves the preferences
  EXPECT_FLOAT_EQ(*route_pen_pressure(app, 0.5f, 0), 0.5f);  // nothing stored: linear
  app.settings.pen_pressure_gamma = 2.0f;
  EXPECT_FLOAT_EQ(*route_pen_pressure(app, 0.5f, 0), 0.25f);

  // While the calibration is open the pen only feeds it: no pressure reaches a tool.
  run_app_action(app, make_action<T::PenPressure>());
  ASSERT_TRUE(app_pressure_calibration_open(app));
  for (int i = 0; i < 60; ++i) EXPECT_FALSE(route_pen_pressure(app, 0.2f + 0.01f * static_cast<float>(i), 0));
  run_app_action(app, make_action<T::SetPressureCalibrationCurve>(
                          RecordPayload::of(PressureCurve(PressurePoints{{{0.2f, 0}, {0.6f, 1}}}))));
  run_app_action(app, make_action<T::ApplyPressureCalibration>());
  EXPECT_FALSE(app_pressure_calibration_open(app));

  // The artist's curve is in effect for the next stroke and kept for the next start.
  EXPECT_FLOAT_EQ(*route_pen_pressure(app, 0.1f, 0), 0.0f);
  EXPECT_FLOAT_EQ(*route_pen_pressure(app, 0.7f, 0), 1.0f);
  EXPECT_GT(*route_pen_pressure(app, 0.4f, 0), 0.4f);
  const AppSettings stored = load_settings();
  ASSERT_TRUE(stored.pen_pressure_curve);
  EXPECT_EQ(*stored.pen_pressure_curve, *app.settings.pen_pressure_curve);

  // Cancel leaves the response as it was.
  run_app_action(app, make_action<T::PenPressure>());
  run_app_action(app, make_action<T::ResetPressureCalibrationCurve>());
  run_app_action(app, make_action<T::CancelPressureCalibration>());
  EXPECT_FLOAT_EQ(*route_pen_pressure(app, 0.7f, 0), 1.0f);
}

TEST_F(BrushValues, EachPenKeepsItsOwnPressureResponse) {
  App& app = fake.app;
  app.settings_ready = true;
  app.settings.pen_pressure_gamma = 2.0f;  // the shared response
  app.settings.pen_pressure_profiles.push_back({"Pen B stylus", PressureGamma{0.5f}});
  PenReading a_reading, b_reading;
  a_reading.device_name = "Pen A stylus";
  b_reading.device_name = "Pen B stylus";
  const std::uint16_t pen_a = pen_device_of(a_reading), pen_b = pen_device_of(b_reading);
  EXPECT_EQ(pen_device_of(PenReading{}), 0u);
  EXPECT_FLOAT_EQ(*route_pen_pressure(app, 0.25f, pen_a), 0.0625f);  // no profile: the shared curve
  EXPECT_FLOAT_EQ(*route_pen_pressure(app, 0.25f, pen_b), 0.5f);

  // The calibration takes the pen last used and stores the curve under its name only.
  route_pen_pressure(app, 0.5f, pen_a);
  run_app_action(app, make_action<T::PenPressure>());
  for (int i = 0; i < 60; ++i) route_pen_pressure(app, 0.3f + 0.005f * static_cast<float>(i), pen_a);
  run_app_action(app, make_action<T::SetPressureCalibrationCurve>(
                          RecordPayload::of(PressureCurve(PressurePoints{{{0.2f, 0}, {0.6f, 1}}}))));
  run_app_action(app, make_action<T::ApplyPressureCalibration>());
  EXPECT_FLOAT_EQ(*route_pen_pressure(app, 0.6f, pen_a), 1.0f);
  EXPECT_FLOAT_EQ(*route_pen_pressure(app, 0.25f, pen_b), 0.5f);
  EXPECT_FLOAT_EQ(*route_pen_pressure(app, 0.25f, 0), 0.0625f);
  ASSERT_EQ(load_settings().pen_pressure_profiles.size(), 2u);
  EXPECT_EQ(load_settings().pen_pressure_profiles[1].device, "Pen A stylus");

  // Scribbling with another pen during a calibration starts over for that pen.
  run_app_action(app, make_action<T::PenPressure>());
  route_pen_pressure(app, 0.4f, pen_a);
  route_pen_pressure(app, 0.4f, pen_b);
  run_app_action(app, make_action<T::ApplyPressureCalibration>());
  EXPECT_FLOAT_EQ(*route_pen_pressure(app, 0.25f, pen_b), 0.5f) << "Pen B's own curve, kept as it was";
  EXPECT_FLOAT_EQ(*route_pen_pressure(app, 0.6f, pen_a), 1.0f);
}

TEST(SizeKeyStep, ATenthAtLeastOneClampedAndNothingWhenUnchanged) {
  struct Case {
    float value;
    bool larger;
    float lo, hi;
    std::optional<float> want;
  };
  const Case cases[] = {
      {96.0f, true, 12.0f, 1024.0f, 105.6f},
      {96.0f, false, 12.0f, 1024.0f, 86.4f},
      {5.0f, true, 1.0f, 512.0f, 6.0f},  // the step is at least one
      {1000.0f, true, 12.0f, 1024.0f, 1024.0f},
      {13.0f, false, 12.0f, 1024.0f, 12.0f},
      {1024.0f, true, 12.0f, 1024.0f, std::nullopt},  // already at the end
      {1.0f, false, 1.0f, 512.0f, std::nullopt},
      {std::numeric_limits<float>::quiet_NaN(), true, 1.0f, 512.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = stepped_tool_size(c.value, c.larger, c.lo, c.hi);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.value;
    if (got) {
      EXPECT_FLOAT_EQ(*got, *c.want) << c.value;
    }
  }
}

// The keys change the size that the active tool uses: the Liquefy brush (not while a
// session is open), the Line and Curve width, else the brush in use.
TEST_F(BrushValues, SizeKeysChangeTheActiveToolsOwnSize) {
  App& app = fake.app;
  ToolSettings& s = app_tool_settings(app);
  s.active = tool::kLiquefy;
  s.liquefy_size = 96.0f;
  EXPECT_TRUE(step_brush_size(app, true));
  EXPECT_FLOAT_EQ(s.liquefy_size, 105.6f);
  s.liquefy_session_open = true;
  EXPECT_TRUE(step_brush_size(app, true));
  EXPECT_FLOAT_EQ(s.liquefy_size, 105.6f);
  s.liquefy_session_open = false;

  const float brush = app_stroke_brush(app, 1.0f).size;
  for (ToolId line : {tool::kLine, tool::kCurve}) {
    s.active = line;
    s.shape_line_width = 510.0f;
    EXPECT_TRUE(step_brush_size(app, true));
    EXPECT_FLOAT_EQ(s.shape_line_width, 512.0f);
    EXPECT_TRUE(step_brush_size(app, false));
    EXPECT_FLOAT_EQ(s.shape_line_width, 460.8f);
  }
  s.active = tool::kBrush;
  EXPECT_FLOAT_EQ(app_stroke_brush(app, 1.0f).size, brush);  // the other tools left it alone
  EXPECT_TRUE(step_brush_size(app, true));
  EXPECT_GT(app_stroke_brush(app, 1.0f).size, brush);
  // The brush takes the same step as the other sizes: a tenth, not rounded, held to 1..2000.
  run_app_action(app, make_action<T::SetBrushSize>(24.0f));
  EXPECT_TRUE(step_brush_size(app, true));
  EXPECT_FLOAT_EQ(app_stroke_brush(app, 1.0f).size, 26.4f);
  run_app_action(app, make_action<T::SetBrushSize>(1995.0f));
  EXPECT_TRUE(step_brush_size(app, true));
  EXPECT_FLOAT_EQ(app_stroke_brush(app, 1.0f).size, 2000.0f);
  EXPECT_FLOAT_EQ(s.liquefy_size, 105.6f);

  // A tool without a brush of its own steps the current brush.
  const float painted = app_stroke_brush(app, 1.0f).size;
  s.active = tool::kFill;
  EXPECT_TRUE(step_brush_size(app, false));
  s.active = tool::kBrush;
  EXPECT_LT(app_stroke_brush(app, 1.0f).size, painted);
}

}  // namespace
}  // namespace quoril
