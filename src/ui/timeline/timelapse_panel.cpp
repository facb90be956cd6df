/*
 * Turns a per-frame view of the timelapse into ImGui rows and appends an AppAction when the user
 * clicks or edits something. timelapse_panel picks one of two bodies by view.recording; the saved
 * or idle body also calls export_section, so export settings are drawn while nothing is being
 * recorded. The view is const: widgets edit local copies, and a change shows once the caller has
 * applied the action and passed a new view. The text functions below are pure, count 30 frames to
 * a second of video, and share frames_key for singular and plural.
 */
#include "ui/timeline/timelapse_panel.h"

#include "common/timelapse_rules.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/icons.h"
#include "ui/gui/panel_rows.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

// The same red is written as 220, 80, 80 in recording_rows for the status row; change both
// together.
const ImVec4 kRecordRed{220 / 255.0f, 80 / 255.0f, 80 / 255.0f, 1.0f};

// A translated text as its own string: ImGui takes terminated text.
std::string label_of(std::string_view key) { return std::string(tr(key)); }

// "12.3": seconds as the length lines write them.
std::string tenths(double seconds) { return fmt::format("{:.1f}", seconds); }

// Refers to the last submitted item, so call it directly after the widget it explains. The flag
// lets a disabled widget show its tip too, and "%s" keeps a percent sign in a translation from
// being read as a format.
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
  // Stays empty when the lit button is clicked, so callers post no action for a choice already
  // made. A selected index past the end lights no button, and then a click on any of them is
  // reported.
  std::optional<std::uint8_t> picked;
  ImGui::PushID(id);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const bool on = i == selected;
    // on is fixed before the button is drawn, so this push and the pop after it stay balanced even
    // when the click changes the choice.
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    if (ImGui::Button(labels[i]) && !on) picked = static_cast<std::uint8_t>(i);
    if (on) ImGui::PopStyleColor();
    // tips may be shorter than labels, or empty; buttons past its end get no tip.
    if (i < tips.size()) hover_text(tips[i]);
  }
  ImGui::PopID();
  return picked;
}

// A caption, then a drag field of seconds; the new value when it changed.
std::optional<float> seconds_field(const char* caption, const char* id, float value, float speed, float min, float max,
                                   const char* format, const char* tip) {
  // A null caption draws the field alone, as the target length does after its preset buttons.
  if (caption) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(caption);
    ImGui::SameLine();
  }
  ImGui::SetNextItemWidth(90);
  // The drag edits the by-value parameter, so the caller's number is untouched and the new one
  // travels in the result. During a drag this yields a value in each frame where it changed, and
  // so one action per such frame.
  const bool changed = ImGui::DragFloat(id, &value, speed, min, max, format);
  hover_text(tip);
  return changed ? std::optional(value) : std::nullopt;
}

// A text line that behaves as a link. It posts the action that asks about deletion and deletes
// nothing itself.
void discard_link(const char* text, std::vector<AppAction>& actions) {
  const std::string label = icon_label(0xE4A6, text);
  ImGui::TextUnformatted(label.c_str());
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 at = ImGui::GetItemRectMin();
    // The text is drawn a second time in red at the same position, because hover is known after
    // the plain text has been submitted.
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(kRecordRed), label.c_str());
    ImGui::SetTooltip("%s", label_of("timelapse.panel.discard_tip").c_str());
  }
  // A text item is no button, so the click is read as hover plus a left press; it acts on the
  // press, not on the release.
  if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
    actions.push_back(make_action<ActionTag::AskDeleteTimelapse>());
}

// Declared early because timelapse_panel calls it before its definition. The definition sits in a
// second unnamed namespace, which in one source file is the same namespace as this one.
void saved_or_idle_rows(UiContext& context, const TimelapsePanelView& view, std::vector<AppAction>& actions);

