#include "ui/timeline/timelapse_panel.h"

#include "common/timelapse_rules.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "ui/gui/icons.h"
#include "ui/gui/panel_rows.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

const ImVec4 kRecordRed{220 / 255.0f, 80 / 255.0f, 80 / 255.0f, 1.0f};

void hover_text(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

void timelapse_heading(const char* title) {
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::TextUnformatted(title);
  ImGui::Dummy(ImVec2(0, 2));
}

// A row of toggle buttons; the index of a button clicked that was not selected.
std::optional<std::uint8_t> toggle_row(const char* id, std::span<const char* const> labels, std::uint8_t selected,
                                       std::span<const char* const> tips = {}) {
  std::optional<std::uint8_t> picked;
  ImGui::PushID(id);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const bool on = i == selected;
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    if (ImGui::Button(labels[i]) && !on) picked = static_cast<std::uint8_t>(i);
    if (on) ImGui::PopStyleColor();
    if (i < tips.size()) hover_text(tips[i]);
  }
  ImGui::PopID();
  return picked;
}

// A caption, then a drag field of seconds; the new value when it changed.
std::optional<float> seconds_field(const char* caption, const char* id, float value, float speed, float min, float max,
                                   const char* format, const char* tip) {
  if (caption) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(caption);
    ImGui::SameLine();
  }
  ImGui::SetNextItemWidth(90);
  const bool changed = ImGui::DragFloat(id, &value, speed, min, max, format);
  hover_text(tip);
  return changed ? std::optional(value) : std::nullopt;
}

void discard_link(const char* text, std::vector<AppAction>& actions) {
  const std::string label = icon_label(0xE4A6, text);
  ImGui::TextUnformatted(label.c_str());
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 at = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(kRecordRed), label.c_str());
    ImGui::SetTooltip("%s", "Deletes every recorded frame. Your artwork is not affected.");
  }
  if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
    actions.push_back(make_action<ActionTag::AskDeleteTimelapse>());
}

void saved_or_idle_rows(UiContext& context, const TimelapsePanelView& view, std::vector<AppAction>& actions);

void recording_rows(UiContext& context, const TimelapsePanelView& view, std::vector<AppAction>& actions) {
  // A frame in the faint background colour, drawn behind the rows once their height is known.
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float frame_width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 8.0f);  // margins on both sides
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::Indent(12);
  {
    const ImVec4 text = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    const Rgba8 colour = view.paused ? Rgba8{static_cast<std::uint8_t>(text.x * 255), static_cast<std::uint8_t>(text.y * 255),
                                             static_cast<std::uint8_t>(text.z * 255), 255}
                                     : Rgba8{220, 80, 80, 255};
    timelapse_status_row(context, !view.paused, colour, view.paused ? "Paused" : "Recording", view.active_seconds);
    const float speed = timelapse_export_speed_for(view.timing, view.speed, view.target_length_s, view.frames);
    ImGui::TextUnformatted(timelapse_length_text(view.frames, speed).c_str());
  }
  ImGui::Unindent(12);
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::EndGroup();
  draw->ChannelsSetCurrent(0);
  draw->AddRectFilled(top, ImVec2(top.x + frame_width, ImGui::GetItemRectMax().y),
                      ImGui::GetColorU32(ImGuiCol_FrameBg), 6.0f);
  draw->ChannelsMerge();
  ImGui::Dummy(ImVec2(0, 6));
  const float width =
      std::max(1.0f, (ImGui::GetContentRegionAvail().x - 8.0f - 2 * ImGui::GetStyle().ItemSpacing.x) / 3.0f);
  const std::string pause = view.paused ? icon_label(0xE3D0, "Resume") : icon_label(0xE39E, "Pause");
  if (ImGui::Button(fmt::format("{}##timelapse_pause", pause).c_str(), ImVec2(width, 24)))
    actions.push_back(AppAction{ActionTag::PauseTimelapse, static_cast<std::uint8_t>(!view.paused)});
  hover_text("Stop capturing frames without ending the recording.");
  ImGui::SameLine();
  if (ImGui::Button(icon_label(0xE248, "Save copy\u2026").c_str(), ImVec2(width, 24)))
    actions.push_back(make_action<ActionTag::SaveTimelapseCopy>());
  hover_text("Save the recording up to this moment and keep recording.");
  ImGui::SameLine();
  if (ImGui::Button(icon_label(0xE46C, "Stop and save\u2026").c_str(), ImVec2(width, 24)))
    actions.push_back(make_action<ActionTag::StopTimelapse>());
  hover_text("End the recording and save it as a video.");
  ImGui::Dummy(ImVec2(0, 4));
  discard_link("Stop and throw it away", actions);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::TextDisabled("%s", "Settings unlock when you stop.");
}

