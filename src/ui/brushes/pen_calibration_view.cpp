// The pen pressure calibration window, drawn with the toolkit.
#include "ui/brushes/pen_calibration_view.h"

#include "ui/color_panels/pressure_curve_editor.h"
#include "ui/gui/id_memory.h"

#include <fmt/format.h>
#include <imgui.h>

namespace quoril {

std::string calibration_samples_text(const PressureCalibration& session) {
  if (session.samples.empty()) return "Scribble on the canvas with your pen to see how hard you press.";
  float peak = 0;
  for (float s : session.samples) peak = std::max(peak, s);
  return fmt::format("{} pressure samples, the firmest at {:.0f}%", session.samples.size(), peak * 100);
}

void pen_calibration_window(UiContext* context, const PressureCalibration& session, std::vector<AppAction>& actions) {
  const ImGuiViewport* view = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(view->WorkPos.x + view->WorkSize.x * 0.5f, view->WorkPos.y + view->WorkSize.y * 0.5f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  bool open = true;
  if (!ImGui::Begin("Pen pressure", &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
    ImGui::End();
    return;
  }
  ImGui::TextUnformatted(session.device.empty() ? "Response curve for every pen"
                                                : fmt::format("Response curve for {}", session.device).c_str());
  PressureCurve curve = session.curve;
  if (context != nullptr &&
      pressure_curve_editor(*context, ui_id("pen_calibration.curve"), curve, premultiply(110, 170, 255, 255),
                            CurveEditorForm::Wide))
    actions.push_back(make_action<ActionTag::SetPressureCalibrationCurve>(RecordPayload::of(std::move(curve))));
  ImGui::TextDisabled("%s", calibration_samples_text(session).c_str());
  if (ImGui::Button("Reset")) actions.push_back(make_action<ActionTag::ResetPressureCalibrationCurve>());
  ImGui::SameLine();
  if (ImGui::Button("Apply")) actions.push_back(make_action<ActionTag::ApplyPressureCalibration>());
  ImGui::SameLine();
  if (ImGui::Button("Cancel") || !open) actions.push_back(make_action<ActionTag::CancelPressureCalibration>());
  ImGui::End();
}

}  // namespace quoril