// The status box, three equal buttons, the discard link and a note that settings are locked.
void recording_rows(UiContext& context, const TimelapsePanelView& view, std::vector<AppAction>& actions) {
  // A frame in the faint background colour, drawn behind the rows once their height is known.
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Read before anything is drawn: this is the top left corner of the background rectangle added
  // at the end.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float frame_width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 8.0f);  // margins on both sides
  // Rows go to channel 1 and the rectangle to channel 0. Merging puts channel 0 underneath, so the
  // rectangle can be added last, when its height is known, and still lie behind the text. Split
  // and merge must stay paired.
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  // The group makes the rows a single item, so GetItemRectMax after EndGroup gives the bottom of
  // the whole block, padding included.
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::Indent(12);
  {
    // While paused the status takes the theme's text colour, converted from 0..1 floats to bytes
    // with full opacity; while running it is the record red.
    const ImVec4 text = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    const Rgba8 colour = view.paused ? Rgba8{static_cast<std::uint8_t>(text.x * 255), static_cast<std::uint8_t>(text.y * 255),
                                             static_cast<std::uint8_t>(text.z * 255), 255}
                                     : Rgba8{220, 80, 80, 255};
    timelapse_status_row(context, !view.paused, colour, tr(view.paused ? "timelapse.panel.paused" : "dialog.timelapse.recording"),
                         view.active_seconds);
    // The length line needs one multiplier whichever timing mode is set, so the mode, speed,
    // target and frame count are first reduced to a speed.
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
  // Three buttons share the row after the 8 pixel right margin and two gaps: with 324 available
  // and a spacing of 8, (324 - 8 - 16) / 3 = 100 each. The floor of 1 matters because ImGui gives
  // zero and negative sizes a different meaning.
  const float width =
      std::max(1.0f, (ImGui::GetContentRegionAvail().x - 8.0f - 2 * ImGui::GetStyle().ItemSpacing.x) / 3.0f);
  const std::string pause = view.paused ? icon_label(0xE3D0, tr("timelapse.panel.resume"))
                                        : icon_label(0xE39E, tr("timelapse.panel.pause"));
  // The action carries the present state, not the wanted one: 1 when the recording is paused and
  // the button offers to resume, 0 when it is running.
  if (ImGui::Button(fmt::format("{}##timelapse_pause", pause).c_str(), ImVec2(width, 24)))
    actions.push_back(AppAction{ActionTag::PauseTimelapse, static_cast<std::uint8_t>(view.paused)});
  hover_text(label_of("timelapse.panel.pause_tip").c_str());
  ImGui::SameLine();
  if (ImGui::Button(icon_label(0xE248, tr("timelapse.panel.save_copy")).c_str(), ImVec2(width, 24)))
    actions.push_back(make_action<ActionTag::SaveTimelapseCopy>());
  hover_text(label_of("timelapse.panel.save_copy_tip").c_str());
  ImGui::SameLine();
  if (ImGui::Button(icon_label(0xE46C, tr("timelapse.panel.stop_and_save")).c_str(), ImVec2(width, 24)))
    actions.push_back(make_action<ActionTag::StopTimelapse>());
  hover_text(label_of("timelapse.panel.stop_tip").c_str());
  ImGui::Dummy(ImVec2(0, 4));
  discard_link(label_of("timelapse.panel.stop_and_discard").c_str(), actions);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::TextDisabled("%s", label_of("timelapse.panel.settings_locked").c_str());
}

// Without frames there is nothing to export, so the section ends after a hint and none of its
// settings are drawn.
void export_section(const TimelapsePanelView& view, std::vector<AppAction>& actions) {
  timelapse_heading(label_of("timelapse.panel.export").c_str());
  if (view.frames == 0) {
    ImGui::TextUnformatted(label_of("timelapse.record_first").c_str());
    return;
  }
  // These strings own the text that the pointer arrays below refer to, so they must outlive the
  // toggle row. Labels are 0 to 2 and their tips 3 to 5, in the same order.
  const std::array<std::string, 6> timing_texts = {
      label_of("timelapse.panel.real_speed"),     label_of("timelapse.panel.faster"),
      label_of("timelapse.panel.fit_to_time"),    label_of("timelapse.panel.real_speed_tip"),
      label_of("timelapse.panel.faster_tip"),     label_of("timelapse.panel.fit_tip")};
  const std::array<const char*, 3> kTiming = {timing_texts[0].c_str(), timing_texts[1].c_str(), timing_texts[2].c_str()};
  const std::array<const char*, 3> kTimingTips = {timing_texts[3].c_str(), timing_texts[4].c_str(),
                                                  timing_texts[5].c_str()};
  // The button index is the timing value itself, so the label order must match the timing numbers
  // tested below.
  if (auto t = toggle_row("timing", kTiming, view.timing, kTimingTips))
    actions.push_back(AppAction{ActionTag::SetTimelapseExportOption, *t});
  if (view.timing == 1) {
    // Clamped in a local copy so the slider starts inside its range. A speed outside it is not
    // written back until the user moves the slider.
    float speed = std::clamp(view.speed, 0.25f, 60.0f);
    // Leaves 102 pixels free at the right, within 44 to 180: 250 available gives 148, 400 gives
    // 180.
    ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x - 102.0f, 44.0f, 180.0f));
    if (ImGui::SliderFloat("##timelapse_speed", &speed, 0.25f, 60.0f, "\u00d7%.2f", ImGuiSliderFlags_AlwaysClamp))
      actions.push_back(AppAction{ActionTag::SetTimelapseExportRate, speed});
  } else if (view.timing == 2) {
    static constexpr std::array<float, 3> kPresets = {15, 30, 60};
    for (std::size_t i = 0; i < kPresets.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      // A preset is lit when the target is less than half a second from it: 30.4 lights 30, and
      // clicking that button then posts nothing. 45 lights none.
      const bool on = std::abs(view.target_length_s - kPresets[i]) < 0.5f;
      if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
      // The index after ## is hidden from the label but is part of the ImGui ID.
      if (ImGui::Button(fmt::format("{} s##target{}", kPresets[i], i).c_str()) && !on)
        actions.push_back(AppAction{ActionTag::SetTimelapseTargetLength, kPresets[i]});
      if (on) ImGui::PopStyleColor();
    }
    if (auto target = seconds_field(nullptr, "##timelapse_target", view.target_length_s, 0.5f, 1.0f, 600.0f, "%.0f s",
                                    label_of("timelapse.panel.target_tip").c_str()))
      actions.push_back(AppAction{ActionTag::SetTimelapseTargetLength, *target});
  }
  ImGui::Dummy(ImVec2(0, 4));
  // Owns the text behind kAspect, which the combo reads until the end of its list.
  const std::array<std::string, 4> aspect_texts = {
      label_of("timelapse.panel.aspect_native"), label_of("timelapse.panel.aspect_vertical"),
      label_of("timelapse.panel.aspect_square"), label_of("timelapse.panel.aspect_wide")};
  const std::array<const char*, 4> kAspect = {aspect_texts[0].c_str(), aspect_texts[1].c_str(), aspect_texts[2].c_str(),
                                              aspect_texts[3].c_str()};
  // Guards the array index: a value above 3 shows as the last entry. The summary below still
  // receives the unclamped value.
  const std::uint8_t aspect = std::min<std::uint8_t>(view.aspect, 3);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label_of("timelapse.panel.aspect").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(150);
  if (begin_click_combo("##timelapse_aspect", kAspect[aspect])) {
    for (std::uint8_t i = 0; i < kAspect.size(); ++i)
      if (ImGui::Selectable(kAspect[i], i == aspect) && i != aspect)
        actions.push_back(AppAction{ActionTag::SetTimelapseCaptureOption, i});
    // EndCombo belongs inside the branch: it may be called solely when the combo opened.
    ImGui::EndCombo();
  }
  if (auto hold = seconds_field(label_of("timelapse.panel.hold_last").c_str(), "##timelapse_end_card", view.end_card_s, 0.1f,
                                0.0f, 8.0f, "%.1f s", label_of("timelapse.panel.hold_last_tip").c_str()))
    actions.push_back(AppAction{ActionTag::SetTimelapseEndCard, *hold});
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::TextUnformatted(timelapse_export_summary(view.frames, view.timing, view.speed, view.target_length_s,
                                                  view.end_card_s, view.aspect, view.watermark.enabled)
                             .c_str());
}

