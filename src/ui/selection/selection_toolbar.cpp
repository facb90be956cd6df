#include "ui/selection/selection_toolbar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/commands/command_id.h"
#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"

namespace quoril {

namespace {

using T = ActionTag;

constexpr std::size_t kButtonsPerRow = 6;
constexpr float kBelowAnchor = 12.0f;

std::string chord_text(const SelectionBarInputs& in, CommandTag command) {
  return in.bindings ? shortcut_label(*in.bindings, CommandId::named(command)) : std::string(tr("common.no_shortcut"));
}

std::string with_chord(std::string_view text, const std::string& chord) {
  std::string out(text);
  if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, chord);
  return out;
}

SelectionBarItem item(char32_t glyph, std::string_view word, AppAction action, bool enabled = true,
                      std::optional<std::string> hover = std::nullopt) {
  return SelectionBarItem{icon_label(glyph, word), std::move(hover), std::move(action), enabled};
}

// The variant's own flag for a mesh warp: a transform box carries the mesh flag as it is.
bool mesh_variant(const SelectionBarInputs& in) { return !in.transform_pending && in.mesh_pending; }

}  // namespace

bool selection_bar_shown(const SelectionBarInputs& in) {
  if (in.vector_mode) return false;
  if (in.transform_pending || in.mesh_pending || in.text_editing) return true;
  return in.selection_exists && in.anchor_px.has_value();
}

std::vector<SelectionBarItem> selection_bar_items(const SelectionBarInputs& in) {
  std::vector<SelectionBarItem> items;
  if (in.text_editing) {
    items.push_back(item(0xE182, tr("selbar.confirm"), make_action<T::PlaceTextBlock>()));
    items.push_back(item(0xE4F8, tr("selbar.cancel"), make_action<T::DiscardTextEdit>()));
  } else if (in.transform_pending) {
    items.push_back(item(0xE182, tr("selbar.confirm"), make_action<T::CommitTransform>()));
    items.push_back(item(0xE4F8, tr("selbar.cancel"), make_action<T::CancelTransform>()));
    items.push_back(item(0xED6A, tr("selbar.flip_h"), make_action<T::FlipTransformHorizontal>()));
    items.push_back(item(0xED6C, tr("selbar.flip_v"), make_action<T::FlipTransformVertical>()));
  } else if (mesh_variant(in)) {
    items.push_back(item(0xE182, tr("selbar.confirm"), make_action<T::CommitMeshWarp>()));
    items.push_back(item(0xE4F8, tr("selbar.cancel"), make_action<T::CancelMeshWarp>()));
    items.push_back(item(0xE038, tr("selbar.reset"), make_action<T::ResetMeshWarp>()));
  } else {
    const bool s = in.selection_exists, b = in.layer_above_bottom, p = in.paste_available;
    auto hover = [&](bool enabled, std::string_view text, CommandTag command) -> std::optional<std::string> {
      if (!enabled) return std::nullopt;  // hover texts show on enabled buttons only
      return with_chord(text, chord_text(in, command));
    };
    items.push_back(item(0xE626, tr("selbar.transform"), make_action<T::FreeTransform>(), s));
    items.push_back(item(0xE1CA, tr("selbar.copy"), make_action<T::Copy>(), s,
                         hover(s, tr("selbar.copy_hover"), CommandTag::copy)));
    items.push_back(item(0xEAE0, tr("selbar.cut"), make_action<T::Cut>(), s && b,
                         hover(s && b, tr("selbar.cut_hover"), CommandTag::cut)));
    items.push_back(item(0xE196, tr("selbar.paste"), make_action<T::Paste>(), p,
                         hover(p, tr("selbar.paste_hover"), CommandTag::paste)));
    items.push_back(item(0xEDF6, tr("selbar.paste_new"), make_action<T::PasteNewLayer>(), p,
                         hover(p, tr("selbar.paste_new_hover"), CommandTag::paste_new_layer)));
    items.push_back(item(0xE0A2, tr("selbar.expand"), make_action<T::ModifySelection>(std::uint8_t{0}), s,
                         s ? std::optional<std::string>(tr("selbar.expand_hover"))
                           : std::nullopt));
    items.push_back(item(0xE09A, tr("selbar.contract"), make_action<T::ModifySelection>(std::uint8_t{1}), s,
                         s ? std::optional<std::string>(tr("selbar.contract_hover"))
                           : std::nullopt));
    items.push_back(item(0xE21E, tr("selbar.delete_in"), make_action<T::DeleteInside>(), s && b));
    items.push_back(item(0xE21E, tr("selbar.delete_out"), make_action<T::DeleteOutside>(), s && b));
    items.push_back(item(0xE744, tr("selbar.invert"), make_action<T::InvertSelection>(), s));
    items.push_back(item(0xE69E, tr("selbar.deselect"), make_action<T::Deselect>(), s));
  }
  if (in.routed) {
    for (SelectionBarItem& i : items)
      if (!in.routed(i.action.tag)) {
        i.enabled = false;
        i.hover.reset();
      }
  }
  return items;
}

