/*
 * Draws the time-lapse recording options and the watermark section, and works out the texts they
 * show. The view and settings passed in are read only: a widget edits a local copy, and a
 * difference is appended as an action, so the new value shows once the caller passes it back. The
 * size text and the codec text start from the same size rule, in which a recording being continued
 * keeps its own size. Stored values outside the offered choices are mapped to a valid one for
 * display, without being written back.
 */
#include "ui/dialogs/timelapse_sections.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/widgets.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "common/timelapse_rules.h"
#include "ui/commands/localisation.h"
#include "ui/gui/fonts.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

constexpr std::uint32_t kH264LongestSide = 4096;
// Shares its index with the label list below, so the two must stay in step. The order from largest
// to smallest also decides ties in the nearest-value search.
constexpr std::array<std::uint8_t, 4> kQualityQuantisers{32, 25, 18, 12};
constexpr std::array<std::string_view, 4> kQualityKeys{"dialog.timelapse.draft", "dialog.timelapse.good",
                                                      "dialog.timelapse.high", "dialog.timelapse.max"};
// The position in this list is the capture mode sent in the action, so reordering the labels would
// change what a choice means.
constexpr std::array<std::string_view, 3> kCaptureKeys{"dialog.timelapse.every_edit", "dialog.timelapse.timed",
                                                      "dialog.timelapse.edit_and_timed"};

// A section's title: 10 points of space, the title in small text, 2 points of space.
void section_heading(UiContext& context, std::string_view key) {
  ImGui::Dummy(ImVec2(0, 10));
  ImFont* font = context.font(FontFamily::Proportional, kTextSmall);
  // The font may be null; the title is then drawn in the current one, and the pop below is skipped
  // to match.
  if (font) ImGui::PushFont(font);
  const std::string_view title = tr(key);
  ImGui::TextUnformatted(title.data(), title.data() + title.size());
  if (font) ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 2));
}

std::pair<std::uint32_t, std::uint32_t> video_size_of(const TimelapseOptionsView& view) {
  // A continued recording has its size fixed already, so canvas and resolution are not consulted.
  // The pair is width, then height.
  if (view.continuing) return *view.continuing;
  return timelapse_recording_size(view.canvas_width, view.canvas_height, static_cast<std::uint8_t>(view.resolution));
}

}  // namespace

std::string timelapse_video_size_text(const TimelapseOptionsView& view) {
  if (view.continuing)
    return tr_args("dialog.timelapse.video_continuing", {{"width", std::to_string(view.continuing->first)},
                                                         {"height", std::to_string(view.continuing->second)}});
  const auto [w, h] = video_size_of(view);
  const std::string width = std::to_string(w), height = std::to_string(h);
  // The canvas size is added to the text only when the video differs from it in width or height.
  if (w == view.canvas_width && h == view.canvas_height)
    return tr_args("dialog.timelapse.video", {{"width", width}, {"height", height}});
  return tr_args("dialog.timelapse.video_scaled", {{"width", width},
                                                   {"height", height},
                                                   {"canvas_width", std::to_string(view.canvas_width)},
                                                   {"canvas_height", std::to_string(view.canvas_height)}});
}

std::string timelapse_encoder_text(const TimelapseOptionsView& view) {
  const auto [w, h] = video_size_of(view);
  // The longer side decides, whichever it is: 4096 by 2160 still reads H.264, while 2160 by 4098
  // reads HEVC.
  return tr_args("dialog.timelapse.encoder", {{"codec", std::max(w, h) <= kH264LongestSide ? "H.264" : "HEVC"}});
}

// Maps any stored quality to the index of the nearest choice. A value of 20 is 5 away from 25 and
// 2 away from 18, so index 2 is chosen; 15 is 3 away from both 18 and 12 and stays at index 2.
std::uint8_t timelapse_quality_choice(std::uint8_t quality) {
  const int q = std::clamp<int>(quality, 12, 32);
  std::uint8_t best = 0;
  for (std::uint8_t i = 1; i < kQualityQuantisers.size(); ++i) {
    // The list runs from the largest quantiser down: only a strictly nearer one wins a tie.
    if (std::abs(kQualityQuantisers[i] - q) < std::abs(kQualityQuantisers[best] - q)) best = i;
  }
  return best;
}

void timelapse_quality_row(std::uint8_t quality, std::vector<AppAction>& actions) {
  const std::uint8_t chosen = timelapse_quality_choice(quality);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(tr("dialog.timelapse.quality")).c_str());
  for (std::uint8_t i = 0; i < kQualityQuantisers.size(); ++i) {
    ImGui::SameLine();
    const bool selected = i == chosen;
    if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    const bool clicked = ImGui::Button(fmt::format("{}##timelapse_quality", tr(kQualityKeys[i])).c_str());
    if (selected) ImGui::PopStyleColor();
    // The action carries the quantiser, not the index. Clicking the highlighted button sends
    // nothing, so a stored 20 shown as the third choice is not turned into 18 by that click.
    if (clicked && !selected)
      actions.push_back(AppAction{ActionTag::SetTimelapseQuality, std::int32_t{kQualityQuantisers[i]}});
  }
}

