/*
 * Edits a draft theme owned by the caller and describes each step as an action, leaving the theme
 * in use to whoever handles those actions. The window changes the draft in place, appends a
 * preview when a colour really changed, then maps the clicked button to an outcome and that to a
 * final action. Base and accent always have a value, while text and icon colours are optional and
 * exist only while their checkbox is on. The draft must outlive the frames in which the window is
 * shown, until it answers true.
 */
#include "ui/dialogs/theme_editor.h"

#include <imgui.h>

#include <algorithm>

#include "ui/commands/localisation.h"
#include "ui/commands/ruler_theme_routes.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

// Drops the alpha, since a theme colour is stored as three bytes.
Rgb8 rgb_of(Rgba8 c) { return {c.r, c.g, c.b}; }

// A colour button on an RGB triple; true when it changed.
bool color_button(const char* id, Rgb8& color) {
  float rgb[3] = {color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f};
  if (!ImGui::ColorEdit3(id, rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) return false;
  Rgb8 next;
  // Rounds back to bytes, with long bounds because lround returns long. A picker value of 0.503
  // gives 128.265 and so 128; if the byte was 128 already, the test below reports no change and no
  // preview is sent.
  for (int i = 0; i < 3; ++i) next[i] = static_cast<std::uint8_t>(std::clamp(std::lround(rgb[i] * 255.0f), 0L, 255L));
  if (next == color) return false;
  color = next;
  return true;
}

// An optional colour: a checkbox, and the colour button while it is on.
bool override_row(std::string_view label_key, std::string_view hover_key, std::optional<Rgb8>& slot, Rgb8 text_now) {
  bool on = slot.has_value();
  bool changed = false;
  const std::string label = std::string(tr(label_key)) + "###" + std::string(label_key);
  // The slot is updated at once, so the colour button appears or goes in the same frame as the
  // click.
  if (ImGui::Checkbox(label.c_str(), &on)) changed |= set_theme_override(slot, on, text_now);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr(hover_key)).c_str());
  if (slot) {
    ImGui::SameLine();
    // Both override rows name their button "##color"; the row's own id around it keeps the two
    // apart.
    ImGui::PushID(label.c_str());
    changed |= color_button("##color", *slot);
    ImGui::PopID();
  }
  return changed;
}

}  // namespace

CustomTheme theme_editor_draft(const UiPalette& palette, const std::optional<CustomThemeColors>& custom) {
  CustomTheme draft;
  // Base and accent come from the palette, so the draft is filled even when no custom theme is in
  // use.
  draft.base = rgb_of(palette.panel_color);
  draft.accent = rgb_of(palette.accent_color);
  if (custom) {
    draft.text = custom->text;
    draft.icon = custom->icon;
  }
  return draft;
}

bool set_theme_override(std::optional<Rgb8>& slot, bool on, Rgb8 text_now) {
  // Switching on a slot that already holds a colour returns here, so that colour is not
  // overwritten by the text colour.
  if (on == slot.has_value()) return false;
  if (on) {
    slot = text_now;
  } else {
    slot.reset();
  }
  return true;
}

AppAction theme_preview_action(const CustomTheme& draft) {
  return make_action<ActionTag::PreviewCustomTheme>(RecordPayload::of(CustomThemePayload{draft}));
}

std::optional<AppAction> theme_editor_action(ThemeEditorOutcome outcome, const CustomTheme& draft) {
  switch (outcome) {
    case ThemeEditorOutcome::None: return std::nullopt;
    case ThemeEditorOutcome::Apply:
      return make_action<ActionTag::SetCustomTheme>(RecordPayload::of(CustomThemePayload{draft}));
    case ThemeEditorOutcome::Reset:
      // Uses the same action as Apply, but its payload is built without the draft; that alone
      // tells the two apart.
      return make_action<ActionTag::SetCustomTheme>(RecordPayload::of(CustomThemePayload{}));
    case ThemeEditorOutcome::Cancel: return make_action<ActionTag::RevertCustomTheme>();
  }
  return std::nullopt;
}

bool theme_editor_window(UiContext& context, CustomTheme& draft, std::vector<AppAction>& actions) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // Set every frame, so the window stays centred when the viewport is resized: a viewport 1000
  // wide puts its middle at 500 from the left edge.
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + 80), ImGuiCond_Always,
                          ImVec2(0.5f, 0.0f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings;
  ThemeEditorOutcome outcome = ThemeEditorOutcome::None;
  const std::string title = std::string(tr("dialog.theme.title")) + "###theme_editor";
  if (ImGui::Begin(title.c_str(), nullptr, kFlags)) {
    // A window that sizes itself to its content has no width to wrap text at, so one is worked out
    // here: 260, or 248 in a viewport 280 wide.
    const float width = std::min(std::max(viewport->Size.x - 32.0f, 0.0f), 260.0f);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(std::string(tr("dialog.theme.intro")).c_str());
    ImGui::PopTextWrapPos();
    // Also holds the window open to that width when the rows below are narrower.
    ImGui::Dummy(ImVec2(width, 6));
    const Rgb8 text_now = rgb_of(ui_palette(context).text_color);
    bool changed = color_button("##base", draft.base);
    ImGui::SameLine();
    ImGui::TextUnformatted(std::string(tr("dialog.theme.base")).c_str());
    // The |= form evaluates its right side every time; a short-circuiting || would leave this
    // button undrawn in a frame where the base changed.
    changed |= color_button("##accent", draft.accent);
    ImGui::SameLine();
    ImGui::TextUnformatted(std::string(tr("dialog.theme.accent")).c_str());
    changed |= override_row("dialog.theme.text", "dialog.theme.text_hover", draft.text, text_now);
    changed |= override_row("dialog.theme.icons", "dialog.theme.icons_hover", draft.icon, text_now);
    // Appended before the button's action, so an Apply or Cancel in the same frame comes after the
    // preview and has the last word.
    if (changed) actions.push_back(theme_preview_action(draft));
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextDisabled("%s", std::string(tr("dialog.theme.tip")).c_str());
    ImGui::PopTextWrapPos();
    DialogButtons buttons;
    buttons.primary = std::string(tr("prompt.apply"));
    buttons.primary_hover = std::string(tr("dialog.theme.apply_hover"));
    buttons.secondary = std::string(tr("prompt.cancel"));
    buttons.extras = {std::string(tr("menu.reset"))};
    buttons.extras_enabled = {true};
    buttons.extras_hover = {std::string(tr("dialog.theme.reset_hover"))};
    switch (dialog_button_row(context, buttons).kind) {
      case DialogButtonResult::Kind::Primary: outcome = ThemeEditorOutcome::Apply; break;
      case DialogButtonResult::Kind::Secondary: outcome = ThemeEditorOutcome::Cancel; break;
      case DialogButtonResult::Kind::Extra: outcome = ThemeEditorOutcome::Reset; break;
      case DialogButtonResult::Kind::None: break;
    }
  }
  ImGui::End();
  // Runs after End and also when the body was skipped; the outcome is then None, nothing is
  // appended and the draft lives on.
  if (auto action = theme_editor_action(outcome, draft)) actions.push_back(std::move(*action));
  return outcome != ThemeEditorOutcome::None;
}

}  // namespace quoril