std::vector<std::vector<SelectionBarItem>> selection_bar_rows(std::vector<SelectionBarItem> items) {
  std::vector<std::vector<SelectionBarItem>> rows;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i % kButtonsPerRow == 0) rows.emplace_back();
    rows.back().push_back(std::move(items[i]));
  }
  return rows;
}

UiPoint selection_bar_position(const SelectionBarInputs& in, const UiRect& screen) {
  UiPoint p{(screen.min.x + screen.max.x) * 0.5f, screen.min.y};
  if (in.anchor_px) {
    const float ppp = in.pixels_per_point > 0.0f ? in.pixels_per_point : 1.0f;
    p = UiPoint{in.anchor_px->x / ppp, in.anchor_px->y / ppp};
  }
  p.y += kBelowAnchor;
  return p;
}

UiPoint keep_selection_bar_inside(UiPoint top_centre, UiPoint size, const UiRect& area) {
  UiPoint p = top_centre;
  if (size.x <= area.width()) p.x = std::clamp(p.x, area.min.x + 0.5f * size.x, area.max.x - 0.5f * size.x);
  if (size.y <= area.height()) p.y = std::clamp(p.y, area.min.y, area.max.y - size.y);
  return p;
}

std::optional<UiRect> selection_action_bar(const UiContext&, const SelectionBarInputs& in,
                                           std::optional<UiRect> area, std::vector<AppAction>& actions) {
  if (!selection_bar_shown(in)) return std::nullopt;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const UiRect screen = area.value_or(UiRect::from_min_size(viewport->WorkPos.x, viewport->WorkPos.y,
                                                            viewport->WorkSize.x, viewport->WorkSize.y));
  // The bar sizes itself to its buttons; last frame's size keeps it inside the canvas.
  UiPoint at = selection_bar_position(in, screen);
  if (const ImGuiWindow* last = ImGui::FindWindowByName("selection_toolbar"); last && last->WasActive)
    at = keep_selection_bar_inside(at, UiPoint{last->Size.x, last->Size.y}, screen);
  ImGui::SetNextWindowPos(ImVec2(at.x, at.y), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoFocusOnAppearing;
  std::optional<UiRect> shown;
  if (ImGui::Begin("selection_toolbar", nullptr, kFlags)) {
    const auto rows = selection_bar_rows(selection_bar_items(in));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t i = 0; i < rows[r].size(); ++i) {
        const SelectionBarItem& button = rows[r][i];
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(int(r * kButtonsPerRow + i));
        ImGui::BeginDisabled(!button.enabled);
        if (ImGui::Button(button.label.c_str()) && button.enabled) actions.push_back(button.action);
        ImGui::EndDisabled();
        if (button.enabled && button.hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", button.hover->c_str());
        ImGui::PopID();
      }
      // The aspect lock ends the last row while a transform is pending.
      if (r + 1 == rows.size() && in.transform_pending) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(in.aspect_locked ? ImGuiCol_ButtonActive
                                                                                         : ImGuiCol_Button));
        const bool lock_routed = !in.routed || in.routed(T::ToggleTransformAspectLock);
        ImGui::BeginDisabled(!lock_routed);
        if (ImGui::Button(icon_label(0xE308, tr("selbar.lock")).c_str()) && lock_routed)
          actions.push_back(make_action<T::ToggleTransformAspectLock>());
        ImGui::EndDisabled();
        ImGui::PopStyleColor();
        if (lock_routed && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("selection.lock_aspect_tooltip")).c_str());
      }
    }
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    shown = UiRect::from_min_size(pos.x, pos.y, size.x, size.y);
  }
  ImGui::End();
  return shown;
}

}  // namespace quoril
