#include "ui/timeline/animation_export_window.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "ui/commands/localisation.h"
#include "ui/gui/ui_context.h"

namespace quoril {

void animation_export_window(UiContext& context, const AnimationExportWindowView& view,
                             std::vector<AppAction>& actions) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + viewport->Size.y - 96),
                          ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowSize(ImVec2(320, 0), ImGuiCond_Always);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoFocusOnAppearing;
  const std::string title =
      std::string(view.title.empty() ? tr("anim_export.window_title") : view.title) + "###animation_export_window";
  if (ImGui::Begin(title.c_str(), nullptr, kFlags)) {
    const std::string progress(view.progress);
    ImGui::TextUnformatted(progress.c_str());
    if (view.bar) ImGui::ProgressBar(std::clamp(view.fraction, 0.0f, 1.0f), ImVec2(-1, 0), "");
    if (view.cancel) {
      const std::string cancel(tr("anim_export.cancel"));
      ImGui::SetCursorPosX(ImGui::GetWindowWidth() - ImGui::CalcTextSize(cancel.c_str()).x -
                           ImGui::GetStyle().FramePadding.x * 2 - ImGui::GetStyle().WindowPadding.x);
      if (ImGui::Button(cancel.c_str())) actions.push_back(AppAction{*view.cancel, {}});
    }
  }
  ImGui::End();
  // The text follows the export even when nothing else moves.
  context.repaint().request_after(std::chrono::milliseconds(100));
}

}  // namespace quoril
