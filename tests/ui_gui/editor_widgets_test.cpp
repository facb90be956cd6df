#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

#include "ui/gui/editor_widgets.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

using namespace gui_input;

// Runs frames of one borderless window at the origin with no padding or spacing, and clicks
// at a point (move, then press and release, as a user would).
struct Frames {
  UiContext context;
  Frames() { context.install_fonts(FontDefinitions{}, false); }
  void run(const std::function<void()>& body) {
    context.begin_frame({400, 400}, 0, InputBlocking::Open);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 400));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    ImGui::PopStyleVar(2);
    context.end_frame();
  }
  void click(float x, float y, const std::function<void()>& body) {
    run(body);
    context.input().push(PointerMove{x, y});
    run(body);
    context.input().push(Button{0, true});
    context.input().push(Button{0, false});
    for (int i = 0; i < 3; ++i) run(body);
  }
};

TEST(LineEditModePicker, NamesAndTheClickedMode) {
  EXPECT_EQ(line_edit_mode_name(0), "Move point");
  EXPECT_EQ(line_edit_mode_name(8), "Connect");
  EXPECT_EQ(line_edit_mode_hover(5), "Click the line to cut it in two");
  EXPECT_EQ(line_edit_mode_name(9), "");
  Frames f;
  float row = 0;
  std::optional<std::uint8_t> clicked;
  auto body = [&] {
    row = ImGui::GetTextLineHeight();
    if (auto m = line_edit_mode_picker(2)) clicked = m;
  };
  f.run(body);
  f.click(20, row * 6.5f, body);
  EXPECT_EQ(clicked, std::optional<std::uint8_t>(6));
  clicked.reset();
  f.click(20, row * 2.5f, body);  // the current mode answers too
  EXPECT_EQ(clicked, std::optional<std::uint8_t>(2));
}

TEST(ShortcutKeyCell, TextsFollowTheCaptureTarget) {
  ShortcutCaptureState state;
  const CommandId blend = CommandId::vector("vector.blend");
  EXPECT_EQ(shortcut_key_cell_text(state, blend, ""), (ShortcutCellText{"-", std::nullopt, false}));
  EXPECT_EQ(shortcut_key_cell_text(state, blend, "Ctrl+B"), (ShortcutCellText{"Ctrl+B", "Ctrl+B", false}));
  state.target = CommandId::vector("vector.other");
  EXPECT_FALSE(shortcut_key_cell_text(state, blend, "Ctrl+B").capturing);
  state.target = blend;
  EXPECT_EQ(shortcut_key_cell_text(state, blend, "Ctrl+B"),
            (ShortcutCellText{"Press a key\xE2\x80\xA6", std::nullopt, true}));
  state.target = CommandId::for_tool(3);
  EXPECT_FALSE(shortcut_key_cell_text(state, CommandId::for_tool(4), "").capturing);
}

TEST(ShortcutKeyCell, AClickAsksToCaptureTheRowsCommand) {
  Frames f;
  std::vector<AppAction> actions;
  const CommandId row = CommandId::named(CommandTag::save);
  auto body = [&] { shortcut_key_cell({}, row, "Ctrl+S", 120, actions); };
  f.click(60, 8, body);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].tag, ActionTag::StartShortcutCapture);
  ASSERT_NE(actions[0].get<CommandId>(), nullptr);
  EXPECT_EQ(*actions[0].get<CommandId>(), row);
}

TEST(ColorOverride, TurningOnStartsFromTheThemeTextColour) {
  ColorOverride o{true, Rgb8{1, 2, 3}};
  EXPECT_TRUE(set_color_override_enabled(o, false));
  EXPECT_FALSE(o.set);
  EXPECT_TRUE(set_color_override_enabled(o, true));
  EXPECT_EQ(o, (ColorOverride{true, Rgb8{232, 235, 242}}));
  EXPECT_FALSE(set_color_override_enabled(o, true));
}

TEST(ColorOverride, CheckBoxClickSetsTheChangedFlag) {
  Frames f;
  ColorOverride o;
  bool changed = false;
  auto body = [&] { skin_color_override_row(o, "Text", "hover", changed); };
  f.click(6, 6, body);
  EXPECT_TRUE(changed);
  EXPECT_EQ(o, (ColorOverride{true, Rgb8{232, 235, 242}}));
}

}  // namespace
}  // namespace quoril
