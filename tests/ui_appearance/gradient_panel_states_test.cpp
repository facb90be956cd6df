// The Gradient panel clicked in real toolkit frames (no window): a solid targeted paint offers
// Apply Gradient, which turns the fill or the stroke into one as the Color panel targets; a row
// that follows a shared gradient offers Unlink in place of Share; Share needs a selected
// object; the working ramp goes out whole, once, only when a row changed it; the preset
// swatches put their stops in it, Save sends it, and a saved swatch's menu removes it.
#include <gtest/gtest.h>
#include <imgui.h>

#include <set>

#include "color/paint/gradient.h"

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
    EXPECT_TRUE(tags.contains(ActionTag::LinkSharedGradient)) << "its swatch links the row, linked already or not";
  }
}

GradientPaint three_stop_gradient() {
  GradientPaint g;
  g.ramp.stops = {{0.0f, {255, 0, 0}, 255, false}, {0.5f, {0, 255, 0}, 255, false}, {1.0f, {0, 0, 255}, 255, false}};
  return g;
}

TEST(GradientPanelStates, TheWorkingRampIsSentWholeOnlyWhenARowChangedIt) {
  GradientPanelFrames f;
  AppearanceItem row;
  row.kind = AppearanceRowKind::Fill;
  row.paint = three_stop_gradient();
  f.stack.rows = {row};
  f.run();
  f.run();
  EXPECT_TRUE(f.actions.empty()) << "frames without input post nothing";
  const ToolGradient shown = three_stop_gradient().ramp;
  const auto first_preset = builtin_gradient_presets().front().gradient.stops;
  bool preset = false, reversed = false;
  for (float y = 0; y < 400; y += 3) {
    f.actions.clear();
    f.context.input().push(gui_input::PointerMove{ImGui::GetStyle().WindowPadding.x + 8, y});
    f.run();
    f.context.input().push(gui_input::Button{0, true});
    f.run();
    f.context.input().push(gui_input::Button{0, false});
    f.run();
    for (const AppAction& a : f.actions) {
      EXPECT_NE(a.tag, ActionTag::EditAppearanceRow) << "a gradient's rows go out as its ramp";
      const auto* record = a.get<RecordPayload>();
      const ToolGradient* ramp = record ? record->get<ToolGradient>() : nullptr;
      if (a.tag != ActionTag::SetGradientRamp || ramp == nullptr) continue;
      preset |= ramp->stops == first_preset && !ramp->reverse;
      reversed |= ramp->stops == shown.stops && ramp->reverse;
    }
    f.context.input().push(gui_input::Key{ImGuiKey_Escape, true});
    f.run();
    f.context.input().push(gui_input::Key{ImGuiKey_Escape, false});
    f.run();
  }
  EXPECT_TRUE(preset) << "the first preset swatch gives its stops, the ramp keeps its reverse flag";
  EXPECT_TRUE(reversed) << "Reverse alone posts the same stops reversed";
}

// The presets row alone at the window's top left: swatch i sits 56 points plus the item
// spacing after swatch i - 1, eight built-in ones first.
struct PresetsRowFrames {
  UiContext context;
  std::vector<AppAction> actions;
  std::vector<ToolGradient> saved;
  ToolGradient working;
  bool changed = false;
  PresetsRowFrames() {
    set_ui_language("en-US");
    context.install_fonts(FontDefinitions{}, false);
    working.stops = {{0.0f, {0, 0, 0}, 255, false}, {1.0f, {255, 255, 255}, 255, false}};
    working.reverse = true;
  }
  void run() {
    context.begin_frame({900, 300}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 300));
    ImGui::Begin("##presets", nullptr, ImGuiWindowFlags_NoDecoration);
    gradient_presets_row(context, working, changed, saved, actions);
    ImGui::End();
    context.end_frame();
  }
  ImVec2 swatch(std::size_t i) const {
    const ImGuiStyle& style = ImGui::GetStyle();
    return {style.WindowPadding.x + float(i) * (56.0f + style.ItemSpacing.x) + 28.0f, style.WindowPadding.y + 7.0f};
  }
  void click(ImVec2 at, int button = 0) {
    context.input().push(gui_input::PointerMove{at.x, at.y});
    run();
    context.input().push(gui_input::Button{button, true});
    run();
    context.input().push(gui_input::Button{button, false});
    run();
  }
};

TEST(GradientPresetsRow, ASwatchGivesItsStopsSaveSendsTheRampAndASavedSwatchsMenuRemovesIt) {
  PresetsRowFrames f;
  f.saved = {ToolGradient{}, ToolGradient{}, ToolGradient{}};
  for (ToolGradient& g : f.saved) g.stops = f.working.stops;
  f.run();
  f.click(f.swatch(5));  // Rainbow
  ASSERT_TRUE(f.changed);
  std::vector<float> positions;
  for (const ToolGradientStop& stop : f.working.stops) positions.push_back(stop.pos);
  EXPECT_EQ(positions, (std::vector<float>{0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}));
  EXPECT_TRUE(f.working.reverse) << "a preset gives only its stops";
  EXPECT_TRUE(f.actions.empty()) << "the panel sends the ramp, not the row";

  // Save comes after the eight built-in and three saved swatches.
  const ImVec2 last = f.swatch(10);
  f.click({last.x + 28.0f + ImGui::GetStyle().ItemSpacing.x + 12.0f, last.y});
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0].tag, ActionTag::SaveObjectGradientPreset);
  const ToolGradient* sent = f.actions[0].get<RecordPayload>()->get<ToolGradient>();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(*sent, f.working) << "the ramp as it stands, the preset clicked before included";

  // A right-click on a built-in swatch opens nothing; on the first saved one, Remove Preset.
  f.actions.clear();
  f.click(f.swatch(2), 1);
  f.click(f.swatch(8), 1);
  const ImGuiStyle& style = ImGui::GetStyle();
  f.click({f.swatch(8).x + style.WindowPadding.x + 10.0f,
           f.swatch(8).y + style.WindowPadding.y + ImGui::GetFrameHeight() * 0.5f});
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0].tag, ActionTag::RemoveGradientPreset);
  EXPECT_EQ(*f.actions[0].get<std::uint64_t>(), 0u);
}

}  // namespace
}  // namespace quoril