std::string recorded_size_text(std::uint64_t bytes) {
  const double mb = static_cast<double>(bytes) / 1'000'000.0;
  if (mb >= 1000) return fmt::format("{:.2f} GB", mb / 1000);
  if (mb >= 100) return fmt::format("{:.0f} MB", mb);
  if (mb >= 0.1) return fmt::format("{:.1f} MB", mb);
  return fmt::format("{} KB", std::max<std::uint64_t>(1, (bytes + 500) / 1000));
}

void timelapse_recording_panel(UiContext& context, const TimelapseOptionsView& view, std::vector<AppAction>& actions) {
  section_heading(context, "dialog.timelapse.recording");
  TimelapseResolution resolution = view.resolution;
  // The row edits the local copy, and comparing it with the view afterwards reveals a choice. The
  // first argument is false while a recording is continued.
  timelapse_resolution_row(!view.continuing, resolution);
  if (resolution != view.resolution)
    actions.push_back(AppAction{ActionTag::SetTimelapseResolution, static_cast<std::uint8_t>(resolution)});
  ImGui::TextUnformatted(timelapse_video_size_text(view).c_str());
  ImGui::TextUnformatted(timelapse_encoder_text(view).c_str());
  timelapse_quality_row(view.quality, actions);
  if (view.recorded_bytes > 0)
    ImGui::TextUnformatted(
        tr_args("dialog.timelapse.recorded", {{"size", recorded_size_text(view.recorded_bytes)}}).c_str());

  ImGui::Dummy(ImVec2(0, 6));
  // A mode beyond the list is shown as the last one, so the label lookup below stays within its
  // three entries.
  const std::uint8_t capture = std::min<std::uint8_t>(view.capture, kCaptureKeys.size() - 1);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(tr("dialog.timelapse.capture")).c_str());
  ImGui::SameLine();
  if (begin_click_combo("##timelapse_capture", std::string(tr(kCaptureKeys[capture])).c_str())) {
    for (std::uint8_t i = 0; i < kCaptureKeys.size(); ++i)
      if (ImGui::Selectable(std::string(tr(kCaptureKeys[i])).c_str(), i == capture) && i != capture)
        actions.push_back(AppAction{ActionTag::SetTimelapseCaptureMode, i});
    // Called only inside the if, because EndCombo belongs to a combo that was really opened.
    ImGui::EndCombo();
  }
  // Mode 0 records every edit and has no use for a time interval, so the slider is left out.
  if (capture != 0) {
    // Infinity and NaN become 1 second before the clamp, which would let a NaN through; a finite
    // 30 is shown as 10.
    float interval = std::isfinite(view.interval_s) ? std::clamp(view.interval_s, 0.2f, 10.0f) : 1.0f;
    // With 200 points left the slider takes 85; the limits keep it between 44 and 180.
    ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x - 115.0f, 44.0f, 180.0f));
    if (value_slider_float("##timelapse_interval", &interval, 0.2f, 10.0f, "%.1f s", ImGuiSliderFlags_AlwaysClamp))
      actions.push_back(AppAction{ActionTag::SetTimelapseInterval, interval});
  }
}

void watermark_section(UiContext& context, const WatermarkSectionInput& in, bool collapsed,
                       std::vector<AppAction>& actions) {
  section_heading(context, "dialog.watermark.title");
  bool enabled = in.enabled;
  if (ImGui::Checkbox(fmt::format("{}##watermark_on", tr("dialog.timelapse.watermark_on")).c_str(), &enabled))
    actions.push_back(AppAction{ActionTag::SetWatermarkEnabled, static_cast<std::uint8_t>(enabled)});
  // Asks about the item drawn last, so it has to stay directly after the checkbox.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("dialog.timelapse.watermark_hover")).c_str());
  ImGui::SameLine();
  if (const auto name = watermark_file_name(in.settings.path)) {
    ImGui::TextUnformatted(name->c_str());
  } else {
    ImGui::TextDisabled("%s", std::string(tr("dialog.watermark.no_image")).c_str());
  }
  ImGui::SameLine();
  if (ImGui::Button(fmt::format("{}##watermark_change", tr("dialog.timelapse.watermark_change")).c_str())) actions.push_back(make_action<ActionTag::ChooseWatermarkImage>());
  // When collapsed is false the header is not drawn at all and the picker always shows; otherwise
  // the picker waits for the header to be opened. The ### part keeps the header's id, and with it
  // the open state, when the translated label changes.
  if (collapsed && !ImGui::CollapsingHeader(fmt::format("{}###watermark_placement", tr("dialog.timelapse.placement")).c_str()))
    return;
  watermark_corner_picker(context, in.settings, in.canvas_width, in.canvas_height, in.canvas_texture, in.image,
                          actions);
}

}  // namespace quoril
