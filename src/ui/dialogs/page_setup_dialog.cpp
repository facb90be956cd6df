#include "ui/dialogs/page_setup_dialog.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/color_panels/unit_slider.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

constexpr float kPageSetupContentWidth = 360.0f;
constexpr float kMillimetresMax = 25.0f;

void weak_text(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

}  // namespace

float page_pixels_per_mm(float dpi) {
  const float p = dpi / 25.4f;
  return p >= 0.01f ? p : 0.01f;  // NaN fails the comparison too
}

std::uint32_t page_mm_to_pixels(float mm, float pixels_per_mm) {
  const double px = std::round(static_cast<double>(std::max(std::isnan(mm) ? 0.0f : mm, 0.0f)) * pixels_per_mm);
  return static_cast<std::uint32_t>(std::min(px, double{UINT32_MAX}));
}

PageSetupChange page_setup_change(const PageSetupDraft& draft, float pixels_per_mm) {
  PageSetupChange change{draft.page_id, std::nullopt};
  if (draft.own_setup)
    change.own = std::pair{page_mm_to_pixels(draft.bleed, pixels_per_mm), page_mm_to_pixels(draft.safe, pixels_per_mm)};
  return change;
}

std::string page_setup_note(float dpi) {
  return tr_args("prompt.page_setup.note", {{"dpi", fmt::format("{}", dpi)}});
}

BodyAnswer page_setup_body(UiContext& context, PageSetupDraft& draft, float pixels_per_mm,
                           std::vector<AppAction>& actions) {
  ImGui::Dummy(ImVec2(kPageSetupContentWidth, 0));
  dialog_heading(context, tr("prompt.page_setup.title"));
  weak_text(draft.page_name);
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::Checkbox(tr_text("prompt.page_setup.own").c_str(), &draft.own_setup);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr_text("prompt.page_setup.own_hover").c_str());
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::BeginDisabled(!draft.own_setup);
  if (ImGui::BeginTable("##page_setup", 2, ImGuiTableFlags_SizingStretchProp)) {
    const auto row = [&](const char* param, float& value) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      param_rows::ParamSliderSpec spec;
      spec.param = param_rows::param_by_name(param);
      spec.min = 0;
      spec.max = kMillimetresMax;
      spec.value = &value;
      (void)param_rows::fitted_param_slider_row(context, spec);
      ImGui::TableNextColumn();
      weak_text(tr_args("prompt.page_setup.pixels", {{"value", std::to_string(page_mm_to_pixels(value, pixels_per_mm))}}));
    };
    row("PageBleed", draft.bleed);
    row("PageSafeArea", draft.safe);
    ImGui::EndTable();
  }
  ImGui::EndDisabled();
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kPageSetupContentWidth);
  weak_text(page_setup_note(draft.dpi));
  ImGui::PopTextWrapPos();

  DialogButtons buttons;
  buttons.primary = tr_text("prompt.apply");
  buttons.secondary = tr_text("prompt.cancel");
  switch (dialog_button_row(context, buttons).kind) {
    case DialogButtonResult::Kind::Primary:
      actions.push_back(make_action<ActionTag::ApplyBookPageSetup>(
          RecordPayload::of(page_setup_change(draft, pixels_per_mm))));
      return BodyAnswer::Answered;
    case DialogButtonResult::Kind::Secondary:
      actions.push_back(make_action<ActionTag::ClosePageSetup>());
      return BodyAnswer::Cancelled;
    default: return BodyAnswer::None;
  }
}

void host_page_setup_dialog(ModalPresenter& presenter, UiContext& context, std::optional<PageSetupDraft>& draft,
                            std::vector<AppAction>& actions) {
  if (!draft) return;
  const float pixels_per_mm = page_pixels_per_mm(draft->dpi);
  std::vector<AppAction> pending;
  const ModalResult r = presenter.present({kPageSetupModalId, modal_min_width(presenter.screen_width(), kPageSetupContentWidth)},
                                          [&] { return page_setup_body(context, *draft, pixels_per_mm, pending); });
  if (r.dismissed) {
    pending.clear();
    pending.push_back(make_action<ActionTag::ClosePageSetup>());
  }
  for (AppAction& action : pending) actions.push_back(std::move(action));
}

}  // namespace quoril
