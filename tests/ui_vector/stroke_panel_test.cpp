// The Stroke panel through the real toolkit, headless: the rows that come and go with the
// stroke (the taper amount with a width profile, the pattern field with dashes) and one width
// edit per drag; in the running program the width is the shared parameter row, whose typed
// number is one edit.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <vector>

#include "support/panel_frame.h"
#include "ui/gui/ui_context.h"
#include "ui/vector/object_properties_summary.h"
#include "ui/vector/vector_panels.h"

namespace quoril {
namespace {

using T = ActionTag;

class StrokePanelRows : public ::testing::Test {
 protected:
  StrokePanelRows() {
    summary.document_open = true;
    summary.has_object_selection = true;
    summary.selected_objects = 1;
    summary.stroke.present = true;
  }
  ObjectPropertiesSummary summary;
  test::PanelFrame panel{[this](std::vector<AppAction>& out) { stroke_panel(summary, out); }};

  // The id a row's field gets in the host window, which pushes no scope of its own.
  static ImGuiID field_id(const char* id) { return ImHashStr(id, 0, ImHashStr("host", 0, 0)); }
};

TEST_F(StrokePanelRows, TaperAndPatternRowsFollowTheStroke) {
  struct Case {
    std::vector<float> dash;
    float width;
    std::uint8_t profile;  // 255: no width profile
    bool pattern_row, amount_row;
  };
  for (const Case& c : {Case{{}, 2, 255, false, false}, Case{{6, 4}, 2, 255, true, false},
                        Case{{6.1f, 4}, 2, 0, true, true}, Case{{}, 2, 3, false, true}}) {
    SCOPED_TRACE(::testing::Message() << c.dash.size() << " lengths, profile " << int(c.profile));
    summary.stroke.dash = c.dash;
    summary.stroke.width = c.width;
    summary.stroke.profile_preset = c.profile;
    summary.stroke.uniform = c.profile == 255;
    const auto found = panel.items(700);
    EXPECT_EQ(found.contains(field_id("##dash_pattern")), c.pattern_row);
    EXPECT_EQ(found.contains(field_id("##dash_offset")), c.pattern_row);
    EXPECT_EQ(found.contains(field_id("##profile_amount")), c.amount_row);
    ASSERT_TRUE(found.contains(field_id("##stroke_width")));
  }
}

// A drag over the Width slider posts one Set Stroke Width, on release, mixed or not.
TEST_F(StrokePanelRows, AWidthDragIsOneEdit) {
  for (bool mixed : {false, true}) {
    SCOPED_TRACE(mixed);
    summary.mixed = mixed ? std::vector<std::string>{"Width"} : std::vector<std::string>{};
    const auto found = panel.items(200);
    ASSERT_TRUE(found.contains(field_id("##stroke_width")));
    const ImVec2 at = found.at(field_id("##stroke_width")).first;
    panel.actions.clear();
    panel.frame(at, false);
    panel.frame(at, true);
    for (float dx : {10.0f, 20.0f, 30.0f}) panel.frame({at.x + dx, at.y}, true);
    EXPECT_TRUE(panel.actions.empty()) << "nothing is sent while the slider is held";
    panel.frame({at.x + 30, at.y}, false);
    ASSERT_EQ(panel.actions.size(), 1u);
    EXPECT_EQ(panel.actions[0].tag, T::SetStrokeWidth);
    const float* width = panel.actions[0].get<float>();
    ASSERT_NE(width, nullptr);
    EXPECT_TRUE(std::isfinite(*width) && *width >= 0.0f && *width <= 100.0f) << *width;
  }
}

// With an interface context the Width row is the shared parameter row: a number typed into
// its field is sent once, when the field is left, whatever it held while typing.
TEST_F(StrokePanelRows, ATypedWidthIsOneEdit) {
  summary.stroke.width = 1.0f;
  UiContext context;
  test::PanelFrame row{[&](std::vector<AppAction>& out) { stroke_panel(summary, out, &context); }};
  // The field of the row's parameter scope, the only one the row pushes in the host window.
  const int param = 23;
  const ImGuiID field = ImHashStr("##field", 0, ImHashData(&param, sizeof param, ImHashStr("host", 0, 0)));
  const auto found = row.items(200);
  ASSERT_TRUE(found.contains(field));
  const ImVec2 at = found.at(field).first;
  row.actions.clear();
  for (bool down : {true, false, true, false}) row.frame(at, down);  // a double click opens the typing
  row.frame({0, 0}, false);  // the field takes the keyboard
  ImGuiIO& io = ImGui::GetIO();
  for (const char* typed : {"2", ".", "5"}) {
    io.AddInputCharactersUTF8(typed);
    row.frame({0, 0}, false);
  }
  EXPECT_TRUE(row.actions.empty()) << "nothing is sent while typing";
  row.click({400, 690});  // leaving the field, down in the empty part of the panel
  ASSERT_EQ(row.actions.size(), 1u);
  EXPECT_EQ(row.actions[0].tag, T::SetStrokeWidth);
  ASSERT_NE(row.actions[0].get<float>(), nullptr);
  EXPECT_FLOAT_EQ(*row.actions[0].get<float>(), 2.5f);
}

}  // namespace
}  // namespace quoril
