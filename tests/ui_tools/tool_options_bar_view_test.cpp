// The tool options bar drawn through the real toolkit, headless: its measuring passes stay
// invisible and silent at every width, and the More menu keeps its own size.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/gui/input_queue.h"
#include "ui/gui/ui_context.h"
#include "ui/tools/tool_options_view.h"

namespace quoril {
namespace {

using namespace gui_input;

struct Bar {
  UiContext context;
  ToolSettings settings;
  ToolOptionsBarInput in;
  std::vector<AppAction> actions;
  float width = 1200;
  static constexpr float kHeight = 34;

  Bar() {
    set_ui_language("en-US");
    context.install_fonts(FontDefinitions{}, false);
    in.settings = &settings;
  }
  UiRect area() const { return UiRect::from_min_max(0, 100, width, 100 + kHeight); }
  void frame() {
    context.begin_frame({1920, 600}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1920, 600));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    tool_options_bar_container(context, area(), in, actions);
    ImGui::End();
    context.end_frame();
    // Every push of the bar was popped.
    EXPECT_EQ(GImGui->ItemFlagsStack.Size, 1);
    EXPECT_EQ(GImGui->GroupStack.Size, 0);
    EXPECT_EQ(GImGui->CurrentWindowStack.Size, 0);
  }
  void click(float x, float y) {
    context.input().push(PointerMove{x, y});
    frame();
    context.input().push(Button{0, true});
    frame();
    context.input().push(Button{0, false});
    frame();
  }
  ImGuiWindow* open_popup() const {
    return GImGui->OpenPopupStack.Size > 0 ? GImGui->OpenPopupStack.back().Window : nullptr;
  }
};

TEST(ToolOptionsBarView, MeasuringAndFoldingAddNoActionsAtAnyWidth) {
  const ToolId tools[] = {tool::kBrush,    tool::kEraser,   tool::kSmudge,      tool::kClone,    tool::kSelectRect,
                          tool::kTransform, tool::kCrop,    tool::kMagicWand,   tool::kFill,     tool::kColorize,
                          tool::kEyedropper, tool::kRectangle, tool::kLine,     tool::kGradient, tool::kMesh,
                          tool::kLiquefy,  tool::kText,     tool::kRulerLinear, tool::kSymmetry, tool::kPerspective,
                          tool::kPan,      tool::kZoom};
  Bar bar;
  for (const float width : {120.0f, 420.0f, 900.0f, 1900.0f}) {
    bar.width = width;
    for (const ToolId tool : tools) {
      bar.settings.active = tool;
      // The pointer rests on the bar: hovering alone changes nothing.
      bar.context.input().push(PointerMove{width * 0.25f, 100 + Bar::kHeight / 2});
      bar.frame();
      bar.frame();
      EXPECT_TRUE(bar.actions.empty()) << tool_name(tool) << " at " << width;
      bar.actions.clear();
    }
  }
}

TEST(ToolOptionsBarView, TheMoreMenuKeepsItsWidthAndOnlySomeToolsHaveIt) {
  struct Case {
    ToolId tool;
    bool has_more;
  };
  const Case cases[] = {{tool::kCrop, true}, {tool::kEyedropper, true}, {tool::kBrush, true},
                        {tool::kPan, false}, {tool::kZoom, false},      {tool::kText, false}};
  for (const Case& c : cases) {
    Bar bar;
    bar.settings.active = c.tool;
    bar.frame();
    // The More button is the bar's last item, at its right edge.
    bar.click(bar.width - 10, 100 + Bar::kHeight / 2);
    ImGuiWindow* popup = bar.open_popup();
    if (!c.has_more) {
      EXPECT_EQ(popup, nullptr) << tool_name(c.tool);
      continue;
    }
    ASSERT_NE(popup, nullptr) << tool_name(c.tool);
    bar.frame();
    EXPECT_GE(popup->Size.x, kMoreMenuMinWidth) << tool_name(c.tool);
    EXPECT_TRUE(bar.actions.empty()) << tool_name(c.tool);
  }
}

}  // namespace
}  // namespace quoril
