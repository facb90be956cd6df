#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/gui/painter.h"
#include "ui/gui/text_measure.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {
namespace {

// Every character one point wide, the ellipsis too.
float chars(std::string_view t) {
  float n = 0;
  for (char c : t)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) n += 1;
  return n;
}

TEST(Elide, EdgeCases) {
  EXPECT_EQ(elide_text("", 10, chars), (ElidedText{"", false}));
  EXPECT_EQ(elide_text("", 0, chars), (ElidedText{"", false}));
  EXPECT_EQ(elide_text("abc", 0, chars), (ElidedText{"", true}));
  EXPECT_EQ(elide_text("abcd", 4, chars), (ElidedText{"abcd", false}));
  EXPECT_EQ(elide_text("abcdef", 4, chars), (ElidedText{"abc\xE2\x80\xA6", true}));
  EXPECT_EQ(elide_text("abcdef", 1, chars), (ElidedText{"\xE2\x80\xA6", true}));
  EXPECT_EQ(elide_text("abcdef", 0.5f, chars), (ElidedText{"", true}));
  // Multi-byte characters are never cut.
  const ElidedText jp = elide_text("日本語テキスト", 3, chars);
  EXPECT_EQ(jp.text, "日本\xE2\x80\xA6");
}

// A bar's divider takes one point of width and a row's height, and its line runs through the
// middle from the slot's top to its bottom, in the border colour (drawn, not the toolkit's
// invisible separator colour).
TEST(MidSeparator, ALineThroughTheSlotTopToBottom) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  ImVec2 start{}, end{}, lo{1e9f, 1e9f}, hi{-1e9f, -1e9f};
  float height = 0;
  ImU32 colour = 0, border = 0;
  for (int frame = 0; frame < 2; ++frame) {
    context.begin_frame({400, 200}, frame / 60.0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const int first = list->VtxBuffer.Size;
    start = ImGui::GetCursorScreenPos();
    height = ImGui::GetFrameHeight();
    paint_mid_separator();
    end = ImGui::GetItemRectMax();
    lo = {1e9f, 1e9f};
    hi = {-1e9f, -1e9f};
    for (int v = first; v < list->VtxBuffer.Size; ++v) {
      const ImDrawVert& vert = list->VtxBuffer[v];
      if ((vert.col >> IM_COL32_A_SHIFT) == 0) continue;  // the anti-aliasing fringe
      lo = {std::min(lo.x, vert.pos.x), std::min(lo.y, vert.pos.y)};
      hi = {std::max(hi.x, vert.pos.x), std::max(hi.y, vert.pos.y)};
      colour = vert.col;
    }
    border = ImGui::GetColorU32(ImGuiCol_Border);
    ImGui::End();
    context.end_frame();
  }
  EXPECT_FLOAT_EQ(end.x - start.x, 1.0f);
  EXPECT_FLOAT_EQ(end.y - start.y, height);
  ASSERT_LE(lo.y, hi.y) << "nothing visible was drawn";
  EXPECT_NEAR(lo.y, start.y, 0.51f);
  EXPECT_NEAR(hi.y, start.y + height, 0.51f);
  EXPECT_NEAR((lo.x + hi.x) * 0.5f, start.x + 0.5f, 0.01f);
  EXPECT_EQ(colour | IM_COL32_A_MASK, border | IM_COL32_A_MASK);
}

