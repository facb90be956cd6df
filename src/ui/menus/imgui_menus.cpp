// The menu sink over Dear ImGui 1.86 and the frame's two menu entry points.
#include "ui/menus/imgui_menus.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/gui/icons.h"
#include "ui/gui/widgets.h"
#include "ui/menus/menus.h"

namespace quoril {

namespace {

// The toolkit takes NUL-terminated texts; builders hand views.
std::string z(std::string_view s) { return std::string(s); }

// Channels of 0 to 255 become the toolkit's 0 to 1 floats, so 51 gives 0.2; alpha is fixed at
// fully opaque.
ImVec4 to_vec(MenuRgb c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }

}  // namespace

// Runs straight after a widget, because IsItemHovered asks about the last item submitted. One true
// value anywhere in disabled_ is enough to choose the disabled text, even when the entry's own
// flag is on. An empty text shows no tooltip.
void ImGuiMenuSink::hover_text(const MenuEntry& e) {
  const bool enabled = e.enabled && std::none_of(disabled_.begin(), disabled_.end(), [](bool d) { return d; });
  const std::string_view text = enabled ? e.hover : e.disabled_hover;
  // Without AllowWhenDisabled the toolkit reports a greyed item as not hovered, and the reason for
  // the greying would not appear.
  if (text.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  // The wrap width follows the font: at a font size of 10 a line breaks at 280.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 28.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

bool ImGuiMenuSink::entry(const MenuEntry& e) {
  const std::string label = z(e.label);
  const std::string shortcut = z(e.shortcut);
  const bool clicked = ImGui::MenuItem(label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), e.selected, e.enabled);
  hover_text(e);
  return clicked && e.enabled;
}

bool ImGuiMenuSink::selectable(const MenuEntry& e) {
  const std::string label = z(e.label);
  const ImGuiSelectableFlags flags = e.enabled ? 0 : ImGuiSelectableFlags_Disabled;
  const bool clicked = ImGui::Selectable(label.c_str(), e.selected, flags);
  hover_text(e);
  return clicked && e.enabled;
}

bool ImGuiMenuSink::checkbox(const MenuEntry& e, bool& value, std::optional<MenuRgb> tint) {
  const std::string label = z(e.label);
  // The count is remembered because Checkbox may flip value. Testing value again afterwards could
  // pop a different number of colors than were pushed.
  int pushed = 0;
  if (tint && value) {
    const ImVec4 rest = to_vec(*tint);
    const ImVec4 hover = to_vec(lighten_for_hover(*tint));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, rest);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, rest);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, hover);
    pushed = 3;
  }
  if (!e.enabled) ImGui::BeginDisabled(true);
  const bool changed = ImGui::Checkbox(label.c_str(), &value);
  if (!e.enabled) ImGui::EndDisabled();
  if (pushed > 0) ImGui::PopStyleColor(pushed);
  hover_text(e);
  return changed && e.enabled;
}

bool ImGuiMenuSink::begin_menu(const MenuEntry& e) {
  const std::string label = z(e.label);
  const bool open = ImGui::BeginMenu(label.c_str(), e.enabled);
  // Once the menu is open, the toolkit's current window is the submenu, so the last item is no
  // longer the title. The caller pairs end_menu with a true result alone.
  if (!open) hover_text(e);
  return open;
}

void ImGuiMenuSink::end_menu() { ImGui::EndMenu(); }

void ImGuiMenuSink::separator() {
  // Our menu separator: 5 points of space, a 1-point line across the width, 5 points.
  ImGui::Dummy(ImVec2(0, 5 - ImGui::GetStyle().ItemSpacing.y));
  // The toolkit adds ItemSpacing.y after the dummy above: with a spacing of 4 the dummy is 1 high,
  // and the line starts 5 below.
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 5 - ImGui::GetStyle().ItemSpacing.y));
}

void ImGuiMenuSink::label(std::string_view text, LabelStyle style, std::string_view hover) {
  if (style != LabelStyle::Normal) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (style != LabelStyle::Normal) ImGui::PopStyleColor();
  // Both texts are the same, so the hover also shows inside a disabled scope.
  hover_text(MenuEntry{.hover = hover, .disabled_hover = hover});
}

bool ImGuiMenuSink::button(const MenuEntry& e, float width) {
  const std::string label = z(e.label);
  if (!e.enabled) ImGui::BeginDisabled(true);
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(width, 0));
  if (!e.enabled) ImGui::EndDisabled();
  hover_text(e);
  return clicked && e.enabled;
}

void ImGuiMenuSink::same_line() { ImGui::SameLine(); }

bool ImGuiMenuSink::slider_float(std::string_view id, float& value, float lo, float hi, std::string_view format,
                                 std::string_view hover, float width) {
  if (width > 0) ImGui::SetNextItemWidth(width);
  const std::string fmt = format.empty() ? std::string("%.2f") : z(format);
  const bool changed = value_slider_float(z(id).c_str(), &value, lo, hi, fmt.c_str(), ImGuiSliderFlags_AlwaysClamp);
  hover_text(MenuEntry{.hover = hover});
  return changed;
}

