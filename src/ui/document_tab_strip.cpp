#include "ui/document_tab_strip.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/gui/palette.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

namespace {

constexpr float kTabSpacing = 4.0f;
// A press that moves less than this is a click, not a drag.
constexpr float kDragThreshold = 6.0f;

}  // namespace

std::string document_tab_label(const DocumentTabEntry& tab) {
  return tab.unsaved ? tab.title + " \xE2\x80\xA2" : tab.title;
}

std::optional<std::size_t> document_tab_drop_index(std::span<const float> tab_left, std::span<const float> tab_width,
                                                   std::size_t from, float pointer_x) {
  const std::size_t n = std::min(tab_left.size(), tab_width.size());
  if (from >= n) return std::nullopt;
  // The place in the strip without the dragged tab: after every other tab whose middle the
  // pointer has passed.
  std::size_t to = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i != from && pointer_x > tab_left[i] + tab_width[i] * 0.5f) ++to;
  }
  if (to == from) return std::nullopt;
  return to;
}

void draw_document_tab_strip(UiContext& context, const UiRect& row, std::span<const DocumentTabEntry> tabs,
                             std::size_t active, std::vector<AppAction>& actions) {
  if (tabs.empty()) return;
  const UiPalette p = ui_palette(context);
  ImGui::PushID("document_tabs");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kTabSpacing, ImGui::GetStyle().ItemSpacing.y));
  ImGui::SetCursorScreenPos(ImVec2(row.min.x + 8.0f, row.min.y + 6.0f));
  std::vector<float> lefts, widths;
  lefts.reserve(tabs.size());
  widths.reserve(tabs.size());
  std::optional<std::size_t> dragging, released;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const DocumentTabEntry& tab = tabs[i];
    ImGui::PushID(static_cast<int>(i));
    if (i > 0) {
      // A one-point separator between two tabs.
      ImGui::SameLine();
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const float h = ImGui::GetFrameHeight();
      ImGui::Dummy(ImVec2(1.0f, h));
      ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + 0.5f, at.y), ImVec2(at.x + 0.5f, at.y + h),
                                          straight_color(p.border_color), 1.0f);
      ImGui::SameLine();
    }
    const bool is_active = i == active;
    const std::string label = document_tab_label(tab);
    if (is_active) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(straight_color(p.accent_color)));
    const ImVec2 text = ImGui::CalcTextSize(label.c_str());
    const bool clicked = ImGui::Selectable(label.c_str(), is_active, 0, ImVec2(text.x, 0));
    if (is_active) ImGui::PopStyleColor();
    lefts.push_back(ImGui::GetItemRectMin().x);
    widths.push_back(ImGui::GetItemRectSize().x);
    // How far the pointer moved since the press (the toolkit keeps it until the next press).
    const bool dragged = ImGui::GetIO().MouseDragMaxDistanceSqr[0] >= kDragThreshold * kDragThreshold;
    if (ImGui::IsItemHovered() && !ImGui::IsItemActive())
      ImGui::SetTooltip("%s", std::string(tr(tab.unsaved ? "tabs.tooltip.unsaved" : "tabs.tooltip.switch")).c_str());
    if (ImGui::IsItemActive() && dragged) dragging = i;
    // A release after a drag moves the tab; a click switches to it.
    if (ImGui::IsItemDeactivated() && dragged) released = i;
    if (clicked && !is_active && !dragged) actions.push_back(make_action<ActionTag::ActivateDocumentTab>(tab.id));
    ImGui::SameLine(0.0f, 2.0f);
    if (ImGui::SmallButton(icon_utf8(icon::kX).c_str())) actions.push_back(make_action<ActionTag::Close>(tab.id));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("tabs.tooltip.close")).c_str());
    ImGui::PopID();
  }
  const float x = ImGui::GetIO().MousePos.x;
  if (released) {
    if (const auto to = document_tab_drop_index(lefts, widths, *released, x))
      actions.push_back(make_action<ActionTag::MoveDocumentTab>(payload::U64x2{tabs[*released].id, *to}));
  } else if (dragging) {
    // While dragging: a marker where the tab would land.
    if (const auto to = document_tab_drop_index(lefts, widths, *dragging, x)) {
      const float mark = *to > *dragging ? lefts[*to] + widths[*to] + 2.0f : lefts[*to] - 2.0f;
      ImGui::GetWindowDrawList()->AddLine(ImVec2(mark, row.min.y + 4.0f), ImVec2(mark, row.max.y - 4.0f),
                                          straight_color(p.accent_color), 2.0f);
    }
    context.repaint().request_now();
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
}

}  // namespace quoril
