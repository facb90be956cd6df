#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "settings/app_settings.h"
#include "ui/commands/app_action.h"
#include "ui/tools/tool_settings.h"

namespace quoril {
namespace {

using T = ActionTag;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ToolSettingsTest, FloatClampsKeepTheOldValueOnNonFiniteInput) {
  struct Case {
    AppAction action;
    float ToolSettings::*field;  // top-level fields only
    float expected;
  };
  const Case cases[] = {
      {make_action<T::SetShapeLineWidth>(0.2f), &ToolSettings::shape_line_width, 1.0f},
      {make_action<T::SetShapeLineWidth>(900.0f), &ToolSettings::shape_line_width, 512.0f},
      {make_action<T::SetShapeLineWidth>(kNaN), &ToolSettings::shape_line_width, 8.0f},
      {make_action<T::SetSelectionFeather>(-3.0f), &ToolSettings::selection_feather, 0.0f},
      {make_action<T::SetSelectionFeather>(400.0f), &ToolSettings::selection_feather, 250.0f},
      {make_action<T::SetSnapMagnetism>(1.5f), &ToolSettings::snap_magnetism, 1.0f},
      {make_action<T::SetSmudgeSampleShare>(0.01f), &ToolSettings::smudge_sample_radius, 0.05f},
      {make_action<T::SetSmudgeSampleShare>(kNaN), &ToolSettings::smudge_sample_radius, 0.15f},
      {make_action<T::SetLiquefySize>(2.0f), &ToolSettings::liquefy_size, 12.0f},
      {make_action<T::SetLiquefySize>(5000.0f), &ToolSettings::liquefy_size, 1024.0f},
      {make_action<T::SetLiquefyStrength>(std::numeric_limits<float>::infinity()), &ToolSettings::liquefy_strength, 0.5f},
      {make_action<T::SetColorizeWidth>(0.0f), &ToolSettings::colorize_width, 1.0f},
      {make_action<T::SetColorizeWidth>(300.0f), &ToolSettings::colorize_width, 256.0f},
      {make_action<T::SetColorizeWidth>(kNaN), &ToolSettings::colorize_width, 12.0f},
  };
  for (const Case& c : cases) {
    ToolSettings s;
    s.smudge_sample_radius = 0.4f;
    apply_tool_action(s, c.action);
    EXPECT_FLOAT_EQ(s.*c.field, c.expected) << action_name(c.action.tag);
  }
}

TEST(ToolSettingsTest, BrushValuesAreBoundedAndOnlyTheirActionsTakeThem) {
  BrushToolValues v;
  EXPECT_EQ(apply_brush_value_action(v, make_action<T::SetBrushSize>(0.0f)), ToolActionResult::ChangedSave);
  EXPECT_FLOAT_EQ(v.size, 1.0f);
  apply_brush_value_action(v, make_action<T::SetBrushSize>(9000.0f));
  EXPECT_FLOAT_EQ(v.size, 2000.0f);
  apply_brush_value_action(v, make_action<T::SetBrushOpacity>(-1.0f));
  apply_brush_value_action(v, make_action<T::SetBrushHardness>(3.0f));
  apply_brush_value_action(v, make_action<T::SetBrushFlow>(0.25f));
  EXPECT_FLOAT_EQ(v.opacity, 0.0f);
  EXPECT_FLOAT_EQ(v.hardness, 1.0f);
  EXPECT_FLOAT_EQ(v.flow, 0.25f);
  EXPECT_EQ(apply_brush_value_action(v, make_action<T::SetBrushSize>(kNaN)), ToolActionResult::Ignored);
  EXPECT_EQ(apply_brush_value_action(v, make_action<T::SetBrushFlow>(0.25f)), ToolActionResult::Ignored);
  EXPECT_FLOAT_EQ(v.size, 2000.0f);
  EXPECT_EQ(apply_brush_value_action(v, make_action<T::SetFillTolerance>(std::uint8_t{3})), ToolActionResult::NotMine);
  // The tool settings no longer hold brush values of their own.
  ToolSettings s;
  EXPECT_EQ(apply_tool_action(s, make_action<T::SetBrushSize>(40.0f)), ToolActionResult::NotMine);
}

TEST(ToolSettingsTest, ColorizeDefaultsFollowTheirActions) {
  ToolSettings s;
  EXPECT_TRUE(s.colorize_walls);
  EXPECT_FALSE(s.colorize_drop_leaks);
  // Turning leak dropping on keeps the amount it is given; a preview turns it on as well.
  apply_tool_action(s, make_action<T::ColorizeDropLeaks>(payload::I32F32{1, 0.5f}));
  EXPECT_EQ(s.colorize_drop_leaks, 0.5f);
  apply_tool_action(s, make_action<T::ColorizeDropLeaks>(payload::I32F32{1, 1.7f}));
  EXPECT_EQ(s.colorize_drop_leaks, 1.0f);
  EXPECT_EQ(apply_tool_action(s, make_action<T::ColorizeDropLeaks>(payload::I32F32{1, kNaN})), ToolActionResult::Ignored);
  apply_tool_action(s, make_action<T::ColorizeDropLeaks>(payload::I32F32{0, 0.5f}));
  EXPECT_FALSE(s.colorize_drop_leaks);
  apply_tool_action(s, make_action<T::ColorizeRecompute>(0.8f));
  EXPECT_EQ(s.colorize_drop_leaks, 0.8f);
  EXPECT_EQ(apply_tool_action(s, make_action<T::ColorizeRecompute>(kNaN)), ToolActionResult::Ignored);
  // Clear hint and walls store the value sent, so a repeated message changes nothing.
  EXPECT_EQ(apply_tool_action(s, make_action<T::ColorizeClear>(std::uint8_t{1})), ToolActionResult::Changed);
  EXPECT_EQ(apply_tool_action(s, make_action<T::ColorizeClear>(std::uint8_t{1})), ToolActionResult::Ignored);
  EXPECT_TRUE(s.colorize_clear_mode);
  apply_tool_action(s, make_action<T::ColorizeWalls>(std::uint8_t{0}));
  EXPECT_FALSE(s.colorize_walls);
}

TEST(ToolSettingsTest, ByteChoicesAreHeldToTheirValues) {
  struct Case {
    AppAction action;
    int expected;
    int (*read)(const ToolSettings&);
  };
  auto tolerance = [](const ToolSettings& s) { return int{s.fill_tolerance}; };
  auto sample = [](const ToolSettings& s) { return int{s.fill_sample}; };
  auto expand_mode = [](const ToolSettings& s) { return int{s.fill_expand_mode}; };
  auto expand = [](const ToolSettings& s) { return int{s.fill_expand}; };
  auto gap = [](const ToolSettings& s) { return static_cast<int>(s.fill_close_gap); };
  auto aa = [](const ToolSettings& s) { return int{s.fill_anti_aliasing}; };
  auto grid = [](const ToolSettings& s) { return static_cast<int>(s.mesh_grid_size); };
  auto radius = [](const ToolSettings& s) { return int{s.eyedropper_radius}; };
  const Case cases[] = {
      {make_action<T::SetFillTolerance>(std::uint8_t{200}), 100, tolerance},
      {make_action<T::SetEyedropperSample>(std::uint8_t{0}), 1, sample},
      {make_action<T::SetEyedropperSample>(std::uint8_t{4}), 3, sample},
      {make_action<T::SetEyedropperSample>(std::uint8_t{9}), 5, sample},
      {make_action<T::SetFillExpandMode>(std::uint8_t{7}), 2, expand_mode},
      {make_action<T::SetFillExpandMode>(std::uint8_t{1}), 1, expand_mode},
      {make_action<T::SetFillExpand>(std::int32_t{-50}), -20, expand},
      {make_action<T::SetFillExpand>(std::int32_t{21}), 20, expand},
      {make_action<T::SetFillCloseGap>(std::uint8_t{17}), 16, gap},
      {make_action<T::SetFillAntiAlias>(std::uint8_t{9}), 3, aa},
      {make_action<T::SetMeshGridSize>(std::uint64_t{4}), 5, grid},
      {make_action<T::SetMeshGridSize>(std::uint64_t{2}), 3, grid},
      {make_action<T::SetMeshGridSize>(std::uint64_t{12}), 9, grid},
      {make_action<T::SetEyedropperRadius>(std::uint16_t{400}), 300, radius},
      {make_action<T::SetSymmetrySegments>(std::uint32_t{1}), 2, [](const ToolSettings& s) { return static_cast<int>(s.symmetry_segments); }},
      {make_action<T::SetSymmetrySegments>(std::uint32_t{30}), 24, [](const ToolSettings& s) { return static_cast<int>(s.symmetry_segments); }},
      {make_action<T::SetPerspectiveGridDensity>(std::uint32_t{0}), 2, [](const ToolSettings& s) { return static_cast<int>(s.perspective_grid_density); }},
      {make_action<T::SetPerspectiveGridDensity>(std::uint32_t{25}), 24, [](const ToolSettings& s) { return static_cast<int>(s.perspective_grid_density); }},
  };
  for (const Case& c : cases) {
    ToolSettings s;
    apply_tool_action(s, c.action);
    EXPECT_EQ(c.read(s), c.expected) << action_name(c.action.tag);
  }
}

TEST(ToolSettingsTest, SessionsAndTogglesFollowTheirRules) {
  ToolSettings s;
  s.mesh_session_open = true;
  EXPECT_EQ(apply_tool_action(s, make_action<T::SetMeshGridSize>(std::uint64_t{7})), ToolActionResult::Ignored);
  EXPECT_EQ(s.mesh_grid_size, 5u);
  s.liquefy_session_open = true;
  apply_tool_action(s, make_action<T::SetLiquefySize>(300.0f));
  EXPECT_FLOAT_EQ(s.liquefy_size, 96.0f);
  // Grid snap and snap invert the stored flag, whatever the check box showed.
  apply_tool_action(s, make_action<T::ToggleGridSnap>());
  apply_tool_action(s, make_action<T::ToggleSnap>());
  EXPECT_TRUE(s.grid_snap);
  EXPECT_TRUE(s.snap_enabled);
  apply_tool_action(s, make_action<T::ToggleGridSnap>());
  EXPECT_FALSE(s.grid_snap);
  EXPECT_EQ(apply_tool_action(s, make_action<T::SetSelectionMode>(std::uint8_t{4})), ToolActionResult::Ignored);
  EXPECT_EQ(apply_tool_action(s, make_action<T::SelectTool>(std::uint8_t{66 + 4})), ToolActionResult::ChangedSave);
  EXPECT_EQ(s.active, tool::kEraser);
  EXPECT_EQ(apply_tool_action(s, make_action<T::Undo>()), ToolActionResult::NotMine);
}

TEST(ToolSettingsTest, PreferencesRoundTripAndAreBoundedOnTheWayIn) {
  ToolSettings live;
  live.active = tool::kMagicWand;
  live.smart_shape = false;
  live.fill_tolerance = 63;
  live.fill_expand = -7;
  live.eyedropper_radius = 5;
  AppSettings stored;
  stored.tool_brushes["Blur"] = ToolBrush{3.0f, 0.5f, 0.5f, 0.1f, true, 1.0f, 0.0f};
  capture_tool_settings(live, stored);
  capture_tool_brush(BrushToolValues{12.0f, 0.25f, 1.0f, 0.5f}, stored, "Eraser");
  EXPECT_EQ(stored.last_tool, "MagicWand");
  EXPECT_FLOAT_EQ(stored.tool_brushes.at("Eraser").flow, 0.5f);
  EXPECT_EQ(stored.fill->tolerance_units, std::optional<std::uint8_t>(63));
  EXPECT_FLOAT_EQ(stored.tool_brushes.at("Blur").size, 3.0f);  // passes through

  ToolSettings back;
  restore_tool_settings(back, stored);
  EXPECT_EQ(back.active, tool::kMagicWand);
  BrushToolValues eraser;
  ASSERT_TRUE(restore_tool_brush(eraser, stored, "Eraser"));
  EXPECT_FLOAT_EQ(eraser.size, 12.0f);
  EXPECT_FLOAT_EQ(eraser.hardness, 0.25f);
  EXPECT_FALSE(restore_tool_brush(eraser, stored, "Smudge"));
  EXPECT_FALSE(back.smart_shape);
  EXPECT_EQ(back.fill_tolerance, 63);
  EXPECT_EQ(back.fill_expand, -7);
  EXPECT_EQ(back.eyedropper_radius, 5);

  // A hand-edited file: out-of-range and non-finite values are held to the bounds.
  AppSettings edited;
  edited.tool_brushes["Eraser"] = ToolBrush{-4.0f, 7.0f, std::numeric_limits<float>::quiet_NaN()};
  edited.last_tool = "GraphicRectangle";  // a vector tool does not start the raster strip
  FillSettings fill;
  fill.expand = 400;
  fill.close_gap = 90;
  fill.sample = 4;
  fill.expand_mode = 9;
  fill.tolerance = 34.0f / 255.0f;  // a file holding only the fraction
  edited.fill = fill;
  ToolSettings bounded;
  restore_tool_settings(bounded, edited);
  BrushToolValues held;
  ASSERT_TRUE(restore_tool_brush(held, edited, "Eraser"));
  EXPECT_FLOAT_EQ(held.size, 1.0f);
  EXPECT_FLOAT_EQ(held.hardness, 1.0f);
  EXPECT_FLOAT_EQ(held.flow, 1.0f);
  EXPECT_EQ(bounded.active, tool::kBrush);
  EXPECT_EQ(bounded.fill_expand, 20);
  EXPECT_EQ(bounded.fill_close_gap, 16u);
  EXPECT_EQ(bounded.fill_sample, 3);
  EXPECT_EQ(bounded.fill_expand_mode, 2);
  EXPECT_EQ(bounded.fill_tolerance, 50);  // no whole units stored: read through the table
}

TEST(ToolSettingsTest, FillToleranceFractionsFollowThePercentTable) {
  struct Case {
    int percent;
    int byte;  // the stored fraction x 255
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{4, 1}, Case{50, 34}, Case{87, 128}, Case{88, 128},
                       Case{95, 128}, Case{99, 128}, Case{100, 255}}) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(fill_tolerance_fraction(static_cast<std::uint8_t>(c.percent)), static_cast<float>(c.byte) / 255.0f);
  }
  // Reading a fraction back gives the table's percentage, the nearest byte first.
  EXPECT_EQ(fill_tolerance_from_fraction(34.0f / 255.0f), 50);
  EXPECT_EQ(fill_tolerance_from_fraction(0.5f), 88);
  EXPECT_EQ(fill_tolerance_from_fraction(1.0f), 100);
  EXPECT_EQ(fill_tolerance_from_fraction(-3.0f), 0);
  EXPECT_EQ(fill_tolerance_from_fraction(std::numeric_limits<float>::quiet_NaN()), 0);
  // Every percentage the options bar offers comes back as itself or its table step.
  for (int p = 0; p <= 100; ++p) {
    const int back = fill_tolerance_from_fraction(fill_tolerance_fraction(static_cast<std::uint8_t>(p)));
    EXPECT_GE(back, std::min(p, 88)) << p;
    if (p < 88 || p == 100) EXPECT_LE(back - p, 4) << p;
  }
}

}  // namespace
}  // namespace quoril