// The key of a text that counts frames: its "_one" form for a single frame.
std::string frames_key(std::string_view key, std::uint32_t frames) {
  // Exactly 1 takes the singular key; 0 takes the plural one, as 2 does. A text passed through
  // here therefore needs both keys in the translations.
  return frames == 1 ? std::string(key) + "_one" : std::string(key);
}

}  // namespace

// The limits are tested before rounding, so 0.999 is written "1.00" and 9.96 is written "10.0",
// while 10 becomes "10".
std::string timelapse_speed_text(float speed) {
  if (speed < 1.0f) return fmt::format("{:.2f}", speed);
  if (speed < 10.0f) return fmt::format("{:.1f}", speed);
  return fmt::format("{:.0f}", speed);
}

// speed divides the real length, so it must be above zero. 900 frames at speed 4 give 30.0 s at
// real speed and 7.5 s exported.
std::string timelapse_length_text(std::uint32_t frames, float speed) {
  const double g = frames / 30.0;
  const std::string count = std::to_string(frames);
  // A speed that differs from 1 by less than 0.05 counts as real speed, so 1.04 gets the shorter
  // text without an export length.
  if (std::abs(speed - 1.0f) < 0.05f)
    return tr_args(frames_key("timelapse.panel.length_real", frames), {{"frames", count}, {"seconds", tenths(g)}});
  return tr_args(frames_key("timelapse.panel.length_export", frames), {{"frames", count},
                                                   {"seconds", tenths(g)},
                                                   {"export_seconds", tenths(g / speed)},
                                                   {"speed", timelapse_speed_text(speed)}});
}

std::string saved_timelapse_text(std::uint32_t frames) {
  return tr_args(frames_key("timelapse.panel.saved", frames),
                 {{"frames", std::to_string(frames)}, {"seconds", tenths(frames / 30.0)}});
}

