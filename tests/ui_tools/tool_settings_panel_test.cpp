#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/gui/input_queue.h"
#include "ui/gui/ui_context.h"
#include "ui/tools/tool_options_view.h"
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
  // The brush preview keeps the texture's proportion up to 44 points tall.
  EXPECT_FLOAT_EQ(brush_preview_height(160.0f, 200.0f, 50.0f), 40.0f);
  EXPECT_FLOAT_EQ(brush_preview_height(400.0f, 200.0f, 50.0f), 44.0f);
  EXPECT_FLOAT_EQ(brush_preview_height(400.0f, 0.0f, 50.0f), 40.0f);
}

// A click at every height of the Liquefy section: while a contact is in progress nothing it
// holds answers; otherwise its controls do (Reverse among them).
TEST(ToolSettingsPanelView, LiquefyControlsAreDeadDuringAContact) {
  using namespace gui_input;
  set_ui_language("en-US");
  for (const bool contact : {true, false}) {
    UiContext context;
    context.install_fonts(FontDefinitions{}, false);
    ToolSettings settings;
    settings.active = tool::kLiquefy;
    settings.liquefy_session_open = contact;
    ToolOptionsBarInput bar;
    bar.settings = &settings;
    ToolSettingsPanelInput in;
    in.bar = &bar;
    std::vector<AppAction> actions;
    auto frame = [&] {
      context.begin_frame({400, 500}, 0, InputBlocking::Open);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 500));
      ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
      tool_settings_panel(context, in, actions);
      ImGui::End();
      context.end_frame();
    };
    frame();
    for (float y = 4; y < 300; y += 5) {
      context.input().push(PointerMove{14, y});
      frame();
      context.input().push(Button{0, true});
      frame();
      context.input().push(Button{0, false});
      frame();
      context.input().push(PointerMove{380, 480});  // away, closing an opened list
      context.input().push(Button{0, true});
      frame();
      context.input().push(Button{0, false});
      frame();
    }
    const bool reversed = std::ranges::any_of(actions, [](const AppAction& a) { return a.tag == ActionTag::SetLiquefyReverse; });
    if (contact) {
      EXPECT_TRUE(actions.empty());
    } else {
      EXPECT_TRUE(reversed);
    }
  }
}

}  // namespace
}  // namespace quoril