// A separator is 11 points tall; in a laid-out window it spans the available width, while a
// window measuring itself gets no width from it, so a menu is never widened by one.
TEST(MenuSeparator, HeightAndWidthInLaidOutAndSelfSizingWindows) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  float height = 0, reach = 0, avail = 0, fitted = 0, padding = 0;
  for (int frame = 0; frame < 4; ++frame) {
    context.begin_frame({800, 600}, frame / 60.0, InputBlocking::Open);
    padding = ImGui::GetStyle().WindowPadding.x;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("laid_out", nullptr, ImGuiWindowFlags_NoDecoration);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    avail = ImGui::GetContentRegionAvail().x;
    menu_separator(context);
    height = ImGui::GetItemRectMax().y - start.y;
    reach = ImGui::GetCurrentWindow()->DC.CursorMaxPos.x - start.x;
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(400, 0));
    ImGui::Begin("sizing", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::Dummy(ImVec2(50, 1));
    menu_separator(context);
    fitted = ImGui::GetWindowWidth();
    ImGui::End();
    context.end_frame();
  }
  EXPECT_FLOAT_EQ(height, 11.0f);
  EXPECT_FLOAT_EQ(reach, avail);
  EXPECT_FLOAT_EQ(fitted, 50 + 2 * padding);
}

TEST(DialogButtons, VisualOrderInARowAndInAColumn) {
  DialogButtons b;
  b.primary = "OK";
  b.secondary = "Cancel";
  b.extras = {"A", "B", "C"};
  EXPECT_EQ(dialog_button_visual_order(b, false), (std::vector<int>{0, 1, 2, -1, -2}));
  EXPECT_EQ(dialog_button_visual_order(b, true), (std::vector<int>{-2, -1, 0, 1, 2}));
  DialogButtons only;
  only.primary = "OK";
  EXPECT_EQ(dialog_button_visual_order(only, false), (std::vector<int>{-2}));
}

TEST(FittedLabel, ShrinksToTheCardButNotBelowTheFloor) {
  EXPECT_FLOAT_EQ(fitted_label_size(200, 100), 6.5f);
  EXPECT_NEAR(fitted_label_size(200, 160), 7.2f, 1e-5);
  EXPECT_FLOAT_EQ(fitted_label_size(200, 250), 9.0f);
  EXPECT_FLOAT_EQ(fitted_label_size(0, 10), 9.0f);
}

TEST(IconLine, PlacedPointsAndInvisibleStrokes) {
  RecordingPainter p;
  const UiPoint pts[] = {{0, 0}, {1, 2}};
  paint_icon_line(p, {10, 20, 2}, pts, Stroke{1.5f, opaque(1, 2, 3)});
  paint_icon_line(p, {10, 20, 0}, pts, Stroke{-1.0f, opaque(1, 2, 3)});
  ASSERT_EQ(p.shapes.size(), 2u);
  const auto& a = std::get<paint::Polyline>(p.shapes[0]);
  EXPECT_EQ(a.points[1], (UiPoint{12, 24}));
  EXPECT_FALSE(a.closed);
  const auto& b = std::get<paint::Polyline>(p.shapes[1]);
  EXPECT_EQ(b.points[1], (UiPoint{10, 20}));
  EXPECT_FALSE(b.stroke.is_visible());
}

TEST(PanelRoutines, ChannelRangesAndValueTexts) {
  auto range = [](std::uint8_t t, std::vector<float> v) { return channel_value_range(t, v); };
  EXPECT_NEAR(range(5, {}).first, 0.9f, 1e-6);
  EXPECT_NEAR(range(5, {}).second, 1.1f, 1e-6);
  EXPECT_EQ(range(24, {}), (std::pair<float, float>{4, 8}));
  EXPECT_EQ(range(15, {}), (std::pair<float, float>{-10, 10}));
  EXPECT_EQ(range(12, {2.0f, 2.0f}), (std::pair<float, float>{1, 3}));
  EXPECT_EQ(format_param_value(0, 2000, 10, 0.5f), "1000 px");
  EXPECT_EQ(format_param_value(2, 1, 1, 0.25f), "25%");
  EXPECT_EQ(format_param_value(4, 1, 1, 1.5707964f), "90.0°");
  EXPECT_EQ(format_param_value(1, 0, 0, 3.0f), "3 px");
}

}  // namespace
// A dialog's backdrop darkens over a few frames: while it has not reached its full darkness
// the interface keeps asking for frames, so an idle window does not stop it part way; once it
// is dark (or with no dialog) nothing more is asked.
TEST(ModalBackdrop, KeepsAskingForFramesUntilItIsFullyDark) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  std::vector<bool> asked;
  double now = 1.0;
  for (int frame = 0; frame < 80; ++frame) {
    now += 0.004;  // fast frames: the darkening takes many of them
    context.begin_frame({400, 300}, now, InputBlocking::Open);
    if (frame == 2) ImGui::OpenPopup("dialog");
    if (ImGui::BeginPopupModal("dialog", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::TextUnformatted("body");
      ImGui::EndPopup();
    }
    context.end_frame();
    asked.push_back(context.repaint().take().has_value());
  }
  EXPECT_FALSE(asked[1]) << "no dialog, nothing to animate";
  for (int frame = 4; frame < 20; ++frame) EXPECT_TRUE(asked[frame]) << "frame " << frame;
  EXPECT_FALSE(asked.back()) << "the backdrop is dark: the window may sleep";
}

