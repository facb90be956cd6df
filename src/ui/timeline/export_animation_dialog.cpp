#include "ui/timeline/export_animation_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

// A translated text the dialog keeps past the call that draws it.
std::string dialog_text(std::string_view key) { return std::string(tr(key)); }

constexpr float kContentCap = 400.0f;

void text_tooltip(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// One segment of a row of side-by-side choices; true when clicked while enabled.
bool segment(const char* label, bool selected, const char* tip, bool enabled = true) {
  ImGui::SameLine(0, 0);
  ImGui::BeginDisabled(!enabled);
  const ImVec2 size = ImGui::CalcTextSize(label, nullptr, true);
  const bool clicked =
      ImGui::Selectable(label, selected, ImGuiSelectableFlags_None,
                        ImVec2(size.x + ImGui::GetStyle().FramePadding.x * 2, ImGui::GetFrameHeight()));
  ImGui::EndDisabled();
  text_tooltip(tip);
  return clicked && enabled;
}

// The option rows' captions share one column, as wide as the widest caption in the
// interface language (at least 80 points), so no caption runs under its row's choices.
float caption_column() {
  float widest = 0;
  for (const char* key : {"anim_dialog.every", "anim_dialog.size", "anim_dialog.resample", "anim_dialog.audio"})
    widest = std::max(widest, ImGui::CalcTextSize(dialog_text(key).c_str()).x);
  return std::max(80.0f, widest + ImGui::GetStyle().ItemSpacing.x * 2);
}

void row_caption(const char* caption, float column) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(caption);
  ImGui::SameLine(column);
  ImGui::Dummy(ImVec2(0, 0));
}

void format_chips(std::uint8_t format, std::optional<AppAction>& pending) {
  struct Chip {
    std::string_view key;
    std::uint8_t byte;
  };
  // Shown in the File menu's order; the bytes are the export's own.
  constexpr std::array<Chip, 4> kChips = {{{"anim_dialog.format_gif", kExportFormatGif},
                                           {"anim_dialog.format_apng", kExportFormatApng},
                                           {"anim_dialog.format_mp4", kExportFormatMp4},
                                           {"anim_dialog.format_png_sequence", kExportFormatPngSequence}}};
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  bool first = true;
  for (const Chip& chip : kChips) {
    if (!first) ImGui::SameLine();
    first = false;
    const bool selected = chip.byte == format;
    if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    if (ImGui::Button(fmt::format("{}##format{}", tr(chip.key), chip.byte).c_str()))
      pending = make_action<ActionTag::SetExportFormat>(chip.byte);
    if (selected) ImGui::PopStyleColor();
  }
  ImGui::PopStyleVar();
}