// Holds value still during a drag and reports once. With value at 0.5 and a drag to 0.8, the calls
// return false and leave 0.5 in place; the frame of the release writes 0.8 and returns true.
// Letting go without an edit returns false, and the next frame shows value again.
bool ImGuiMenuSink::slider_float_on_release(std::string_view id, float& value, float lo, float hi,
                                            std::string_view format, std::string_view hover, float width) {
  // The dragged value lives in the toolkit's per-window storage until the slider lets go.
  const std::string label = z(id);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // The ids are hashed with the current ID stack, so two sliders with the same id in one window
  // need different push_id scopes or they share the held value.
  const ImGuiID held = ImGui::GetID((label + "##held").c_str());
  const ImGuiID held_value = ImGui::GetID((label + "##held_value").c_str());
  float shown = storage->GetBool(held, false) ? storage->GetFloat(held_value, value) : value;
  if (width > 0) ImGui::SetNextItemWidth(width);
  const std::string fmt = format.empty() ? std::string("%.2f") : z(format);
  value_slider_float(label.c_str(), &shown, lo, hi, fmt.c_str(), ImGuiSliderFlags_AlwaysClamp);
  // Both queries concern the last item, so they come before hover_text, which may submit a tooltip
  // with items of its own.
  const bool active = ImGui::IsItemActive();
  const bool released = ImGui::IsItemDeactivatedAfterEdit();
  storage->SetBool(held, active);
  storage->SetFloat(held_value, shown);
  hover_text(MenuEntry{.hover = hover});
  if (!released) return false;
  value = shown;
  return true;
}

bool ImGuiMenuSink::slider_int(std::string_view id, int& value, int lo, int hi, std::string_view hover, float width) {
  if (width > 0) ImGui::SetNextItemWidth(width);
  const bool changed = value_slider_int(z(id).c_str(), &value, lo, hi, "%d", ImGuiSliderFlags_AlwaysClamp);
  hover_text(MenuEntry{.hover = hover});
  return changed;
}

bool ImGuiMenuSink::text_field(std::string_view id, std::string& text, std::string_view hint, float width) {
  // The width acts as a minimum: 200 asked with 320 available gives 320, and with 150 available
  // gives 200.
  ImGui::SetNextItemWidth(std::max(width, ImGui::GetContentRegionAvail().x));
  return ImGui::InputTextWithHint(z(id).c_str(), z(hint).c_str(), &text);
}

void ImGuiMenuSink::spinner_label(std::string_view text) {
  busy_spinner(12.0f);
  label(text, LabelStyle::Weak, {});
}

void ImGuiMenuSink::begin_disabled(bool disabled) {
  // A false is pushed too, so that each end_disabled has one value to pop. Calls must be balanced,
  // since pop_back on an empty vector is undefined. The toolkit keeps a stack of its own, but
  // hover_text reads this one.
  disabled_.push_back(disabled);
  ImGui::BeginDisabled(disabled);
}

void ImGuiMenuSink::end_disabled() {
  disabled_.pop_back();
  ImGui::EndDisabled();
}

void ImGuiMenuSink::push_id(std::string_view id) { ImGui::PushID(id.data(), id.data() + id.size()); }
void ImGuiMenuSink::pop_id() { ImGui::PopID(); }
// Items drawn until pop_keep_open leave the popup open when clicked; the two calls must pair up.
void ImGuiMenuSink::push_keep_open() { ImGui::PushItemFlag(ImGuiItemFlags_SelectableDontClosePopup, true); }
void ImGuiMenuSink::pop_keep_open() { ImGui::PopItemFlag(); }
void ImGuiMenuSink::close_menu() { ImGui::CloseCurrentPopup(); }
void ImGuiMenuSink::open_url(std::string_view url) { urls_.emplace_back(url); }

float ImGuiMenuSink::text_width(std::string_view text) {
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

MenuMetrics ImGuiMenuSink::metrics() {
  const ImGuiStyle& s = ImGui::GetStyle();
  return {s.FramePadding.x, s.ItemSpacing.x, ImGui::GetContentRegionAvail().x};
}

void draw_main_menu_bar(ImGuiMenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  // A child size of zero or less has a special meaning to the toolkit, so an exhausted region is
  // raised to 1.
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground;
  if (ImGui::BeginChild("##quoril_menu_bar", ImVec2(width, ImGui::GetFrameHeight()), false, flags)) {
    if (ImGui::BeginMenuBar()) {
      top_menu_bar(sink, in, out);
      ImGui::EndMenuBar();
    }
  }
  // EndChild is due whatever BeginChild returned, unlike EndMenuBar, which follows a true result
  // alone.
  ImGui::EndChild();
}

void draw_canvas_context_menu(ImGuiMenuSink& sink, const MenuInputs& in, MenuOutputs& out) {
  constexpr const char* kId = "##quoril_canvas_context_menu";
  // Taking the request clears it, so one press opens the popup once, while BeginPopup below runs
  // each frame to keep it drawn. Both calls need the same ID stack level, because the popup's id
  // is hashed from it.
  if (sink.take_context_menu_request()) ImGui::OpenPopup(kId);
  if (ImGui::BeginPopup(kId)) {
    canvas_context_menu(sink, in, out);
    ImGui::EndPopup();
  }
}

}  // namespace quoril
