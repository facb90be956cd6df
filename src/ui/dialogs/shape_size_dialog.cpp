/*
 * Asks for two numbers in a modal while a tool is stored in the state, and turns them into one
 * creation request. The tool picks the labels, and their line flag in turn picks the second
 * field's range, both in the widget and in the clamp. Edits live in the caller's state between
 * frames, and any end of the modal writes the closed value back into it.
 */
#include "ui/dialogs/shape_size_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "tools/tool_id.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"
#include "ui/gui/ui_context.h"

namespace quoril {

// The default case takes every other value too, so the closed marker 255 gets rectangle labels
// instead of failing.
ShapeSizeLabels shape_size_labels(std::uint8_t tool) {
  const std::string_view width = tr("prompt.shape.width"), height = tr("prompt.shape.height");
  switch (tool) {
    case tool::kGraphicEllipse: return {tr("prompt.shape.ellipse"), width, height, false};
    case tool::kGraphicLine: return {tr("prompt.shape.line"), tr("prompt.shape.length"), tr("prompt.shape.angle"), true};
    case tool::kGraphicPolygon: return {tr("prompt.shape.polygon"), width, height, false};
    case tool::kGraphicStar: return {tr("prompt.shape.star"), width, height, false};
    case tool::kGraphicSpiral: return {tr("prompt.shape.spiral"), width, height, false};
    default: return {tr("prompt.shape.rectangle"), width, height, false};
  }
}

void clamp_shape_size(ShapeSizeDialogState& s) {
  // NaN is tested first because std::clamp would hand it back unchanged. A line's second value of
  // -400 becomes -360; another shape's 0 becomes 1.
  auto clamp = [](float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); };
  s.first = clamp(s.first, 1, 20000);
  s.second = shape_size_labels(s.tool).line ? clamp(s.second, -360, 360) : clamp(s.second, 1, 20000);
}

void host_shape_size_dialog(ModalPresenter& presenter, const UiContext& context, ShapeSizeDialogState& s,
                            std::vector<AppAction>& actions) {
  if (!s.open()) return;
  const ShapeSizeLabels labels = shape_size_labels(s.tool);
  const float width = modal_min_width(presenter.screen_width(), 220.0f);
  const ModalResult r = presenter.present({kShapeSizeModalId, width, true}, [&] {
    dialog_heading(context, labels.title);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 6));
    if (ImGui::BeginTable("##shape_size", 2, ImGuiTableFlags_SizingFixedFit)) {
      auto row = [](std::string_view label) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(label.data(), label.data() + label.size());
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(120);
      };
      row(labels.first);
      ImGui::DragFloat("##first", &s.first, 1.0f, 1.0f, 20000.0f, "%.0f", ImGuiSliderFlags_AlwaysClamp);
      row(labels.second);
      if (labels.line) {
        ImGui::DragFloat("##second", &s.second, 1.0f, -360.0f, 360.0f, "%.0f\xC2\xB0", ImGuiSliderFlags_AlwaysClamp);
      } else {
        ImGui::DragFloat("##second", &s.second, 1.0f, 1.0f, 20000.0f, "%.0f", ImGuiSliderFlags_AlwaysClamp);
      }
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // Runs before the button row, so the request built below reads values in range even when the
    // state came in outside it.
    clamp_shape_size(s);
    ImGui::Dummy(ImVec2(0, 10));
    return create_or_cancel_row(context, [&] {
      return AppAction{ActionTag::CreateShapeAtPoint,
                       RecordPayload::of(CreateShapeRequest{s.tool, s.point, s.first, s.second})};
    }, actions);
  });
  // Cleared only after the modal call, since the request reads s.tool inside the callback and
  // would otherwise carry 255.
  if (host_outcome(r) != HostOutcome::Keep) s.tool = kShapeSizeClosed;
}

}  // namespace quoril