void option_rows(std::uint8_t format, const ExportAnimationDialogView& view, AnimationExportSettings& options) {
  const float column = caption_column();
  row_caption(dialog_text("anim_dialog.every").c_str(), column);
  const std::string step_tip = dialog_text("anim_dialog.step_tip");
  for (std::uint32_t n = 1; n <= 4; ++n) {
    const std::string label = n <= 3 ? dialog_text(fmt::format("anim_dialog.step_{}", n))
                                     : tr_args("anim_dialog.step_n", {{"n", std::to_string(n)}});
    if (segment(fmt::format("{}##step{}", label, n).c_str(), options.step == n, step_tip.c_str())) options.step = n;
  }

  row_caption(dialog_text("anim_dialog.size").c_str(), column);
  ImGui::SameLine(0, 0);
  int pct = static_cast<int>(std::clamp<std::uint32_t>(options.scale_pct, 10, 400));
  ImGui::SetNextItemWidth(90);
  if (ImGui::DragInt("##scale", &pct, 1.0f, 10, 400, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    options.scale_pct = static_cast<std::uint32_t>(std::clamp(pct, 10, 400));
  text_tooltip(dialog_text("anim_dialog.size_tip").c_str());
  ImGui::SameLine();
  ImGui::TextUnformatted(export_size_text(format, view, options.scale_pct).c_str());

  row_caption(dialog_text("anim_dialog.resample").c_str(), column);
  if (segment((dialog_text("anim_dialog.smooth") + "##smooth").c_str(), options.filter == AnimationExportFilter::Smooth,
              dialog_text("anim_dialog.smooth_tip").c_str()))
    options.filter = AnimationExportFilter::Smooth;
  if (segment((dialog_text("anim_dialog.sharp") + "##sharp").c_str(), options.filter == AnimationExportFilter::Sharp,
              dialog_text("anim_dialog.sharp_tip").c_str()))
    options.filter = AnimationExportFilter::Sharp;

  if (!export_audio_row_shown(format, view.has_audio)) return;
  row_caption(dialog_text("anim_dialog.audio").c_str(), column);
  const AnimationExportAudio shown = shown_export_audio(format, options.audio);
  const std::string png_note = dialog_text("anim_dialog.png_note");
  const bool png = format == kExportFormatPngSequence;
  if (segment((dialog_text("anim_dialog.embedded") + "##embedded").c_str(), shown == AnimationExportAudio::Embedded,
              png ? png_note.c_str() : dialog_text("anim_dialog.embedded_tip").c_str(), !png))
    options.audio = AnimationExportAudio::Embedded;
  if (segment((dialog_text("anim_dialog.sidecar") + "##sidecar").c_str(), shown == AnimationExportAudio::Sidecar,
              dialog_text("anim_dialog.sidecar_tip").c_str()))
    options.audio = AnimationExportAudio::Sidecar;
  if (segment((dialog_text("anim_dialog.off") + "##off").c_str(), shown == AnimationExportAudio::Off,
              dialog_text("anim_dialog.off_tip").c_str()))
    options.audio = AnimationExportAudio::Off;
  if (png) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kContentCap);
    ImGui::TextUnformatted(png_note.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
}

void range_row(const ExportAnimationDialogView& view, std::vector<AppAction>& actions) {
  const int count = static_cast<int>(std::max<std::uint32_t>(view.frame_count, 1));
  // Shown counted from 1; posted as the 0-based frame (a typed 0 is clamped to frame 1).
  const auto frame_field = [&](const char* id, std::uint32_t point, ActionTag tag, const char* tip) {
    int shown = static_cast<int>(point) + 1;
    ImGui::SetNextItemWidth(70);
    if (ImGui::DragInt(id, &shown, 0.1f, 1, count, "%d", ImGuiSliderFlags_AlwaysClamp))
      actions.push_back(AppAction{tag, static_cast<std::uint32_t>(std::max(shown - 1, 0))});
    text_tooltip(tip);
    ImGui::SameLine();
  };
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(dialog_text("anim_dialog.frames").c_str());
  ImGui::SameLine();
  frame_field("##in_point", view.in_point, ActionTag::SetPlaybackStart, dialog_text("anim_dialog.in_point_tip").c_str());
  ImGui::TextUnformatted(dialog_text("anim_dialog.range_to").c_str());
  ImGui::SameLine();
  frame_field("##out_point", view.out_point, ActionTag::SetPlaybackEnd, dialog_text("anim_dialog.out_point_tip").c_str());
  ImGui::TextUnformatted(tr_args("anim_dialog.range_of", {{"count", std::to_string(count)}}).c_str());
}

BodyAnswer dialog_body(UiContext& context, std::uint8_t format, const ExportAnimationDialogView& view,
                       std::optional<AppAction>& pending, std::vector<AppAction>& actions) {
  ImGui::Dummy(ImVec2(modal_min_width(ImGui::GetMainViewport()->Size.x, kContentCap), 0));
  dialog_heading(context, tr("menu.export_animation"));
  ImGui::Dummy(ImVec2(0, 6));
  format_chips(format, pending);
  ImGui::Dummy(ImVec2(0, 2));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kContentCap);
  ImGui::TextUnformatted(export_format_description(format).c_str());
  ImGui::PopTextWrapPos();
  ImGui::Separator();

  AnimationExportSettings options = view.options;
  option_rows(format, view, options);
  if (options != view.options)
    actions.push_back(make_action<ActionTag::SetAnimationExportOptions>(RecordPayload::of(options)));

  ImGui::Separator();
  range_row(view, actions);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::TextUnformatted(export_animation_summary(view.in_point, view.out_point, view.fps, options.step).c_str());

  DialogButtons buttons;
  buttons.primary = dialog_text("dialog.export.export");
  buttons.secondary = dialog_text("dialog.cancel");
  switch (dialog_button_row(context, buttons).kind) {
    case DialogButtonResult::Kind::Primary:
      pending = make_action<ActionTag::ExportAnimation>(format);
      return BodyAnswer::Answered;
    case DialogButtonResult::Kind::Secondary:
      pending = make_action<ActionTag::CloseAnimationExport>();
      return BodyAnswer::Cancelled;
    default: return BodyAnswer::None;
  }
}

}  // namespace

