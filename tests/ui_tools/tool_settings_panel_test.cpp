#include <gtest/gtest.h>

#include "ui/tools/tool_settings_panel.h"

namespace quoril {
namespace {

using S = SettingsSection;

TEST(ToolSettingsPanelTest, EachToolOpensItsSection) {
  struct Case {
    ToolId tool;
    S section;
  };
  const Case cases[] = {
      {tool::kGradient, S::Gradient}, {tool::kText, S::Text},         {tool::kBrush, S::Brush},
      {tool::kAirbrush, S::Brush},    {tool::kEraser, S::Brush},      {tool::kSmudge, S::Brush},
      {tool::kBlur, S::Brush},        {tool::kHeal, S::Brush},        {tool::kRectangle, S::Shape},
      {tool::kCurve, S::Shape},       {tool::kLiquefy, S::Liquefy},   {tool::kPan, S::TipOnly},
      {tool::kZoom, S::TipOnly},      {tool::kFill, S::Options},      {tool::kColorize, S::Options},
      {tool::kSelectRect, S::Options}, {tool::kEyedropper, S::Options}, {tool::kMesh, S::Options},
  };
  for (const Case& c : cases) EXPECT_EQ(tool_settings_section(c.tool), c.section) << tool_name(c.tool);
}

TEST(ToolSettingsPanelTest, FigureRowsFollowFillAndBrushedOutline) {
  struct Case {
    ToolId tool;
    bool filled, brushed;
    ShapePanelRows rows;
  };
  const Case cases[] = {
      // A filled figure without a brushed outline has no width to set.
      {tool::kRectangle, true, false, {true, false, false}},
      {tool::kEllipse, false, false, {true, true, false}},
      {tool::kRectangle, true, true, {true, true, true}},
      // Lines and curves are always stamped with the brush; they have no Filled box.
      {tool::kLine, true, false, {false, true, true}},
      {tool::kCurve, false, false, {false, true, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shape_panel_rows(c.tool, c.filled, c.brushed), c.rows) << tool_name(c.tool) << c.filled << c.brushed;
}

TEST(ToolSettingsPanelTest, SliderWidthFollowsThePanel) {
  EXPECT_FLOAT_EQ(settings_panel_slider_width(150.0f), 80.0f);
  EXPECT_FLOAT_EQ(settings_panel_slider_width(260.0f), 140.0f);
  EXPECT_FLOAT_EQ(settings_panel_slider_width(600.0f), 200.0f);
}

}  // namespace
}  // namespace quoril
