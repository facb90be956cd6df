/*
 * Shows a finished export's path in a small window and decides each frame whether it stays. The
 * host draws the window, feeds the button answer with the current time to the step function, and
 * schedules another frame if the toast remains. The optional slot is the only state: closing
 * empties it, after which the host returns at once.
 */
#include "ui/dialogs/export_toast.h"

#include <imgui.h>

#include "ui/commands/localisation.h"
#include "ui/gui/ui_context.h"

namespace quoril {

bool export_toast_expired(const ExportToastSlot& slot, std::chrono::steady_clock::time_point now) {
  // Exactly 12 seconds counts as expired; a time before the finish does not.
  return now >= slot.finished_at && now - slot.finished_at >= std::chrono::seconds(12);
}

std::string export_toast_label(const ExportToastSlot& slot) {
  return tr_args("dialog.export_toast.saved", {{"path", slot.output.string()}});
}

ToastStep export_toast_step(std::optional<ExportToastSlot>& slot, ToastAnswer answer,
                            std::chrono::steady_clock::time_point now, const ProcessLauncher& launch) {
  ToastStep step;
  if (!slot) return step;
  bool close = export_toast_expired(*slot, now);
  // Must run before the reset below, because the path lives inside the slot.
  if (answer == ToastAnswer::ShowOutput) {
    // Failing to start the file manager is not worth a message; the toast closes either way.
    show_containing_folder(slot->output, launch);
    close = true;
  }
  if (answer == ToastAnswer::Dismiss) close = true;
  if (close) {
    slot.reset();
    step.closed = true;
  } else {
    // Checking once a second means an idle interface drops the toast roughly within a second of
    // its deadline.
    step.repaint_after = std::chrono::seconds(1);
  }
  return step;
}

ToastAnswer draw_export_toast(const UiContext&, const ExportToastSlot& slot) {
  ToastAnswer answer = ToastAnswer::None;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The pivot (1, 0) places the window's top right corner at this point, so its width extends
  // leftwards.
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x - 20.0f, viewport->Pos.y + 135.0f),
                          ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  // A height of 0 lets the window fit its text, however many lines the path wraps to.
  ImGui::SetNextWindowSize(ImVec2(300.0f, 0.0f));
  const std::string title = std::string(tr("dialog.export_toast.title")) + "###export_toast";
  if (ImGui::Begin(title.c_str(), nullptr,
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse)) {
    const std::string label = export_toast_label(slot);
    ImGui::TextWrapped("%s", label.c_str());
    if (ImGui::Button((std::string(tr("dialog.export_toast.show")) + "###show").c_str())) answer = ToastAnswer::ShowOutput;
    ImGui::SameLine();
    if (ImGui::Button((std::string(tr("dialog.export_toast.dismiss")) + "###dismiss").c_str())) answer = ToastAnswer::Dismiss;
  }
  // ImGui requires End after every Begin, even one that returned false.
  ImGui::End();
  return answer;
}

ToastStep host_export_toast(UiContext& context, std::optional<ExportToastSlot>& slot,
                            std::chrono::steady_clock::time_point now, const ProcessLauncher& launch) {
  if (!slot) return {};
  const ToastAnswer answer = draw_export_toast(context, *slot);
  ToastStep step = export_toast_step(slot, answer, now, launch);
  if (step.repaint_after) context.repaint().request_after(*step.repaint_after);
  return step;
}

}  // namespace quoril
