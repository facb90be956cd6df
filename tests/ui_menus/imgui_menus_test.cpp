// The menus drawn through the real toolkit, headless: the bar opens on a click, every menu's
// content draws without unbalancing the toolkit's stacks, and a click on an entry reaches the
// action list.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "support/headless_imgui.h"
#include "ui/commands/localisation.h"
#include "ui/menus/imgui_menus.h"

namespace quoril {
namespace {

class ImGuiMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    bindings_ = default_shortcuts();
    in.bindings = &bindings_;
  }

  // One frame with the pointer at `pos`, the left button as given.
  void frame(ImVec2 pos, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 60));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    bar_y = ImGui::GetCursorScreenPos().y + ImGui::GetFrameHeight() / 2;
    draw_main_menu_bar(sink, in, out);
    ImGui::End();
    draw_canvas_context_menu(sink, in, out);
    ImGui::Render();
    // Every push of the builders was popped.
    EXPECT_EQ(GImGui->ItemFlagsStack.Size, 1);
    EXPECT_EQ(GImGui->DisabledStackSize, 0);
    EXPECT_EQ(GImGui->CurrentWindowStack.Size, 0);
  }
  void click(ImVec2 pos) {
    frame(pos, false);
    frame(pos, true);
    frame(pos, false);
  }

  test::HeadlessImGui toolkit{ImVec2(1280, 720)};
  BindingList bindings_;
  ImGuiMenuSink sink;
  MenuInputs in;
  MenuOutputs out;
  float bar_y = 0;
};

TEST_F(ImGuiMenus, EveryMenuOpensAndDrawsThroughTheToolkit) {
  in.has_document = true;
  in.layer.has_document = true;
  in.window.panels = {{0, true}, {1, false}};
  in.window.workspaces = {"Paint"};
  frame(ImVec2(-100, -100), false);
  click(ImVec2(20, bar_y));  // the first title, File
  EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  // Sweep the pointer along the bar: an open menu follows the hovered title.
  for (float x = 20; x < 600; x += 12) frame(ImVec2(x, bar_y), false);
  EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));

  in.mode = DocumentMode::Vector;
  for (float x = 600; x > 10; x -= 12) frame(ImVec2(x, bar_y), false);
}

TEST_F(ImGuiMenus, ContextMenuOpensAtThePointer) {
  in.has_document = true;
  in.can_undo = true;
  frame(ImVec2(400, 300), false);
  sink.request_context_menu();
  frame(ImVec2(400, 300), false);
  EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  frame(ImVec2(400, 300), false);
  // The first entry sits just under the pointer: Undo.
  ImGuiWindow* popup = GImGui->OpenPopupStack.back().Window;
  ASSERT_NE(popup, nullptr);
  const ImVec2 first(popup->Pos.x + 30, popup->Pos.y + ImGui::GetStyle().WindowPadding.y + 6);
  click(first);
  ASSERT_EQ(out.actions.size(), 1u);
  EXPECT_EQ(out.actions[0].tag, ActionTag::Undo);
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
}

}  // namespace
}  // namespace quoril
