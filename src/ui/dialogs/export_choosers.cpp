#include "ui/dialogs/export_choosers.h"

#include <imgui/imgui.h>

#include <array>
#include <string>

#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

constexpr std::array<ExportFormatChoice, 7> kFormats{{
    {"PNG", ActionTag::ExportPng},
    {"JPEG", ActionTag::ExportJpeg},
    {"PDF", ActionTag::ExportPdf},
    {"PSD", ActionTag::ExportPsd},
    {"OpenRaster", ActionTag::ExportOra},
    {"CMYK TIFF", ActionTag::ExportCmykTiff},
    {"SVG", ActionTag::ExportSvg},
}};

constexpr std::array<ExportFormatChoice, 2> kImportKinds{{
    {"dialog.import.image", ActionTag::ImportImageLayer},
    {"SVG", ActionTag::ImportSvgLayers},
}};

// A row of toggle buttons; a choice that cannot run is greyed with the reason. A click asks
// for the choice with `choose`, which the chooser's owner carries out (and remembers).
void choice_buttons(std::span<const ExportFormatChoice> choices, std::uint8_t chosen,
                    const ChoiceAvailable& available, ActionTag choose, std::vector<AppAction>& actions) {
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const bool can = !available || available(choices[i].action);
    const bool selected = chosen == i;
    if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    ImGui::BeginDisabled(!can);
    if (ImGui::Button(std::string(tr(choices[i].label)).c_str()))
      actions.push_back(AppAction{choose, static_cast<std::uint8_t>(i)});
    ImGui::EndDisabled();
    if (selected) ImGui::PopStyleColor();
    if (!can && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", std::string(tr("dialog.export.not_yet")).c_str());
  }
}

BodyAnswer chooser_body(const UiContext& context, std::string_view heading, std::string_view primary,
                        std::span<const ExportFormatChoice> choices, std::uint8_t chosen, ActionTag choose,
                        const ChoiceAvailable& available, std::vector<AppAction>& actions,
                        const std::function<void()>& options = {}) {
  dialog_heading(context, heading);
  ImGui::Dummy(ImVec2(0, 8));
  choice_buttons(choices, chosen, available, choose, actions);
  if (options) options();
  ImGui::Dummy(ImVec2(0, 12));
  const std::size_t i = std::min<std::size_t>(chosen, choices.size() - 1);
  return action_or_cancel_row(context, std::string(primary), !available || available(choices[i].action),
                              [&] { return AppAction{choices[i].action, std::monostate{}}; }, actions);
}

}  // namespace

std::span<const ExportFormatChoice> export_format_choices() { return kFormats; }
std::span<const ExportFormatChoice> import_kind_choices() { return kImportKinds; }

BodyAnswer export_chooser_body(const UiContext& context, ExportChooser& chooser, const ChoiceAvailable& available,
                               std::vector<AppAction>& actions) {
  const auto options = [&] {
    if (chooser.options) export_options_rows(context, chooser.format, *chooser.options, chooser.facts, actions);
  };
  return chooser_body(context, tr("cmd.export_as.name"), tr("dialog.export.export"), kFormats, chooser.format, ActionTag::ChooseExportFormat, available, actions, options);
}

BodyAnswer import_chooser_body(const UiContext& context, ImportChooser& chooser, const ChoiceAvailable& available,
                               std::vector<AppAction>& actions) {
  return chooser_body(context, tr("dialog.import.title"), tr("dialog.import.import"), kImportKinds, chooser.kind, ActionTag::ChooseImportKind, available, actions);
}

void host_export_chooser(ModalPresenter& presenter, const UiContext& context, std::optional<ExportChooser>& chooser,
                         const ChoiceAvailable& available, std::vector<AppAction>& actions) {
  if (!chooser) return;
  const ModalResult r = presenter.present({kExportChooserModalId, modal_min_width(presenter.screen_width(), 380.0f)},
                                          [&] { return export_chooser_body(context, *chooser, available, actions); });
  if (host_outcome(r) != HostOutcome::Keep) chooser.reset();
}

void host_import_chooser(ModalPresenter& presenter, const UiContext& context, std::optional<ImportChooser>& chooser,
                         const ChoiceAvailable& available, std::vector<AppAction>& actions) {
  if (!chooser) return;
  const ModalResult r = presenter.present({kImportChooserModalId, modal_min_width(presenter.screen_width(), 320.0f)},
                                          [&] { return import_chooser_body(context, *chooser, available, actions); });
  if (host_outcome(r) != HostOutcome::Keep) chooser.reset();
}

}  // namespace quoril
