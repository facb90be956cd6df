// The Stroke panel through the real toolkit, headless: the rows that come and go with the
// stroke (the taper amount with a width profile, the pattern field with dashes) and one width
// edit per drag.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <vector>

#include "support/panel_frame.h"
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

}  // namespace
}  // namespace quoril
