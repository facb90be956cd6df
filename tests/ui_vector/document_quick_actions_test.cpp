// The Properties column's Quick Actions with no object selected, through the real toolkit,
// headless: three buttons in one row (going on below when the panel is narrow), the two command buttons following their commands'
// availability and Import SVG as Layers always open to a click.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/panel_frame.h"
#include "support/toolkit_frames.h"
#include "ui/commands/localisation.h"
#include "ui/vector/object_properties_summary.h"
#include "ui/vector/vector_panels.h"

namespace quoril {
namespace {

TEST(DocumentQuickActions, CommandButtonsFollowTheirCommandsAndImportIsAlwaysOpen) {
  set_ui_language("en-US");
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "document open" : "no document");
    ObjectPropertiesSummary s;
    s.document_open = open;
    s.commands.document_open = open;
    test::PanelFrame panel{[&](std::vector<AppAction>& out) { document_quick_actions_body(s, out); }};
    const auto found = panel.items(60);
    ASSERT_EQ(found.size(), 3u) << "New Graphic Layer, Import SVG as Layers, Artboards and Export Sets";
    std::vector<std::pair<ImVec2, bool>> buttons;
    for (const auto& [id, item] : found) buttons.push_back(item);
    // In reading order: the row goes on below when the panel is too narrow for it.
    std::sort(buttons.begin(), buttons.end(), [](auto& a, auto& b) {
      return a.first.y + 10 < b.first.y || (std::abs(a.first.y - b.first.y) <= 10 && a.first.x < b.first.x);
    });
    EXPECT_NEAR(buttons[1].first.y, buttons[0].first.y, 10.0f) << "Import SVG as Layers follows on the row";
    EXPECT_EQ(buttons[0].second, !open) << "New Graphic Layer needs a document";
    EXPECT_FALSE(buttons[1].second) << "Import SVG as Layers is always enabled";
    EXPECT_EQ(buttons[2].second, !open) << "Artboards and Export Sets needs a document";
    for (const auto& b : buttons) panel.click(b.first);
    std::vector<AppAction> expected;
    if (open) expected.push_back(make_action<ActionTag::VectorCommand>(std::string("vector.graphic_layer")));
    expected.push_back(make_action<ActionTag::ImportSvgLayers>());
    if (open) expected.push_back(make_action<ActionTag::VectorCommand>(std::string("vector.artboards_panel")));
    ASSERT_EQ(panel.actions.size(), expected.size()) << "a disabled button sends nothing";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(panel.actions[i].tag, expected[i].tag);
      if (expected[i].tag == ActionTag::VectorCommand) {
        EXPECT_EQ(*panel.actions[i].get<std::string>(), *expected[i].get<std::string>());
      }
    }
  }
}

// The Appearance section's opacity is the shared parameter row: a drag on its track sends the
// selection's opacity as a fraction, one for every selected object, mixed or not.
TEST(AppearanceSection, AnOpacityDragSendsFractionsEvenWhenMixed) {
  for (const bool mixed : {false, true}) {
    SCOPED_TRACE(mixed ? "mixed" : "one opacity");
    test::ToolkitFrames frames;
    ObjectPropertiesSummary s;
    s.document_open = true;
    s.commands.document_open = true;
    s.has_object_selection = true;
    s.selected_objects = 2;
    s.opacity = 0.5f;
    if (mixed) s.mixed.push_back("Opacity");
    float bottom = 0;
    const auto body = [&] {
      appearance_section_body(s, &frames.context, frames.actions);
      bottom = ImGui::GetCursorScreenPos().y;
    };
    frames.run(body);
    // The opacity row is the last before the body's closing space.
    const float row_y = bottom - 4.0f - ImGui::GetStyle().ItemSpacing.y - ImGui::GetFrameHeight() * 0.5f;
    frames.context.input().push(gui_input::PointerMove{120, row_y});
    frames.run(body);
    frames.context.input().push(gui_input::Button{0, true});
    frames.run(body);
    frames.context.input().push(gui_input::PointerMove{300, row_y});
    frames.run(body);
    frames.context.input().push(gui_input::Button{0, false});
    frames.run(body);
    std::vector<float> sent;
    for (const AppAction& a : frames.actions) {
      if (a.tag != ActionTag::SetObjectOpacity) continue;
      ASSERT_NE(a.get<float>(), nullptr);
      sent.push_back(*a.get<float>());
    }
    ASSERT_FALSE(sent.empty()) << "the drag changed the opacity";
    for (const float v : sent) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f) << "a fraction, not a percentage";
    }
    EXPECT_NE(sent.back(), 0.5f);
  }
}

}  // namespace
}  // namespace quoril