// A dialog sized to its content whose text grows without any input (a worker's result) asks
// for the frame that gives it its new size, and then the window may sleep again.
TEST(ModalBackdrop, ADialogWhoseContentGrowsAsksForTheFrameThatFitsIt) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  double now = 1.0;
  float height = 0;
  bool asked_after_change = false, asked_at_rest = true;
  for (int frame = 0; frame < 90; ++frame) {
    now += 0.02;
    context.begin_frame({600, 600}, now, InputBlocking::Open);
    if (frame == 0) ImGui::OpenPopup("dialog");
    if (ImGui::BeginPopupModal("dialog", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::TextUnformatted("Downloading");
      if (frame >= 60) ImGui::Button("Install and Relaunch", ImVec2(0, 120));
      height = ImGui::GetWindowHeight();
      ImGui::EndPopup();
    }
    context.end_frame();
    const bool asked = context.repaint().take().has_value();
    if (frame == 59) asked_at_rest = asked;
    if (frame == 60) asked_after_change = asked;
  }
  EXPECT_FALSE(asked_at_rest) << "a settled dialog lets the window sleep";
  EXPECT_TRUE(asked_after_change) << "the grown content must get the frame that fits it";
  EXPECT_GT(height, 120.0f);
  context.begin_frame({600, 600}, now + 0.02, InputBlocking::Open);
  context.end_frame();
  EXPECT_FALSE(context.repaint().take().has_value());
}

// A control held in one interface context keeps its gesture while another context (the
// Reference window's) draws frames in between, and taking it up again starts a new one.
TEST(HeldControlGesture, AnotherContextsFramesLeaveTheHeldControlsGesture) {
  ImGuiContext* main = ImGui::CreateContext();
  ImGuiContext* reference = ImGui::CreateContext();
  const auto hold = [](ImGuiContext* g, ImGuiID id, bool just_taken, int frame) {
    ImGui::SetCurrentContext(g);
    g->ActiveId = id;
    g->ActiveIdIsJustActivated = just_taken;
    g->FrameCount = frame;
    return held_control_gesture();
  };
  const auto first = hold(main, 7, true, 1);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(hold(reference, 0, false, 1).has_value());
  EXPECT_EQ(hold(main, 7, false, 2), first) << "the other window's frame ended the drag's gesture";
  EXPECT_FALSE(hold(reference, 0, false, 2).has_value());
  main->ActiveIdPreviousFrame = 7;
  EXPECT_EQ(hold(main, 0, false, 3), first) << "the frame the control is let go belongs to its gesture";
  main->ActiveIdPreviousFrame = 0;
  EXPECT_FALSE(hold(main, 0, false, 4).has_value());
  const auto again = hold(main, 7, true, 5);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again, first) << "taken up again, the control starts a new gesture";
  ImGui::DestroyContext(reference);
  ImGui::DestroyContext(main);
}


}  // namespace quoril
