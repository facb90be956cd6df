/*
 * Turns a palette into the toolkit's style and keeps the application's theme state in step with
 * it. Each theme change first settles ThemeState's palette, then hands it to apply_ui_theme, which
 * writes the context's style, stores the palette in its memory and asks for a frame. Panels read
 * that stored copy, not ThemeState, so a palette changed in ThemeState alone shows nowhere until
 * it is applied.
 */
#include "ui/gui/theme.h"

#include <imgui.h>

#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

ImVec4 vec(Rgba8 c) { return ImGui::ColorConvertU32ToFloat4(straight_color(c)); }

// The given alpha replaces the colour's own; the two are not multiplied.
ImVec4 with_alpha(Rgba8 c, float alpha) {
  ImVec4 v = vec(c);
  v.w = alpha;
  return v;
}

}  // namespace

// Leaves this context current. Call it outside any PushStyleColor or PushStyleVar pair: the pop
// would write the earlier value back over the new one.
void apply_ui_theme(const UiPalette& p, UiContext& context) {
  context.make_current();
  // Built from the toolkit's defaults, not from the style in use, so nothing of the former theme
  // lingers in a field left unset below.
  ImGuiStyle style;
  // 1 and 2: the toolkit's preset of the mode, then the palette over it.
  if (p.light) {
    // The preset still shows in the colours the palette does not cover, such as those of plots and
    // tables.
    ImGui::StyleColorsLight(&style);
  } else {
    ImGui::StyleColorsDark(&style);
  }
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = vec(p.text_color);
  c[ImGuiCol_TextDisabled] = vec(p.text_weak_color);
  c[ImGuiCol_WindowBg] = vec(p.window_color);
  // Clear, so a child region shows the window or popup behind it.
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = vec(p.window_color);
  c[ImGuiCol_Border] = vec(p.border_color);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = vec(p.widget_color);
  c[ImGuiCol_FrameBgHovered] = vec(p.widget_hover_color);
  c[ImGuiCol_FrameBgActive] = vec(p.widget_active_color);
  c[ImGuiCol_TitleBg] = vec(p.bar_color);
  c[ImGuiCol_TitleBgActive] = vec(p.bar_color);
  c[ImGuiCol_TitleBgCollapsed] = vec(p.bar_color);
  c[ImGuiCol_MenuBarBg] = vec(p.bar_color);
  // Floating scroll bars in the foreground colour; no track.
  c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ScrollbarGrab] = with_alpha(p.text_color, 0.32f);
  c[ImGuiCol_ScrollbarGrabHovered] = with_alpha(p.text_color, 0.48f);
  c[ImGuiCol_ScrollbarGrabActive] = with_alpha(p.text_color, 0.7f);
  c[ImGuiCol_CheckMark] = vec(p.accent_color);
  c[ImGuiCol_SliderGrab] = vec(p.accent_color);
  c[ImGuiCol_SliderGrabActive] = vec(p.accent_soft_color);
  c[ImGuiCol_Button] = vec(p.widget_color);
  c[ImGuiCol_ButtonHovered] = vec(p.widget_hover_color);
  c[ImGuiCol_ButtonActive] = vec(p.widget_active_color);
  c[ImGuiCol_Header] = vec(p.widget_open_color);
  c[ImGuiCol_HeaderHovered] = vec(p.widget_hover_color);
  c[ImGuiCol_HeaderActive] = vec(p.widget_active_color);
  // Separators are drawn by menu_separator; the toolkit's own stay invisible.
  c[ImGuiCol_Separator] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_SeparatorHovered] = vec(p.border_hover_color);
  c[ImGuiCol_SeparatorActive] = vec(p.accent_color);
  c[ImGuiCol_ResizeGrip] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ResizeGripHovered] = vec(p.border_hover_color);
  c[ImGuiCol_ResizeGripActive] = vec(p.accent_color);
  c[ImGuiCol_Tab] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_TabHovered] = vec(p.widget_hover_color);
  c[ImGuiCol_TabActive] = vec(p.panel_color);
  c[ImGuiCol_TabUnfocused] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_TabUnfocusedActive] = vec(p.panel_color);
  // The selection: accent fill (kept translucent so the selected text stays readable).
  c[ImGuiCol_TextSelectedBg] = with_alpha(p.accent_color, 0.45f);
  c[ImGuiCol_NavHighlight] = vec(p.accent_color);
  // Black at about 16 % once the backdrop has fully faded in.
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 40.0f / 255.0f);
  style.WindowRounding = 6.0f;
  style.PopupRounding = 6.0f;
  style.ChildRounding = 6.0f;
  style.FrameRounding = 4.0f;
  style.GrabRounding = 4.0f;
  style.TabRounding = 4.0f;
  style.ScrollbarRounding = 4.0f;
  style.FrameBorderSize = 0.0f;
  style.PopupBorderSize = 1.0f;

  // 3. Spacing, scroll bars, sizes.
  style.ItemSpacing = ImVec2(8.0f, 6.0f);
  // Buttons have 8 × 4 points inside; rows of interactive items are 22 points high, which
  // with body text of 12.5 points needs 4.75 points above and below.
  style.FramePadding = ImVec2(8.0f, (22.0f - kTextBody) * 0.5f);
  style.WindowPadding = ImVec2(10.0f, 10.0f);
  style.ItemInnerSpacing = ImVec2(6.0f, 4.0f);
  style.ScrollbarSize = 10.0f;
  style.GrabMinSize = 12.0f;
  style.WindowBorderSize = 1.0f;
  style.ChildBorderSize = 0.0f;
  style.WindowMinSize = ImVec2(32.0f, 32.0f);

  // The sizes are in points and the zoom is applied per frame, so a change of scale needs no new
  // style.
  ImGui::GetStyle() = style;
  // 4. The palette copy that ui_palette reads.
  context.memory().set(kPaletteMemoryId, p);
  // A theme change need not come with input, and an idle window would keep the old colours.
  context.repaint().request_now();
}

// Works before any theme was applied; the fallback is the same preset ThemeState starts with.
UiPalette ui_palette(const UiContext& context) {
  return context.memory().get_or(kPaletteMemoryId, dark_palette());
}

void set_ui_theme_mode(ThemeState& theme, UiContext& context, bool light) {
  theme.palette = light ? light_palette() : dark_palette();
  apply_ui_theme(theme.palette, context);
}

// With a custom theme in use, the light flag of its derived palette decides: a light one gives the
// dark preset. The custom colours go first because set_ui_theme_mode leaves them alone.
void toggle_ui_theme(ThemeState& theme, UiContext& context) {
  theme.custom.reset();
  set_ui_theme_mode(theme, context, !theme.palette.light);
}

void apply_custom_theme(ThemeState& theme, UiContext& context, std::optional<CustomThemeColors> colors) {
  theme.custom = colors;
  if (!colors) {
    // The palette here is still the one in use, perhaps derived from the colours just dropped; its
    // light flag picks the preset, so leaving a dark custom theme stays dark.
    set_ui_theme_mode(theme, context, theme.palette.light);
    return;
  }
  theme.palette = derive_custom_palette(*colors);
  apply_ui_theme(theme.palette, context);
}

}  // namespace quoril
