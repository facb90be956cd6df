// The Gradient panel clicked in real toolkit frames (no window): a solid targeted paint offers
// Apply Gradient, which turns the fill or the stroke into one as the Color panel targets; a row
// that follows a shared gradient offers Unlink in place of Share; Share needs a selected
// object.
#include <gtest/gtest.h>
#include <imgui.h>

#include <set>

#include "ui/appearance/appearance_panel.h"
#include "ui/commands/localisation.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

struct GradientPanelFrames {
  UiContext context;
  std::vector<AppAction> actions;
  StackSummary stack;
  AppearancePanelInput in;
  bool stroke_targeted = false;
  GradientPanelFrames() {
    set_ui_language("en-US");
    context.install_fonts(FontDefinitions{}, false);
    stack.objects = 1;
    in.document_open = true;
    in.stack = &stack;
  }
  void run() {
    context.begin_frame({500, 700}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 700));
    ImGui::Begin("##gradient", nullptr, ImGuiWindowFlags_NoDecoration);
    gradient_panel(context, in, stroke_targeted, actions);
    ImGui::End();
    context.end_frame();
  }
  // Every action a click posts along the panel's left edge, top to bottom; a click that opens
  // a popup is closed again before the next.
  std::set<ActionTag> tags_down_the_left_edge() {
    std::set<ActionTag> tags;
    run();
    run();
    const float x = ImGui::GetStyle().WindowPadding.x + 8;
    for (float y = 0; y < 400; y += 3) {
      actions.clear();
      context.input().push(gui_input::PointerMove{x, y});
      run();
      context.input().push(gui_input::Button{0, true});
      run();
      context.input().push(gui_input::Button{0, false});
      run();
      for (const AppAction& a : actions) tags.insert(a.tag);
      context.input().push(gui_input::Key{ImGuiKey_Escape, true});
      run();
      context.input().push(gui_input::Key{ImGuiKey_Escape, false});
      run();
    }
    return tags;
  }
};

AppearanceItem solid_row(AppearanceRowKind kind) {
  AppearanceItem row;
  row.kind = kind;
  row.paint = SolidPaint{{200, 0, 0, 255}};
  return row;
}

TEST(GradientPanelStates, ASolidTargetedPaintOffersApplyGradient) {
  for (const bool stroke : {false, true}) {
    GradientPanelFrames f;
    f.stroke_targeted = stroke;
    f.stack.rows = {solid_row(AppearanceRowKind::Fill), solid_row(AppearanceRowKind::Stroke)};
    const auto tags = f.tags_down_the_left_edge();
    EXPECT_TRUE(tags.contains(ActionTag::ApplyGradient)) << "stroke " << stroke;
    EXPECT_FALSE(tags.contains(ActionTag::ShareGradient)) << "a solid paint has nothing to share";
    EXPECT_FALSE(tags.contains(ActionTag::EditAppearanceRow)) << "the solid state edits no row itself";
  }
}

TEST(GradientPanelStates, SharedSectionOffersUnlinkForALinkedRowAndShareOnlyWithASelection) {
  const SharedGradientView shared{"Gradient 1", 7};
  struct Case {
    bool linked;
    std::size_t objects;
    bool share, unlink;
  };
  for (const Case c : {Case{false, 1, true, false}, Case{true, 1, false, true}, Case{false, 0, false, false}}) {
    GradientPanelFrames f;
    AppearanceItem row;
    row.kind = AppearanceRowKind::Fill;
    GradientPaint gradient;
    if (c.linked) gradient.link = shared.id;
    row.paint = gradient;
    f.stack.rows = {row};
    f.stack.objects = c.objects;
    f.in.shared_gradients = {shared};
    const auto tags = f.tags_down_the_left_edge();
    EXPECT_EQ(tags.contains(ActionTag::ShareGradient), c.share) << c.linked << c.objects;
    EXPECT_EQ(tags.contains(ActionTag::UnlinkSharedGradient), c.unlink) << c.linked << c.objects;
  }
}

}  // namespace
}  // namespace quoril
