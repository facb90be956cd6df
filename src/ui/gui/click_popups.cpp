#include "ui/gui/click_popups.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

// The program's context of the toolkit's current one (none for a bare toolkit context).
UiContext* current_ui() { return static_cast<UiContext*>(ImGui::GetIO().UserData); }

// Notes an opener drawn in this frame; true when its popup was asked for.
bool noted_and_asked(ImGuiID popup) {
  UiContext* ui = current_ui();
  return ui != nullptr && ui->note_click_popup(popup);
}

}  // namespace

bool open_popup_on_click(bool clicked, const char* popup) {
  const ImGuiID id = ImGui::GetID(popup);
  const bool asked = noted_and_asked(id);
  if (!clicked && !(asked && !ImGui::IsPopupOpen(id, ImGuiPopupFlags_None))) return false;
  ImGui::OpenPopupEx(id, ImGuiPopupFlags_None);
  return true;
}

bool begin_click_combo(const char* label, const char* preview, int flags) {
  // The combo's popup id, as the toolkit derives it from the combo's own.
  const ImGuiID popup = ImHashStr("##ComboPopup", 0, ImGui::GetID(label));
  if (noted_and_asked(popup) && !ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None))
    ImGui::OpenPopupEx(popup, ImGuiPopupFlags_None);
  return ImGui::BeginCombo(label, preview, flags);
}

}  // namespace quoril
