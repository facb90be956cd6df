#include "ui/timeline/rows/command_button.h"

#include <fmt/format.h>
#include <imgui.h>

#include "ui/gui/fonts.h"
#include "ui/gui/ui_context.h"

namespace quoril {

std::string command_button_hover_text(const CommandItem& item) {
  if (!item.disabled_reason) return item.title;
  return fmt::format("{}: {}", item.title, *item.disabled_reason);
}

void command_button(UiContext& context, const CommandItem& item, std::vector<AppAction>& actions) {
  const bool enabled = !item.disabled_reason;
  ImFont* font = context.font(FontFamily::Proportional, kTextBody);
  if (font) ImGui::PushFont(font);
  // Two items may share a title; the id keeps their clicks apart.
  ImGui::PushID(item.id.c_str(), item.id.c_str() + item.id.size());
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(item.title.c_str());
  ImGui::EndDisabled();
  ImGui::PopID();
  if (font) ImGui::PopFont();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", command_button_hover_text(item).c_str());
  if (clicked && enabled) actions.push_back(make_action<ActionTag::RunCommand>(std::string(item.id)));
}

}  // namespace quoril
