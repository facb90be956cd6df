// The pen pressure calibration window, drawn with the toolkit.
#include "ui/brushes/pen_calibration_view.h"

#include "ui/color_panels/pressure_curve_editor.h"
#include "ui/commands/localisation.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/widgets.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

namespace quoril {

namespace {

// Used for the hint's text alone; whether a fit is offered depends on view.fit, so this number has
// to agree with the minimum of the code that computes the fit.
constexpr std::size_t kFitMinimum = 50;
const ImVec4 kAccent{110 / 255.0f, 170 / 255.0f, 1.0f, 1.0f};

// A whole percentage without its sign: 0.347 gives "35".
std::string percent(float v) { return fmt::format("{:.0f}", v * 100.0f); }

// Refers to the item drawn last, so it must directly follow that item. The text goes in as an
// argument with its length, so it needs no terminator and a percent sign in it is not read as a
// format.
void hover_text(std::string_view text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

// Looked-up texts are slices of the language table, not terminated strings.
void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }
void dimmed(std::string_view s) { ImGui::TextDisabled("%.*s", static_cast<int>(s.size()), s.data()); }

}  // namespace

std::string calibration_fit_text(const PressureFit& fit) {
  return tr_args("pencal.fit_figures",
                 {{"low", percent(fit.low)}, {"median", percent(fit.median)}, {"high", percent(fit.high)}});
}

std::string calibration_threshold_text(const PressureCurve& draft) {
  float low = 0.0f, high = 1.0f;
  // A gamma curve or an empty point list keeps 0 and 1, shown as 0 and 100. Points are taken to be
  // in order of x: a first x of 0.05 and a last of 0.8 show as 5 and 80.
  if (const auto* points = std::get_if<PressurePoints>(&draft); points && !points->points.empty()) {
    low = points->points.front().x;
    high = points->points.back().x;
  }
  return tr_args("pencal.draft_thresholds", {{"low", percent(low)}, {"high", percent(high)}});
}

std::string calibration_curve_text(const PressureCurve& curve) {
  if (const auto* gamma = std::get_if<PressureGamma>(&curve)) {
    // Only an exponent of exactly 1 reads as linear; 1.001 is shown as gamma 1.00.
    if (gamma->exponent == 1.0f) return std::string(tr("pencal.linear"));
    return tr_args("pencal.gamma", {{"value", fmt::format("{:.2f}", gamma->exponent)}});
  }
  return tr_args("pencal.points", {{"count", std::to_string(std::get<PressurePoints>(curve).points.size())}});
}

// Draws one frame from the view and keeps nothing itself. A changed curve leaves as an action and
// shows up once the caller passes a view with the new draft; until Apply, the draft and the
// applied curve are shown separately.
void pen_calibration_window(UiContext* context, const PenCalibrationView& view, std::vector<AppAction>& actions) {
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  // Set every frame with the pivot at the top centre, so the window stays centred when its
  // automatic size changes.
  ImGui::SetNextWindowPos(ImVec2(screen->WorkPos.x + screen->WorkSize.x * 0.5f, screen->WorkPos.y + 80.0f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  bool open = true;
  // ImGui takes the window's identity from the part after "###", so a title in another language
  // still names the same window.
  const std::string title = fmt::format("{}###pen_calibration", tr("pencal.title"));
  if (!ImGui::Begin(title.c_str(), &open,
                    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove)) {
    // End must be called even when Begin returns false. The close button is checked here too, as
    // this path skips the handling at the bottom.
    ImGui::End();
    if (!open) actions.push_back(make_action<ActionTag::CancelPressureCalibration>());
    return;
  }
  // Between 200 and 320 points: 300 available gives 268, 400 gives 320, and 150 gives 200.
  const float width = std::min(320.0f, std::max(ImGui::GetContentRegionAvail().x - 32.0f, 200.0f));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  text(tr("pencal.intro"));
  ImGui::Dummy(ImVec2(0, 4));
  if (!view.device_name.empty()) {
    ImGui::TextColored(kAccent, "%s", tr_args("pencal.calibrating", {{"name", view.device_name}}).c_str());
    hover_text(tr("pencal.calibrating.hover"));
  } else {
    dimmed(tr("pencal.calibrating_shared"));
  }
  ImGui::Dummy(ImVec2(0, 6));
  const float live = std::clamp(view.live_pressure, 0.0f, 1.0f);
  ImGui::ProgressBar(live, ImVec2(width, 0), tr_args("pencal.pressure", {{"value", percent(live)}}).c_str());
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::TextUnformatted(tr_args("pencal.samples", {{"count", std::to_string(view.sample_count)}}).c_str());
  if (!view.fit) {
    ImGui::TextDisabled("%s", tr_args("pencal.keep_scribbling", {{"count", std::to_string(kFitMinimum)}}).c_str());
  } else {
    ImGui::TextUnformatted(calibration_fit_text(*view.fit).c_str());
    if (ImGui::Button(std::string(tr("pencal.use_fit")).c_str()))
      actions.push_back(make_action<ActionTag::SetPressureCalibrationCurve>(RecordPayload::of(PressureCurve(view.fit->curve))));
    hover_text(tr("pencal.use_fit.hover"));
  }
  ImGui::Dummy(ImVec2(0, 8));
  text(tr("pencal.response"));
  dimmed(tr("pencal.response_hint"));
  ImGui::PopTextWrapPos();
  // The editor gets the draft as points: a gamma draft rebuilt each frame would drop the
  // points the editor turns it into when a drag starts, and the handle would not follow.
  PressureCurve curve = PressurePoints{pressure_curve_points(view.draft)};
  // The editor works on the local copy; when it reports a change, that copy is moved into the
  // action. The lines below read view.draft instead, so they show the draft as it stood at the
  // start of the frame.
  if (context != nullptr &&
      pressure_curve_editor(*context, ui_id("pen_calibration.curve"), curve, premultiply(110, 170, 255, 255),
                            CurveEditorForm::Wide))
    actions.push_back(make_action<ActionTag::SetPressureCalibrationCurve>(RecordPayload::of(std::move(curve))));
  ImGui::TextColored(kAccent, "%s", calibration_threshold_text(view.draft).c_str());
  ImGui::TextDisabled("%s", tr_args("pencal.applied", {{"curve", calibration_curve_text(view.applied)}}).c_str());

  DialogButtons buttons;
  buttons.primary = std::string(tr("pencal.apply"));
  buttons.secondary = std::string(tr("pencal.cancel"));
  // The label, enabled and hover lists are matched by position, so an added button needs an entry
  // in each.
  buttons.extras = {std::string(tr("pencal.reset"))};
  buttons.extras_enabled = {true};
  buttons.extras_hover = {std::string(tr("pencal.reset.hover"))};
  DialogButtonResult clicked;
  if (context != nullptr) {
    clicked = dialog_button_row(*context, buttons);
  } else {
    if (ImGui::Button(buttons.primary.c_str())) clicked.kind = DialogButtonResult::Kind::Primary;
    ImGui::SameLine();
    if (ImGui::Button(buttons.secondary->c_str())) clicked.kind = DialogButtonResult::Kind::Secondary;
  }
  // Key repeat is off, so holding Escape cancels once.
  const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  ImGui::End();
  // At most one of these actions is sent per frame. Apply wins over closing or Escape, and those
  // win over Reset.
  if (clicked.kind == DialogButtonResult::Kind::Primary) {
    actions.push_back(make_action<ActionTag::ApplyPressureCalibration>());
  } else if (clicked.kind == DialogButtonResult::Kind::Secondary || !open || escape) {
    actions.push_back(make_action<ActionTag::CancelPressureCalibration>());
  } else if (clicked.kind == DialogButtonResult::Kind::Extra) {
    actions.push_back(make_action<ActionTag::ResetPressureCalibrationCurve>());
  }
}

}  // namespace quoril