// Works out the exported length as recorded time divided by the speed factor, plus the end card.
// The end card is added after the division, so it is never sped up.
std::string timelapse_export_summary(std::uint32_t frames, std::uint8_t timing, float speed, float target_length_s,
                                     float end_card_s, std::uint8_t aspect, bool watermark_on) {
  const double t = frames / 30.0, h = end_card_s;
  const std::string count = std::to_string(frames);
  // Fit to time without a usable target falls back to real speed. Writing the test as !(x > 0)
  // also catches NaN, which a plain x <= 0 would let through to the division below.
  if (timing == 0 || (timing == 2 && !(target_length_s > 0))) {
    if (timing == 2)
      return tr_args(frames_key("timelapse.panel.summary_speed", frames),
                     {{"frames", count}, {"seconds", tenths(t + h)}, {"speed", "1.0"}});
    // The fast wording needs the native aspect, no end card and no watermark; one of these alone
    // selects the ordinary text.
    const bool fast = aspect == 0 && h <= 0 && !watermark_on;
    return tr_args(frames_key(fast ? "timelapse.panel.summary_real_fast" : "timelapse.panel.summary_real", frames),
                   {{"frames", count}, {"seconds", tenths(t + h)}});
  }
  // The factor is the chosen speed, or recorded time over target: 900 frames are 30 s, so a 15 s
  // target gives 2. The floor of 0.05 keeps the inverse finite: 15 frames with a 30 s target would
  // need 0.0167, get 0.05, and last 10 s instead of 30.
  const double b = timing == 1 ? std::max(0.05, double(speed)) : std::max(0.05, t / target_length_s);
  // The factor is capped at 200, whose inverse is 0.005. 180000 frames are 6000 s; a 15 s target
  // asks for 400, so the line reports 30 s and a speed of 200. The printed speed below uses the
  // same cap and must change with it.
  const double inverse = b > 200 ? 0.005 : 1.0 / b;
  return tr_args(frames_key("timelapse.panel.summary_speed", frames),
                 {{"frames", count},
                  {"seconds", tenths(t * inverse + h)},
                  {"speed", timelapse_speed_text(static_cast<float>(std::min(b, 200.0)))}});
}

// Posts requests and applies none; the indent is undone at the end so the caller's layout is left
// as it was.
void timelapse_panel(UiContext& context, const TimelapsePanelView& view, std::vector<AppAction>& actions) {
  ImGui::Dummy(ImVec2(0, 2));
  ImGui::Indent(8);
  if (view.recording) recording_rows(context, view, actions);
  else saved_or_idle_rows(context, view, actions);
  ImGui::Unindent(8);
}

namespace {

// A frame count above zero is what counts as a saved recording here: it brings the saved line, the
// export button and the delete link, and changes the record button's words to continue.
void saved_or_idle_rows(UiContext& context, const TimelapsePanelView& view, std::vector<AppAction>& actions) {
  if (view.frames > 0) ImGui::TextUnformatted(saved_timelapse_text(view.frames).c_str());
  timelapse_recording_panel(context, view.options, actions);
  watermark_section(context, view.watermark, false, actions);
  export_section(view, actions);
  ImGui::Dummy(ImVec2(0, 10));
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 8.0f);
  if (view.frames > 0) {
    if (ImGui::Button(icon_label(0xEAF0, tr("timelapse.panel.export_video")).c_str(), ImVec2(width, 26)))
      actions.push_back(make_action<ActionTag::ExportTimelapse>());
    hover_text(label_of("timelapse.panel.export_video_tip").c_str());
    ImGui::Dummy(ImVec2(0, 4));
  }
  // The record glyph in red, then the words in the text colour.
  const std::string words = label_of(view.frames > 0 ? "timelapse.panel.continue" : "prompt.timelapse.record");
  // Taken before the button, which moves the cursor; the glyph is placed from this corner.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // A button draws its label in one colour, so six leading spaces hold room for the glyph, which
  // is painted separately in red.
  if (ImGui::Button(fmt::format("      {}##timelapse_record", words).c_str(), ImVec2(width, 26)))
    actions.push_back(make_action<ActionTag::StartTimelapse>());
  {
    // Measures the same spaces and words as the button label. ImGui centres that label, so its
    // left edge is where the glyph goes: a 120 wide label in a 200 wide button starts 40 in. The
    // 26 below is the button's height, so keep both equal.
    const ImVec2 label = ImGui::CalcTextSize(fmt::format("      {}", words).c_str());
    const float x = start.x + (width - label.x) / 2.0f;
    const float y = start.y + (26 - ImGui::GetFontSize()) / 2.0f;
    ImGui::GetWindowDrawList()->AddText(ImVec2(x, y), ImGui::GetColorU32(kRecordRed), icon_utf8(0xE3EE).c_str());
  }
  ImGui::Dummy(ImVec2(0, 4));
  if (view.frames > 0) {
    discard_link(label_of("timelapse.panel.delete").c_str(), actions);
    ImGui::Dummy(ImVec2(0, 4));
  }
  ImGui::TextDisabled("%s", label_of("timelapse.panel.saved_inside").c_str());
}

}  // namespace

}  // namespace quoril