std::string export_animation_summary(std::uint32_t in_point, std::uint32_t out_point, std::uint32_t fps,
                                     std::uint32_t step) {
  const std::uint64_t range = out_point > in_point ? std::uint64_t{out_point} - in_point + 1 : 1;
  const std::uint32_t every = std::max<std::uint32_t>(step, 1);
  const std::uint64_t written = (range + every - 1) / every;
  const float rate = static_cast<float>(fps) / static_cast<float>(every);
  const std::string rate_text =
      std::abs(rate - std::round(rate)) <= 0.01f ? fmt::format("{:.0f}", rate) : fmt::format("{:.1f}", rate);
  const double seconds = static_cast<double>(range) / static_cast<double>(std::max<std::uint32_t>(fps, 1));
  return tr_args(written == 1 ? "anim_dialog.summary_one" : "anim_dialog.summary_many",
                 {{"count", std::to_string(written)}, {"fps", rate_text}, {"seconds", fmt::format("{:.3f}", seconds)}});
}

std::string export_format_description(std::uint8_t format) {
  switch (format) {
    case kExportFormatMp4: return dialog_text("anim_dialog.about_mp4");
    case kExportFormatApng: return dialog_text("anim_dialog.about_apng");
    case kExportFormatPngSequence: return dialog_text("anim_dialog.about_png_sequence");
    default: return dialog_text("anim_dialog.about_gif");
  }
}

AnimationExportAudio shown_export_audio(std::uint8_t format, AnimationExportAudio stored) {
  if (format == kExportFormatPngSequence && stored == AnimationExportAudio::Embedded) return AnimationExportAudio::Sidecar;
  return stored;
}

bool export_audio_row_shown(std::uint8_t format, bool has_audio) {
  return has_audio && (format == kExportFormatMp4 || format == kExportFormatPngSequence);
}

std::string export_size_text(std::uint8_t format, const ExportAnimationDialogView& view, std::uint32_t scale_pct) {
  const auto asked = export_output_size(scale_pct, view.canvas_width, view.canvas_height);
  const auto written = view.written_size ? view.written_size(format, asked.first, asked.second) : asked;
  if (written == asked)
    return tr_args("anim_dialog.size_px", {{"width", std::to_string(asked.first)}, {"height", std::to_string(asked.second)}});
  return tr_args("anim_dialog.size_px_capped", {{"width", std::to_string(written.first)},
                                                {"height", std::to_string(written.second)},
                                                {"asked_width", std::to_string(asked.first)},
                                                {"asked_height", std::to_string(asked.second)}});
}

std::pair<std::uint32_t, std::uint32_t> export_output_size(std::uint32_t scale_pct, std::uint32_t width,
                                                           std::uint32_t height) {
  const double s = static_cast<double>(std::max<std::uint32_t>(scale_pct, 1)) / 100.0;
  const auto side = [s](std::uint32_t v) {
    const double r = std::round(static_cast<double>(v) * s);  // halves away from zero
    return static_cast<std::uint32_t>(std::clamp(r, 1.0, 4'294'967'295.0));
  };
  return {side(width), side(height)};
}

void host_export_animation_dialog(ModalPresenter& presenter, UiContext& context, std::uint8_t format,
                                  const ExportAnimationDialogView& view, std::vector<AppAction>& actions) {
  std::optional<AppAction> pending;
  std::vector<AppAction> edits;
  const ModalResult r = presenter.present(
      {kExportAnimationModalId, modal_min_width(presenter.screen_width(), kContentCap)},
      [&] { return dialog_body(context, format, view, pending, edits); });
  if (r.dismissed) pending = make_action<ActionTag::CloseAnimationExport>();
  for (AppAction& edit : edits) actions.push_back(std::move(edit));
  if (pending) actions.push_back(std::move(*pending));
}

}  // namespace quoril