void export_section(const TimelapsePanelView& view, std::vector<AppAction>& actions) {
  timelapse_heading("Export");
  if (view.frames == 0) {
    ImGui::TextUnformatted("Record something first.");
    return;
  }
  static constexpr std::array<const char*, 3> kTiming = {"Real speed", "Faster", "Fit to time"};
  static constexpr std::array<const char*, 3> kTimingTips = {
      "Every frame at playback speed. The fastest export.", "Speed the video up (or slow it down) by a multiplier.",
      "Speed the video to land on a target length."};
  if (auto t = toggle_row("timing", kTiming, view.timing, kTimingTips))
    actions.push_back(AppAction{ActionTag::SetTimelapseExportOption, *t});
  if (view.timing == 1) {
    float speed = std::clamp(view.speed, 0.25f, 60.0f);
    ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x - 102.0f, 44.0f, 180.0f));
    if (ImGui::SliderFloat("##timelapse_speed", &speed, 0.25f, 60.0f, "\u00d7%.2f", ImGuiSliderFlags_AlwaysClamp))
      actions.push_back(AppAction{ActionTag::SetTimelapseExportRate, speed});
  } else if (view.timing == 2) {
    static constexpr std::array<float, 3> kPresets = {15, 30, 60};
    for (std::size_t i = 0; i < kPresets.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      const bool on = std::abs(view.target_length_s - kPresets[i]) < 0.5f;
      if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
      if (ImGui::Button(fmt::format("{} s##target{}", kPresets[i], i).c_str()) && !on)
        actions.push_back(AppAction{ActionTag::SetTimelapseTargetLength, kPresets[i]});
      if (on) ImGui::PopStyleColor();
    }
    if (auto target = seconds_field(nullptr, "##timelapse_target", view.target_length_s, 0.5f, 1.0f, 600.0f, "%.0f s",
                                    "Any target length; drag or type"))
      actions.push_back(AppAction{ActionTag::SetTimelapseTargetLength, *target});
  }
  ImGui::Dummy(ImVec2(0, 4));
  static constexpr std::array<const char*, 4> kAspect = {"Native", "9:16 (vertical)", "1:1 (square)", "16:9 (wide)"};
  const std::uint8_t aspect = std::min<std::uint8_t>(view.aspect, 3);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Aspect");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(150);
  if (ImGui::BeginCombo("##timelapse_aspect", kAspect[aspect])) {
    for (std::uint8_t i = 0; i < kAspect.size(); ++i)
      if (ImGui::Selectable(kAspect[i], i == aspect) && i != aspect)
        actions.push_back(AppAction{ActionTag::SetTimelapseCaptureOption, i});
    ImGui::EndCombo();
  }
  if (auto hold = seconds_field("Hold last frame", "##timelapse_end_card", view.end_card_s, 0.1f, 0.0f, 8.0f, "%.1f s",
                                "Hold the final artwork on screen at the end (an end card)"))
    actions.push_back(AppAction{ActionTag::SetTimelapseEndCard, *hold});
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::TextUnformatted(timelapse_export_summary(view.frames, view.timing, view.speed, view.target_length_s,
                                                  view.end_card_s, view.aspect, view.watermark.enabled)
                             .c_str());
}

}  // namespace

std::string timelapse_speed_text(float speed) {
  if (speed < 1.0f) return fmt::format("{:.2f}", speed);
  if (speed < 10.0f) return fmt::format("{:.1f}", speed);
  return fmt::format("{:.0f}", speed);
}

