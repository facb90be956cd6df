// The wizard's slider row: the value under the pointer, arrow steps of 1 % of the range, the
// filled share drawn for values outside the range, and the track's least width.
#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/dialogs/wizard_slider_row.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

TEST(WizardSliderRow, PointerStepsAndFill) {
  // A track from x = 100 to 300 over the range 0..2.
  EXPECT_FLOAT_EQ(wizard_slider_value_at(150, 100, 300, 0, 2), 0.5f);
  EXPECT_FLOAT_EQ(wizard_slider_value_at(20, 100, 300, 0, 2), 0.0f);
  EXPECT_FLOAT_EQ(wizard_slider_value_at(900, 100, 300, 0, 2), 2.0f);
  // Three right-arrow presses in one frame move the value by 3 % of the range.
  EXPECT_FLOAT_EQ(wizard_slider_stepped(1.0f, 3, 0, 2), 1.06f);
  EXPECT_FLOAT_EQ(wizard_slider_stepped(0.01f, -5, 0, 2), 0.0f);
  EXPECT_FLOAT_EQ(wizard_slider_stepped(0.7f, 0, 0, 2), 0.7f);
  struct Case {
    float value, min, max, fill;
  };
  for (const Case c : {Case{-1, 0, 1, 0}, Case{3, 0, 1, 1}, Case{0.25f, 0, 1, 0.25f}, Case{5, 1, 1, 0}, Case{5, 2, 1, 0}})
    EXPECT_FLOAT_EQ(wizard_slider_fill(c.value, c.min, c.max), c.fill) << c.value << " in " << c.min << ".." << c.max;
  // A narrow row still gives the track 24 points.
  EXPECT_FLOAT_EQ(wizard_track_width(20, 8), 24);
  EXPECT_FLOAT_EQ(wizard_track_width(200, 8), 162);
}

// The drawn row: a click on the track stores the value under the pointer and raises the
// changed flag.
TEST(WizardSliderRow, ClickOnTheDrawnTrackStoresTheValue) {
  using namespace gui_input;
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  float value = 0;
  bool changed = false;
  WizardSliderRow row;
  row.label = "Min size";
  row.value = &value;
  row.changed = &changed;
  float track_left = 0, track_right = 0;
  auto frame = [&] {
    context.begin_frame({800, 600}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 100));
    ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
    wizard_slider_row(context, row);
    // The track is the row's second item: from the label's end to the value cell.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    track_left = ImGui::GetWindowPos().x + ImGui::GetStyle().WindowPadding.x + 52 + spacing;
    track_right = track_left + wizard_track_width(400 - 2 * ImGui::GetStyle().WindowPadding.x - 52 - spacing, spacing);
    ImGui::End();
    context.end_frame();
  };
  frame();
  frame();
  const float x = track_left + (track_right - track_left) * 0.75f;
  context.input().push(PointerMove{x, ImGui::GetStyle().WindowPadding.y + 9});
  frame();
  context.input().push(Button{0, true});
  frame();
  context.input().push(Button{0, false});
  frame();
  EXPECT_TRUE(changed);
  EXPECT_NEAR(value, 0.75f, 0.02f);
}

}  // namespace
}  // namespace quoril