std::string timelapse_length_text(std::uint32_t frames, float speed) {
  const double g = frames / 30.0;
  if (std::abs(speed - 1.0f) < 0.05f) return fmt::format("{} frames = {:.1f} s of video at real speed", frames, g);
  return fmt::format("{} frames = {:.1f} s at real speed, {:.1f} s at your \u00d7{} export", frames, g, g / speed,
                     timelapse_speed_text(speed));
}

std::string saved_timelapse_text(std::uint32_t frames) {
  return fmt::format("Saved timelapse: {} frames ({:.1f} s at real speed)", frames, frames / 30.0);
}

std::string timelapse_export_summary(std::uint32_t frames, std::uint8_t timing, float speed, float target_length_s,
                                     float end_card_s, std::uint8_t aspect, bool watermark_on) {
  const double t = frames / 30.0, h = end_card_s;
  if (timing == 0 || (timing == 2 && !(target_length_s > 0))) {
    if (timing == 2) return fmt::format("{} frames, a {:.1f} s video at \u00d7{}", frames, t + h, "1.0");
    const bool fast = aspect == 0 && h <= 0 && !watermark_on;
    return fmt::format("{} frames, {:.1f} s at real speed{}", frames, t + h, fast ? " \u00b7 fast export" : "");
  }
  const double b = timing == 1 ? std::max(0.05, double(speed)) : std::max(0.05, t / target_length_s);
  const double inverse = b > 200 ? 0.005 : 1.0 / b;
  return fmt::format("{} frames, a {:.1f} s video at \u00d7{}", frames, t * inverse + h,
                     timelapse_speed_text(static_cast<float>(std::min(b, 200.0))));
}

void timelapse_panel(UiContext& context, const TimelapsePanelView& view, std::vector<AppAction>& actions) {
  ImGui::Dummy(ImVec2(0, 2));
  ImGui::Indent(8);
  if (view.recording) recording_rows(context, view, actions);
  else saved_or_idle_rows(context, view, actions);
  ImGui::Unindent(8);
}

namespace {

void saved_or_idle_rows(UiContext& context, const TimelapsePanelView& view, std::vector<AppAction>& actions) {
  if (view.frames > 0) ImGui::TextUnformatted(saved_timelapse_text(view.frames).c_str());
  timelapse_recording_panel(context, view.options, actions);
  watermark_section(context, view.watermark, false, actions);
  export_section(view, actions);
  ImGui::Dummy(ImVec2(0, 10));
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 8.0f);
  if (view.frames > 0) {
    if (ImGui::Button(icon_label(0xEAF0, "Export video\u2026").c_str(), ImVec2(width, 26)))
      actions.push_back(make_action<ActionTag::ExportTimelapse>());
    hover_text("Save the whole timelapse so far as one .mp4");
    ImGui::Dummy(ImVec2(0, 4));
  }
  // The record glyph in red, then the words in the text colour.
  const char* words = view.frames > 0 ? "Continue recording" : "Record";
  const ImVec2 start = ImGui::GetCursorScreenPos();
  if (ImGui::Button(fmt::format("      {}##timelapse_record", words).c_str(), ImVec2(width, 26)))
    actions.push_back(make_action<ActionTag::StartTimelapse>());
  {
    const ImVec2 label = ImGui::CalcTextSize(fmt::format("      {}", words).c_str());
    const float x = start.x + (width - label.x) / 2.0f;
    const float y = start.y + (26 - ImGui::GetFontSize()) / 2.0f;
    ImGui::GetWindowDrawList()->AddText(ImVec2(x, y), ImGui::GetColorU32(kRecordRed), icon_utf8(0xE3EE).c_str());
  }
  ImGui::Dummy(ImVec2(0, 4));
  if (view.frames > 0) {
    discard_link("Delete this timelapse", actions);
    ImGui::Dummy(ImVec2(0, 4));
  }
  ImGui::TextDisabled("%s", "Frames are saved inside the .quoril file.");
}

}  // namespace

}  // namespace quoril
