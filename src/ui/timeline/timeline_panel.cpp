// Index: transport bar; view bar; ruler; layer rows; frame menu; the panel.
#include "ui/timeline/timeline_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include <fmt/format.h>

#include "common/numeric.h"
#include "ui/color_panels/book_timeline_menus.h"
#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/icons.h"
#include "ui/gui/widgets.h"
#include "ui/timeline/timeline_grid.h"
#include "ui/timeline/timeline_popups.h"

namespace quoril {

namespace {

// The names list reserves this same height beside the ruler, so a change here moves both sides
// together.
constexpr float kRulerHeight = 20.0f;
constexpr float kAudioRowHeight = 40.0f;  // room for the waveform
// The layer list never gets narrower than this; its width is the user's, remembered by the
// panel and read here for the frame being drawn.
constexpr float kLeastListWidth = 182.0f;
// One value shared by the whole file: draw_timeline_panel sets it before anything else is drawn,
// and the name rows, the child windows and the edge handle read it instead of taking a parameter.
float list_width = kLeastListWidth;
// The room kept for each of the two bars; the names and the grid begin two of these, plus 4
// points, below the panel's top.
constexpr float kBarHeight = 32.0f;

// Transport and menu glyphs of the icon font.
constexpr char32_t kFirstGlyph = 0xE5A4, kPlayGlyph = 0xE3D0, kPauseGlyph = 0xE39E, kStopGlyph = 0xE46C,
                   kLastGlyph = 0xE5A6, kOnionGlyph = 0xE466, kOnionSettingsGlyph = 0xE434, kDuplicateGlyph = 0xE1CA,
                   kCloneGlyph = 0xE2E2, kCopyGlyph = 0xE196, kPasteGlyph = 0xE198, kExportGlyph = 0xEAF0,
                   kGaugeGlyph = 0xE628, kTagGlyph = 0xE478, kPaperShownGlyph = 0xE220, kPaperHiddenGlyph = 0xE224,
                   kKeysGlyph = 0xE1EC, kTimingGlyph = 0xE492, kCameraViewGlyph = 0xE4DA,
                   kGraphGlyph = 0xE154, kOptionsGlyph = 0xE270, kFollowsGlyph = 0xE2E2, kCameraAddGlyph = 0xE3D4, kAddFrameGlyph = 0xE3D4,
                   kDeleteFrameGlyph = 0xE4A6, kZoomOutGlyph = 0xE30E, kZoomInGlyph = 0xE310,
                   kCameraKeysGlyph = 0xE434, kAudioMutedGlyph = 0xE45A, kAudioGlyph = 0xE44A,
                   kAudioTrackGlyph = 0xE802, kFilmstripGlyph = 0xE792,
                   kFolderClosedGlyph = 0xE13A, kFolderOpenGlyph = 0xE136, kFolderGlyph = 0xE24A;

// The frame tag colours 1..6: red, orange, yellow, green, blue, purple.
constexpr std::array<ImU32, 6> kTagColours{IM_COL32(229, 81, 81, 255),  IM_COL32(242, 153, 63, 255),
                                           IM_COL32(234, 211, 76, 255), IM_COL32(114, 198, 107, 255),
                                           IM_COL32(91, 153, 234, 255), IM_COL32(178, 117, 219, 255)};
// Indexed by colour minus one, like kTagColours, so both arrays must keep the same order and
// length.
constexpr std::array<std::string_view, 6> kTagNameKeys{"tl_frame.tag_red",   "tl_frame.tag_orange", "tl_frame.tag_yellow",
                                                      "tl_frame.tag_green", "tl_frame.tag_blue",   "tl_frame.tag_purple"};

// Takes the theme's check-mark colour and replaces its opacity with alpha / 255: accent(22) is a
// wash of about 9 percent, accent(255) the solid colour. The tints of the current frame, the
// selection and the keys come from here, so they follow the theme.
ImU32 accent(int alpha) {
  ImVec4 c = ImGui::GetStyleColorVec4(ImGuiCol_CheckMark);
  c.w = static_cast<float>(alpha) / 255.0f;
  return ImGui::GetColorU32(c);
}

// Queues an action that carries no value. The view is read-only while the panel draws, so a
// control shows its new state only once the action has been handled and a new view is passed in.
template <ActionTag T>
void post(std::vector<AppAction>& actions) {
  actions.push_back(make_action<T>());
}
// P is deduced from the argument, which is why call sites spell out the integer type, as in
// std::uint32_t{0}, instead of letting a literal become an int.
template <ActionTag T, class P>
void post(std::vector<AppAction>& actions, P value) {
  actions.push_back(make_action<T>(std::move(value)));
}

// A translated label with a fixed toolkit id, so the control keeps its state in any language.
std::string label_with_id(const std::string& text, std::string_view id) { return text + "##" + std::string(id); }

// A translated text.
std::string text_of(std::string_view key) { return std::string(tr(key)); }

// Asks about the item submitted last, so it must come after the widget it explains and before the
// next one. The flag lets it answer for greyed widgets too; callers that want no tip there test
// their own condition first. The "%s" keeps a percent sign in a translation from being read as a
// format.
void timeline_tooltip(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// A glyph button that draws greyed and posts nothing while disabled.
bool glyph_button(char32_t glyph, const char* id, const char* tip, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button((icon_utf8(glyph) + "##" + id).c_str());
  ImGui::EndDisabled();
  if (enabled) timeline_tooltip(tip);
  // The cursor is left on the same line, so a run of glyph buttons needs no SameLine between the
  // calls.
  ImGui::SameLine();
  return clicked && enabled;
}

// Stays on the current line before and after the stroke, so the next group of controls continues
// the same bar.
void separator() {
  ImGui::SameLine();
  paint_mid_separator();
  ImGui::SameLine();
}

// ============================================================================ transport bar

// Segmented choices: selectable buttons that touch, the selected one drawn pressed; the
// tooltip of each is tips[i], or tips[0] for all when there is only one (localisation keys).
template <class Choice>
void segmented(std::span<const char* const> labels, std::span<const char* const> tips, std::size_t selected,
               Choice&& choose) {
  // Only the horizontal gap is set to zero, which makes the buttons touch; the vertical one keeps
  // the style's value. The change lasts until the pop after the loop, so every button in the loop
  // gets it.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, ImGui::GetStyle().ItemSpacing.y});
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    // `selected` is a copy that a click does not change, so this push and the pop after the button
    // stay paired even on the frame of the click.
    if (i == selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    const bool clicked = ImGui::Button(label_with_id(text_of(labels[i]), labels[i]).c_str());
    if (i == selected) ImGui::PopStyleColor();
    timeline_tooltip(text_of(tips[tips.size() == 1 ? 0 : i]).c_str());
    if (clicked) choose(i);
  }
  ImGui::PopStyleVar();
}

// Shows one of three texts or nothing: while playing, the measured rate, with the dropped count if
// there is one; once stopped, how many frames the last run dropped, if any. Playing without a
// measured rate yet shows nothing.
void playback_readouts(const TimelinePanelView& view) {
  if (view.playing && view.measured_rate) {
    // Rounded to a whole number, so a measured 23.98 reads 24.
    const std::string rate = fmt::format("{:.0f}", *view.measured_rate);
    ImGui::SameLine();
    if (view.dropped > 0) {
      ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_CheckMark), "%s",
                         (icon_utf8(icon::kWarning) + "  " + tr_args("tl_bar.rate_dropped", {{"rate", rate}, {"count", std::to_string(view.dropped)}})).c_str());
      timeline_tooltip(text_of("tl_bar.rate_dropped_tip").c_str());
    } else {
      ImGui::TextUnformatted((icon_utf8(kGaugeGlyph) + "  " + tr_args("tl_bar.rate", {{"rate", rate}})).c_str());
      timeline_tooltip(text_of("tl_bar.rate_tip").c_str());
    }
  } else if (!view.playing && view.dropped > 0) {
    ImGui::SameLine();
    ImGui::TextUnformatted(tr_args("tl_bar.dropped_last", {{"count", std::to_string(view.dropped)}}).c_str());
    timeline_tooltip(text_of("tl_bar.dropped_last_tip").c_str());
  }
}

// Draws the first bar from left to right. Each control takes its state from `view` and answers by
// queueing an action, so the order of the calls here is also the order on the screen.
void transport_bar(const TimelinePanelView& view, std::vector<AppAction>& actions) {
  const std::uint32_t n = view.frame_count;
  const std::uint32_t now = view.current_frame;
  if (glyph_button(kFirstGlyph, "first", text_of("tl_bar.first").c_str(), now != 0)) post<ActionTag::GoToFrame>(actions, std::uint32_t{0});
  if (glyph_button(icon::kCaretLeft, "previous", text_of("tl_bar.previous").c_str(), now != 0)) post<ActionTag::PreviousFrame>(actions);
  // One button for both play and pause, with the glyph and the tip chosen by the current state. It
  // needs two frames, as a single one has nothing to play.
  if (glyph_button(view.playing ? kPauseGlyph : kPlayGlyph, "play", text_of(view.playing ? "tl_bar.pause" : "tl_bar.play").c_str(), n >= 2))
    post<ActionTag::TogglePlayback>(actions);
  if (glyph_button(kStopGlyph, "stop", text_of("tl_bar.stop").c_str(), view.playing)) post<ActionTag::StopPlayback>(actions);
  // Written with now + 1 rather than n - 1, because n - 1 would wrap to the largest number on an
  // empty timeline and leave the button enabled.
  if (glyph_button(icon::kCaretRight, "next", text_of("tl_bar.next").c_str(), now + 1 < n)) post<ActionTag::NextFrame>(actions);
  if (glyph_button(kLastGlyph, "last", text_of("tl_bar.last").c_str(), now + 1 < n))
    post<ActionTag::GoToFrame>(actions, n > 0 ? n - 1 : 0);
  separator();

  // The drag field edits an int, so the rate passes through a local copy. A speed of 0.25 means
  // four points of dragging for one frame per second. AlwaysClamp also holds typed numbers within
  // 1 to 60, and the clamp before the cast keeps a negative from turning into a huge unsigned
  // rate.
  int rate = static_cast<int>(view.frame_rate);
  ImGui::SetNextItemWidth(70);
  if (ImGui::DragInt("##fps", &rate, 0.25f, 1, 60, "%d fps", ImGuiSliderFlags_AlwaysClamp))
    post<ActionTag::SetFrameRate>(actions, static_cast<std::uint32_t>(std::clamp(rate, 1, 60)));
  timeline_tooltip(text_of("tl_bar.fps_tip").c_str());
  separator();

  static constexpr std::array<const char*, 3> kLoopLabels{"tl_bar.loop", "tl_bar.ping_pong", "tl_bar.once"};
  static constexpr std::array<const char*, 1> kLoopTip{"tl_bar.loop_tip"};
  // A mode above 2 shows as the last choice. The button's index is posted as the mode, so the
  // order of kLoopLabels is also the numbering of the modes.
  segmented(kLoopLabels, kLoopTip, std::min<std::uint8_t>(view.loop_mode, 2),
            [&](std::size_t m) { post<ActionTag::SetLoopMode>(actions, static_cast<std::uint8_t>(m)); });
  separator();
  static constexpr std::array<const char*, 2> kPolicyLabels{"tl_bar.real_time", "tl_bar.every_frame"};
  static constexpr std::array<const char*, 2> kPolicyTips{
      "tl_bar.real_time_tip", "tl_bar.every_frame_tip"};
  // Index 0 stands for real time and 1 for every frame, both when the pressed button is chosen and
  // when a click is posted.
  segmented(kPolicyLabels, kPolicyTips, view.every_frame_policy ? 1 : 0,
            [&](std::size_t p) { post<ActionTag::SetPlaybackPolicy>(actions, static_cast<std::uint8_t>(p)); });
  separator();

  // The button is drawn pressed while onion skin is on, and the action carries the state to change
  // to: 0 while it is on, 1 while it is off.
  const bool onion = view.onion.enabled;
  if (onion) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  if (ImGui::Button(icon_label(kOnionGlyph, label_with_id(text_of("tl_bar.onion"), "onion")).c_str())) post<ActionTag::ToggleOnionSkin>(actions, static_cast<std::uint8_t>(onion ? 0 : 1));
  if (onion) ImGui::PopStyleColor();
  timeline_tooltip(text_of("tl_bar.onion_tip").c_str());
  ImGui::SameLine();
  open_popup_on_click(ImGui::Button((icon_utf8(kOnionSettingsGlyph) + "##onion_settings").c_str()), "##onion_popup");
  timeline_tooltip(text_of("tl_bar.onion_settings_tip").c_str());
  // The popup is found by the same id string that the button's click uses, in the same id scope.
  // EndPopup belongs inside the branch, as it may be called only when BeginPopup returned true.
  if (ImGui::BeginPopup("##onion_popup")) {
    onion_skin_popup(view.onion, view.onion_markers, view.frame_count, view.current_frame, view.ghost_shift, actions);
    ImGui::EndPopup();
  }
  // With PaperState::None the switch and its separator are left out; the two other cases differ in
  // the glyph and in whether the button is drawn pressed.
  if (view.paper != PaperState::None) {
    separator();
    const bool shown = view.paper == PaperState::Shown;
    if (shown) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    if (ImGui::Button(icon_label(shown ? kPaperShownGlyph : kPaperHiddenGlyph, label_with_id(text_of("tl_bar.paper"), "paper")).c_str()))
      post<ActionTag::ToggleFramePaper>(actions);
    if (shown) ImGui::PopStyleColor();
    timeline_tooltip(text_of("tl_bar.paper_tip").c_str());
  }
  ImGui::SameLine();
  // Plain text sits higher than framed buttons on a line; this lowers it to the buttons' baseline.
  ImGui::AlignTextToFramePadding();
  // The readout in the semibold face, when it is loaded.
  if (view.semibold) ImGui::PushFont(view.semibold);
  ImGui::TextUnformatted(frame_time_text(n, now, view.frame_rate).c_str());
  if (view.semibold) ImGui::PopFont();
  timeline_tooltip(text_of("tl_bar.time_tip").c_str());
  // The texts that change while playing come last, so that no button moves under the pointer.
  playback_readouts(view);
  // Both policies play the kept frames, so both show how many there are.
  if (n >= 2) {
    const auto [first, last] = view.range;
    // Both ends of the range count, and an end at or before the start makes a length of one: 4 to
    // 9 gives 6, 9 to 4 gives 1. Testing the order before subtracting keeps the unsigned
    // difference from wrapping.
    const std::uint32_t length = (last > first ? last - first : 0) + 1;
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr_args("tl_bar.cached", {{"count", std::to_string(view.cached_frames)},
                                                     {"range", std::to_string(length)}}).c_str());
    timeline_tooltip(text_of("tl_bar.cached_tip").c_str());
  }
}

// ============================================================================ view bar

template <class Keys>
bool has_key_at(const Keys& keys, std::uint32_t frame) {
  // A linear search that fits both the camera's keys and a layer's transform keys, as each entry
  // has its frame in `first`. An empty list gives false.
  return std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return k.first == frame; });
}

// A button drawn pressed while its switch is on.
bool toggle_button(const std::string& text, bool on) {
  if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  const bool clicked = ImGui::Button(text.c_str());
  if (on) ImGui::PopStyleColor();
  return clicked;
}

// A 1-based frame number field over a 0-based frame; returns the new 0-based frame.
std::optional<std::uint32_t> frame_number_field(std::string_view caption_key, const char* id, std::uint32_t frame,
                                                std::uint32_t frame_count, std::string_view tip_key) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text_of(caption_key).c_str());
  ImGui::SameLine();
  // An empty timeline still offers frame number 1, so the field's lower bound does not exceed its
  // upper one.
  const int most = static_cast<int>(std::max<std::uint32_t>(frame_count, 1));
  // Held to kMaxTimelineFrames before it becomes an int, then counted from one: frame 0 reads 1.
  int shown = static_cast<int>(std::min<std::uint32_t>(frame, kMaxTimelineFrames)) + 1;
  ImGui::SetNextItemWidth(56);
  const bool changed = ImGui::DragInt(id, &shown, 0.1f, 1, most, "%d", ImGuiSliderFlags_AlwaysClamp);
  timeline_tooltip(text_of(tip_key).c_str());
  ImGui::SameLine();
  // The tooltip and SameLine come before this return, so the field looks the same and leaves the
  // cursor in the same place whether or not it changed.
  if (!changed) return std::nullopt;
  // Back to counting from zero: a field showing 12 gives frame 11.
  return static_cast<std::uint32_t>(std::max(shown - 1, 0));
}

// Draws the second bar: adding and deleting frames, the playback range, the zoom and the view
// switches. `memory` is only read here, for the column width the percentage is worked out from; a
// new zoom goes out as an action like the rest.
void view_bar(const TimelinePanelView& view, TimelinePanelMemory& memory, std::vector<AppAction>& actions) {
  const std::uint32_t n = view.frame_count;
  if (ImGui::Button(icon_label(kAddFrameGlyph, label_with_id(text_of("tl_view.add_frame"), "new_frame")).c_str()))
    post<ActionTag::NewFrame>(actions);
  timeline_tooltip(tr_args("tl_view.add_frame_tip", {{"chord", view.new_frame_chord}}).c_str());
  ImGui::SameLine();
  // Deleting the only frame would leave no timeline: the button greys out instead.
  ImGui::BeginDisabled(n < 2);
  if (ImGui::Button(icon_label(kDeleteFrameGlyph, label_with_id(text_of("tl_bar.delete_frame"), "delete_frame")).c_str()) && n >= 2)
    post<ActionTag::DeleteFrame>(actions, view.current_frame);
  ImGui::EndDisabled();
  // The tip is left out while the button is greyed. Entry 4 of the chords is the delete command's;
  // the frame menu takes 0 to 3 for duplicate, clone, copy and paste.
  if (n >= 2) timeline_tooltip(tr_args("tl_bar.delete_frame_tip", {{"chord", view.frame_chords[4]}}).c_str());
  separator();

  // Each step of a drag is posted as it happens, not just the value at release, so the shaded ends
  // of the ruler can follow the field.
  if (const auto start = frame_number_field("tl_view.in", "##range_in", view.range.first, n, "tl_view.in_tip"))
    post<ActionTag::SetPlaybackStart>(actions, *start);
  if (const auto end = frame_number_field("tl_view.out", "##range_out", view.range.second, n, "tl_view.out_tip"))
    post<ActionTag::SetPlaybackEnd>(actions, *end);
  separator();

  // The grid's zoom, set through SetTimelineZoom: the percentage shows the zoom as it stands
  // when it is drawn.
  const float zoom = memory.column_width / kBaseColumnWidth;
  // The two buttons undo each other until the limit cuts a step short: 100% goes out to 80% and
  // back to 100%, but 250% goes in to 300%, not 312%, and then out to 240%.
  if (glyph_button(kZoomOutGlyph, "zoom_out", text_of("tl_view.zoom_out_tip").c_str(), true))
    post<ActionTag::SetTimelineZoom>(actions, clamp_timeline_zoom(zoom / kZoomButtonStep));
  // Rounded, because cutting off the fraction could show one percent too few when the float lies
  // just below a whole number.
  const std::string percent = fmt::format("{}%", static_cast<int>(std::lround(zoom * 100.0f)));
  if (ImGui::Button(label_with_id(percent, "zoom_reset").c_str())) post<ActionTag::SetTimelineZoom>(actions, 1.0f);
  timeline_tooltip(text_of("tl_view.zoom_reset_tip").c_str());
  ImGui::SameLine();
  if (glyph_button(kZoomInGlyph, "zoom_in", text_of("tl_view.zoom_in_tip").c_str(), true))
    post<ActionTag::SetTimelineZoom>(actions, clamp_timeline_zoom(zoom * kZoomButtonStep));
  ImGui::SameLine();
  separator();

  // The view switches: the filmstrip, the canvas through the camera, the graph editor row,
  // the audio row.
  if (toggle_button(icon_label(kFilmstripGlyph, label_with_id(text_of("tl_view.filmstrip"), "filmstrip")), view.filmstrip_shown))
    post<ActionTag::ToggleFilmstrip>(actions);
  timeline_tooltip(text_of("tl_view.filmstrip_tip").c_str());
  separator();
  if (toggle_button(icon_label(kCameraViewGlyph, label_with_id(text_of("tl_bar.camera_view"), "camera_view")), view.camera_view))
    post<ActionTag::ToggleCameraView>(actions);
  timeline_tooltip(text_of("tl_bar.camera_view_tip").c_str());
  ImGui::SameLine();
  open_popup_on_click(ImGui::Button((icon_utf8(kCameraKeysGlyph) + "##view_camera_keys").c_str()), "##view_camera_popup");
  timeline_tooltip(text_of("tl_view.camera_keys_tip").c_str());
  if (ImGui::BeginPopup("##view_camera_popup")) {
    // The same three values the frame menu passes for a camera frame without a key, so both places
    // open the same keyframes body.
    const CameraKeysView camera{has_key_at(view.camera_keys, view.current_frame), view.camera, view.camera_track};
    camera_keys_popup(camera, view.frame_count, view.current_frame, actions);
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  if (toggle_button(icon_label(kGraphGlyph, label_with_id(text_of("tl_bar.graph"), "graph")), view.graph_shown))
    post<ActionTag::ToggleGraphEditor>(actions);
  timeline_tooltip(text_of("tl_bar.graph_tip").c_str());
  ImGui::SameLine();
  const bool has_audio = view.audio.has_value();
  // The optional is tested before `muted` is read, since there may be no track. Without one the
  // button shows the plain audio glyph, greyed and not pressed.
  const char32_t audio_glyph = has_audio && view.audio->muted ? kAudioMutedGlyph : kAudioGlyph;
  ImGui::BeginDisabled(!has_audio);
  if (toggle_button(icon_label(audio_glyph, label_with_id(text_of("tl_view.audio"), "audio_row")),
                    has_audio && view.audio_row_shown) && has_audio)
    post<ActionTag::ToggleAudioRow>(actions);
  ImGui::EndDisabled();
  if (has_audio) timeline_tooltip(text_of("tl_view.audio_tip").c_str());
  ImGui::SameLine();
  // Unlike the row switch before it, this button stays enabled without a track: the panel it opens
  // is handed the optional itself, empty or not.
  open_popup_on_click(ImGui::Button((icon_utf8(kAudioTrackGlyph) + "##view_audio_track").c_str()), "##view_audio_popup");
  timeline_tooltip(text_of("tl_view.audio_track_tip").c_str());
  if (ImGui::BeginPopup("##view_audio_popup")) {
    audio_track_panel(view.frame_count, view.audio, actions);
    ImGui::EndPopup();
  }
}

// At the bar's right end, whatever the readouts before it take: Export, and a running
// export's Cancel, with the export's status line just before them.
void export_controls(const TimelinePanelView& view, float right, std::vector<AppAction>& actions) {
  const std::string label = icon_label(kExportGlyph, label_with_id(text_of("tl_bar.export"), "export"));
  // Works out the width a button will take before it is drawn: the text, without anything from ##
  // on, plus the frame padding on both sides. The right-aligned layout below depends on this
  // matching what ImGui::Button uses.
  const auto button_width = [](const std::string& text) {
    return ImGui::CalcTextSize(text.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
  };
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const std::string options = icon_utf8(kOptionsGlyph) + "##timeline_options";
  // The options button and its separator sit before Export.
  const float controls = button_width(options) + spacing * 2 + 1 + button_width(label) +
                         (view.export_running ? spacing + button_width(text_of("tl_bar.cancel")) : 0.0f);
  ImGui::SameLine();
  // Picks up the line where the view bar stopped, so this function must be called straight after
  // it. The position gives the row's height on the screen and the leftmost place the buttons may
  // take on a narrow panel.
  const float start = ImGui::GetCursorScreenPos().x;
  const float row_y = ImGui::GetCursorScreenPos().y;
  // The buttons keep their place at the bar's end whatever the status says: the status line
  // takes the room left before them, elided to one line that ends short of the options button.
  const float controls_x = std::max(start, right - controls);
  // One gap is kept free between the status and the buttons; the result is 0 when the bar's other
  // controls already reach them, and then no status is drawn.
  const float status_room = std::max(0.0f, controls_x - start - spacing);
  std::string status;
  if (!view.export_status.empty() && status_room > 0) {
    // Only the first line is kept. Without a line break find returns npos, and substr then takes
    // the whole text.
    status = view.export_status.substr(0, view.export_status.find('\n'));
    if (ImGui::CalcTextSize(status.c_str()).x > status_room) {
      // Shortens from the end and measures again with the dots each time. The test for an empty
      // text ends the loop where even the dots are too wide, so at the narrowest the status is the
      // dots alone.
      while (!status.empty() && ImGui::CalcTextSize((status + "...").c_str()).x > status_room) {
        // A whole character at a time: its continuation bytes, then its lead byte.
        while (!status.empty() && (static_cast<unsigned char>(status.back()) & 0xC0) == 0x80) status.pop_back();
        // The lead byte, or a one-byte character. For an é stored as C3 A9, the inner loop drops
        // A9 and this line drops C3, so no half character is left to draw.
        if (!status.empty()) status.pop_back();
      }
      status += "...";
    }
  }
  if (!status.empty()) {
    // Placed by its measured width so that it ends one gap before the buttons, whatever its
    // length.
    ImGui::SetCursorScreenPos({controls_x - spacing - ImGui::CalcTextSize(status.c_str()).x, row_y});
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(status.c_str());
    ImGui::SameLine();
  }
  ImGui::SetCursorScreenPos({controls_x, row_y});
  open_popup_on_click(ImGui::Button(options.c_str()), "##timeline_options_menu");
  timeline_tooltip(text_of("tl_bar.options_tip").c_str());
  if (ImGui::BeginPopup("##timeline_options_menu")) {
    thumbnail_size_menu(view.thumb_size, actions);
    ImGui::EndPopup();
  }
  separator();
  if (view.export_running) {
    if (ImGui::Button(label_with_id(text_of("tl_bar.cancel"), "cancel_export").c_str())) post<ActionTag::CancelAnimationExport>(actions);
    timeline_tooltip(text_of("tl_bar.cancel_tip").c_str());
    ImGui::SameLine();
  }
  // Exporting needs at least two frames and no export already running. The same flag greys the
  // button, guards the click and picks the tip.
  const bool can_export = view.frame_count >= 2 && !view.export_running;
  ImGui::BeginDisabled(!can_export);
  if (ImGui::Button(label.c_str()) && can_export) post<ActionTag::OpenAnimationExport>(actions);
  ImGui::EndDisabled();
  // The tip is shown for the greyed button too, as it then says why: a running export is named
  // first, too few frames otherwise.
  timeline_tooltip(text_of(can_export ? "tl_bar.export_tip" : view.export_running ? "tl_bar.export_running_tip"
                                                                       : "tl_bar.export_needs_frames")
              .c_str());
}

// ============================================================================ ruler

void ruler(const TimelinePanelView& view, TimelinePanelMemory& memory, std::vector<AppAction>& actions) {
  // An empty timeline is drawn as one column, which gives the button a width and keeps n - 1 below
  // from wrapping.
  const std::uint32_t n = std::max<std::uint32_t>(view.frame_count, 1);
  const float w = memory.column_width;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float x0 = origin.x, y0 = origin.y;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // One button covers the whole ruler, and the gesture code further down keeps asking about the
  // last item. No other widget may be submitted between this call and IsItemDeactivated; painting
  // through the draw list does not count as one.
  ImGui::InvisibleButton("##ruler", {n * w, kRulerHeight});
  ImGui::SetItemAllowOverlap();  // the range handles drawn over it take the pointer first
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  const ImGuiIO& io = ImGui::GetIO();
  // Held within the timeline, so a pointer dragged past either end keeps giving the first or the
  // last frame.
  const std::uint32_t under = frame_at_x(io.MousePos.x, x0, w, n);
  if (hovered) {
    ImGui::SetTooltip("%s", text_of("tl_bar.ruler_tip").c_str());
    // The cursor tells what a drag will do: move the column, select, or scrub (the toolkit
    // has no grab or crosshair shapes; these are the nearest).
    ImGui::SetMouseCursor(io.KeyAlt ? ImGuiMouseCursor_Hand : io.KeyShift ? ImGuiMouseCursor_ResizeAll : ImGuiMouseCursor_ResizeEW);
  }

  const auto [start, end] = view.range;
  const std::uint32_t last = n - 1;
  // Fits the range into the drawn columns and keeps its end from coming before its start. With ten
  // columns, 2 to 50 is drawn as 2 to 9, and 12 to 3 as 9 to 9.
  const std::uint32_t s = std::min(last, start), e = std::min(std::max(end, s), last);
  if (s > 0) draw->AddRectFilled({x0, y0}, {x0 + s * w, y0 + kRulerHeight}, IM_COL32(0, 0, 0, 96));
  if (e + 1 < view.frame_count) draw->AddRectFilled({x0 + (e + 1) * w, y0}, {x0 + n * w, y0 + kRulerHeight}, IM_COL32(0, 0, 0, 96));
  if (view.selection)
    draw->AddRectFilled({x0 + view.selection->first * w, y0},
                        {x0 + std::min<std::uint32_t>(n, view.selection->second + 1) * w, y0 + kRulerHeight}, accent(64));
  // The frames playback has ready: a line along the ruler's foot, under
  // the colour tags.
  for (const std::uint32_t f : view.ready_frames)
    if (f < n) draw->AddRectFilled({x0 + f * w, y0 + kRulerHeight - 2}, {x0 + (f + 1) * w, y0 + kRulerHeight}, accent(160));
  // The test for 1 to 6 also keeps the colour table's index in bounds, as the table starts at
  // colour 1. A tag on a frame past the end is passed over.
  for (const auto& [frame, colour] : view.tags)
    if (frame < n && colour >= 1 && colour <= 6)
      draw->AddRectFilled({x0 + frame * w + 1, y0 + kRulerHeight - 3}, {x0 + (frame + 1) * w - 1, y0 + kRulerHeight},
                          kTagColours[colour - 1]);
  const std::uint32_t step = ruler_label_step(w);
  const float hw = ruler_pill_half_width(w);
  for (std::uint32_t i = 0; i < n; ++i) {
    const float cx = x0 + (i + 0.5f) * w;
    const bool current = i == view.current_frame;
    // Labels every step-th frame counting from the first, plus the current one wherever it falls:
    // with a step of 2 the ruler reads 1, 3, 5, and a current frame 4 gets its pill between them.
    if (!current && i % step != 0) continue;
    const std::string label = std::to_string(i + 1);
    const ImVec2 size = ImGui::CalcTextSize(label.c_str());
    if (current) draw->AddRectFilled({cx - hw, y0 + 3}, {cx + hw, y0 + 17}, accent(255), 7.0f);
    draw->AddText({cx - size.x / 2, y0 + 10 - size.y / 2},
                  current ? IM_COL32(4, 18, 26, 255) : ImGui::GetColorU32(ImGuiCol_TextDisabled), label.c_str());
  }
  for (const std::uint32_t f : view.onion_marker_frames)
    if (f < n) draw->AddCircleFilled({x0 + (f + 0.5f) * w, y0 + 3}, 2.5f, accent(220));
  // The playback / export range's ends.
  const float xs = x0 + s * w, xe = x0 + (e + 1) * w;
  // The range includes its last frame, so the end line stands on the right edge of that column,
  // which is why `xe` is worked out from e + 1.
  draw->AddLine({xs, y0}, {xs, y0 + kRulerHeight}, accent(255), 2.0f);
  draw->AddLine({xe, y0}, {xe, y0 + kRulerHeight}, accent(255), 2.0f);

  // Gestures: Shift selects, Alt moves a column (on release), a plain drag scrubs.
  if (ImGui::IsItemActivated()) {
    // Kept for the whole press: it is the fixed end of a Shift drag and the column an Alt drag
    // moves.
    memory.pressed_on = under;
    if (io.KeyShift) {
      // A Shift press selects from the current frame to the pressed one. The pair keeps the
      // gesture's order, so the second number may be the smaller: current 8 and a press on 3 sends
      // 8, 3.
      post<ActionTag::SelectFrameRange>(actions, payload::U64x2{view.current_frame, under});
    } else if (!io.KeyAlt) {
      if (under != view.current_frame) post<ActionTag::GoToFrame>(actions, under);
      // A plain press also sends SelectFrameRange with no frames in it, even when it lands on the
      // current frame.
      actions.push_back(AppAction{ActionTag::SelectFrameRange, std::monostate{}});
    }
  } else if (active) {
    // A Shift-click's range stands until the pointer is dragged: the held button alone is
    // no drag from the clicked cell to itself.
    if (io.KeyShift) {
      // Once the pointer really moves, the range starts at the pressed frame and no longer at the
      // current one, as it does for a click.
      if (ImGui::IsMouseDragging(ImGuiMouseButton_Left))
        post<ActionTag::SelectFrameRange>(actions, payload::U64x2{memory.pressed_on, under});
    } else if (io.KeyAlt) {
      // Coming back to the pressed column empties the target, so releasing there moves nothing.
      memory.move_target = under != memory.pressed_on ? std::optional<std::uint32_t>(under) : std::nullopt;
    } else if (under != view.current_frame) {
      // Posted only when the pointer reaches another column, so holding the button still does not
      // repeat the action on every drawn frame.
      post<ActionTag::GoToFrame>(actions, under);
    }
  }
  // The column moves once, on release, to the target remembered during the drag. The target is
  // cleared whether or not anything was posted, so the next press starts without one and the
  // outline below disappears.
  if (ImGui::IsItemDeactivated()) {
    if (memory.move_target && *memory.move_target != memory.pressed_on)
      post<ActionTag::MoveFrame>(actions, payload::U64x2{memory.pressed_on, *memory.move_target});
    memory.move_target.reset();
  }
  if (memory.move_target) {
    const float tx = x0 + *memory.move_target * w;
    draw->AddRect({tx + 1, y0 + 1}, {tx + w - 1, y0 + kRulerHeight - 1}, accent(255), 3.0f, 0, 2.0f);
  }

  // The playback / export range's flags and their drag handles.
  draw->AddRectFilled({xs, y0}, {xs + 8, y0 + 7}, accent(255), 1.0f);
  draw->AddRectFilled({xe - 8, y0}, {xe, y0 + 7}, accent(255), 1.0f);
  // The two handles are laid over the ruler by moving the cursor. It is saved here and put back
  // after them, or the next row would start from a handle instead of below the ruler.
  const ImVec2 after_ruler = ImGui::GetCursorScreenPos();
  // Each handle is 16 points wide and centred on its line, so it can be caught from either side
  // although the line is only 2 points wide.
  ImGui::SetCursorScreenPos({xs - 8, y0});
  ImGui::InvisibleButton("##range_start", {16, kRulerHeight});
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of("tl_bar.range_start_tip").c_str());
  if (ImGui::IsItemActive()) post<ActionTag::SetPlaybackStart>(actions, under);
  ImGui::SetCursorScreenPos({xe - 8, y0});
  ImGui::InvisibleButton("##range_end", {16, kRulerHeight});
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of("tl_bar.range_end_tip").c_str());
  // Sends the frame under the pointer on every drawn frame while the handle is held. As the range
  // includes its end, the flag then stands at the right edge of that frame's column.
  if (ImGui::IsItemActive()) post<ActionTag::SetPlaybackEnd>(actions, under);
  ImGui::SetCursorScreenPos(after_ruler);
}

// ============================================================================ key rows

// A key dragged along its row (a layer id, or none for the camera): pressed on a key's
// column and released over another column, it moves there; the column it would land on is
// outlined meanwhile. `keyed` tells whether a key sits at a frame.
template <class Keyed, class Move>
void drag_key_along_row(std::optional<std::uint64_t> row, std::uint32_t under, ImVec2 origin, float height,
                        TimelinePanelMemory& memory, Keyed&& keyed, Move&& move) {
  // One drag slot in `memory` serves every key row, so the row stored with it tells whose drag it
  // is, and other rows leave it alone. `ours` is read before a new press is stored, so a drag
  // begins to follow the pointer on the next drawn frame.
  const bool ours = memory.key_drag && memory.key_drag->first == row;
  // These tests ask about the last item, so the caller must have submitted the row's button just
  // before. The mouse button is checked as well, because the rows also become active on a right
  // press, which belongs to the menu.
  if (ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left) && keyed(under)) {
    memory.key_drag = std::pair{row, under};
    memory.key_target.reset();
  } else if (ours && ImGui::IsItemActive()) {
    // Over the key's own column there is no target, so a click, or a drag that comes back, ends
    // without a move.
    memory.key_target = under != memory.key_drag->second ? std::optional<std::uint32_t>(under) : std::nullopt;
  }
  // On release `move` is called at most once, with the pressed frame and the target. Both are then
  // cleared, so the outline below is no longer drawn and the slot is free for any row.
  if (ours && ImGui::IsItemDeactivated()) {
    if (memory.key_target) move(memory.key_drag->second, *memory.key_target);
    memory.key_drag.reset();
    memory.key_target.reset();
  }
  if (ours && memory.key_target) {
    const float w = memory.column_width, tx = origin.x + *memory.key_target * w;
    ImGui::GetWindowDrawList()->AddRect({tx + 1, origin.y + 1}, {tx + w - 1, origin.y + height - 1}, accent(255), 3.0f, 0, 2.0f);
  }
}

// The camera's keys: diamonds joined by a line from the first to the last, the current
// column tinted. A click goes to the frame, a key dragged moves, a secondary click opens the
// key's menu (or the camera's keyframes on a frame without one).
void camera_row(const TimelinePanelView& view, TimelinePanelMemory& memory, std::vector<AppAction>& actions) {
  const float row_height = timeline_camera_row_height(view.thumb_size);
  const std::uint32_t n = std::max<std::uint32_t>(view.frame_count, 1);
  const float w = memory.column_width;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float x0 = origin.x, y0 = origin.y, yd = y0 + row_height * 0.5f;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The row answers to both mouse buttons: the left one for going to a frame and dragging a key,
  // the right one for the menu.
  ImGui::InvisibleButton("##camera_row", {n * w, row_height}, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const std::uint32_t under = frame_at_x(ImGui::GetIO().MousePos.x, x0, w, n);
  draw->AddRectFilled({x0 + 1, y0 + 1}, {x0 + n * w - 1, y0 + row_height - 1}, ImGui::GetColorU32(ImGuiCol_FrameBg, 0.5f), 3.0f);
  if (view.current_frame < n)
    draw->AddRectFilled({x0 + view.current_frame * w, y0}, {x0 + (view.current_frame + 1) * w, y0 + row_height}, accent(22));
  std::optional<std::uint32_t> first, last;
  // Keys past the timeline's end are left out. The list must be in ascending order, because
  // `first` is the first key met and `last` the last one, and the line joins these two.
  for (const auto& [f, interpolation] : view.camera_keys) {
    if (f >= n) continue;
    if (!first) first = f;
    last = f;
  }
  if (first && *last != *first)
    draw->AddLine({x0 + (*first + 0.5f) * w, yd}, {x0 + (*last + 0.5f) * w, yd}, accent(130), 1.0f);
  for (const auto& [f, interpolation] : view.camera_keys) {
    if (f >= n) continue;
    const float x = x0 + (f + 0.5f) * w;
    const bool current = f == view.current_frame;
    // The fill is stronger at the current frame and the outline twice as thick, so the key there
    // stands out in the tinted column.
    draw->AddQuadFilled({x, yd - 5}, {x + 5, yd}, {x, yd + 5}, {x - 5, yd}, accent(current ? 255 : 150));
    draw->AddQuad({x, yd - 5}, {x + 5, yd}, {x, yd + 5}, {x - 5, yd}, accent(255), current ? 2.0f : 1.0f);
  }
  if (ImGui::IsItemHovered())
    ImGui::SetMouseCursor(has_key_at(view.camera_keys, under) ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_Hand);
  // This happens on the press, not the release. The same press on a key also starts the drag
  // below, so picking a key up shows its frame as well.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && under != view.current_frame) post<ActionTag::GoToFrame>(actions, under);
  // An empty row stands for the camera in the shared drag slot, which keeps its drags apart from
  // those of layers, stored under their ids.
  drag_key_along_row(
      std::nullopt, under, origin, row_height, memory, [&](std::uint32_t f) { return has_key_at(view.camera_keys, f); },
      [&](std::uint32_t from, std::uint32_t to) {
        post<ActionTag::MoveCameraKey>(actions, payload::U64x2{from, to});
      });
  // Only the subject of the menu is recorded here; frame_menu draws it at the end of the grid. The
  // popup stays open over many drawn frames while the pointer moves on, so the frame must be
  // remembered from the click.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
    memory.menu_frame = under;
    memory.menu_camera = true;
    // Cleared before the search, so a key left over from an earlier menu cannot be taken for one
    // under the pointer. Without a key the menu shows the camera's keyframes instead.
    memory.menu_key.reset();
    for (const auto& [f, interpolation] : view.camera_keys)
      if (f == under) memory.menu_key = interpolation;
    // Opened with no id pushed, because frame_menu looks for the popup at the child window's own
    // id level.
    ImGui::OpenPopup("##frame_menu");
  }
}

// The camera row's header: its name and the button that opens the camera's keyframes.
void camera_name_row(const TimelinePanelView& view, std::vector<AppAction>& actions) {
  // The same height function that camera_row uses, so the header stays level with the keys.
  const float row_height = timeline_camera_row_height(view.thumb_size);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Claims the row's room first; the background, the name and the buttons are then put over it by
  // moving the cursor, which is set back to `after` at the end.
  ImGui::Dummy({list_width, row_height});
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(p, {p.x + list_width, p.y + row_height}, accent(14), 3.0f);
  draw->AddText({p.x + 4, p.y + (row_height - ImGui::GetTextLineHeight()) / 2}, ImGui::GetColorU32(ImGuiCol_Text),
                icon_label(kCameraViewGlyph, std::string(tr("tl_camera.row"))).c_str());
  // Delete and Add a camera key at the current frame.
  const float buttons = ImGui::GetFrameHeight() * 2 + 8;
  ImGui::SetCursorScreenPos({p.x + list_width - buttons, p.y + (row_height - ImGui::GetFrameHeight()) / 2 + 2});
  // Decides three things at once: whether the delete button is greyed, whether its click counts
  // and whether its tip is shown.
  const bool key_here = has_key_at(view.camera_keys, view.current_frame);
  ImGui::BeginDisabled(!key_here);
  if (ImGui::SmallButton((icon_utf8(icon::kTrash) + "##camera_row_delete").c_str()) && key_here)
    post<ActionTag::DeleteCameraKey>(actions, view.current_frame);
  ImGui::EndDisabled();
  if (key_here) timeline_tooltip(std::string(tr("tl_camera.delete_key_tip")).c_str());
  ImGui::SameLine(0, 4);
  // A camera key can be added here only when the timeline has more than one frame.
  const bool can_add = view.frame_count > 1;
  ImGui::BeginDisabled(!can_add);
  if (ImGui::SmallButton((icon_utf8(kCameraAddGlyph) + "##camera_row_add").c_str()) && can_add)
    post<ActionTag::AddCameraKey>(actions);
  ImGui::EndDisabled();
  if (can_add) timeline_tooltip(std::string(tr("tl_camera.add_key_tip")).c_str());
  ImGui::SetCursorScreenPos(after);
  ImGui::Dummy({0, 0});
}

// ============================================================================ layer rows

// The transparency checkerboard behind a thumbnail: 4-point squares from the top left,
// the last ones cut at the edges.
void paint_checkerboard(ImDrawList* draw, ImVec2 a, ImVec2 b) {
  draw->AddRectFilled(a, b, IM_COL32(120, 120, 120, 255));
  // Rounded up so that the right and bottom edges are covered: a width of 10 gives three columns,
  // the last one cut to 2 points. The lighter grey already fills the area, so only every other
  // square is drawn on top.
  const int columns = static_cast<int>(std::ceil((b.x - a.x) / 4.0f)), rows = static_cast<int>(std::ceil((b.y - a.y) / 4.0f));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      if ((r + c) % 2 == 0)
        draw->AddRectFilled({a.x + c * 4.0f, a.y + r * 4.0f}, {std::min(a.x + c * 4.0f + 4, b.x), std::min(a.y + r * 4.0f + 4, b.y)},
                            IM_COL32(78, 78, 78, 255));
}

// A thumbnail fitted and centred in the box over the checkerboard; nothing for a picture
// that cannot be fitted.
void paint_thumbnail(ImDrawList* draw, const TimelineThumbView& thumb, ImVec2 a, ImVec2 b) {
  const auto scale = thumbnail_fit_scale(b.x - a.x, b.y - a.y, thumb.width, thumb.height);
  if (!scale) return;
  const float w = thumb.width * *scale, h = thumb.height * *scale;
  // The room left over is split evenly. A 1920 x 1080 picture in a 40 x 28 box is scaled by 0.0208
  // to 40 x 22.5 and moved down 2.75 points.
  const ImVec2 p{a.x + (b.x - a.x - w) / 2, a.y + (b.y - a.y - h) / 2}, q{p.x + w, p.y + h};
  paint_checkerboard(draw, p, q);
  draw->AddImage(reinterpret_cast<ImTextureID>(thumb.texture), p, q);
}

// The columns of a row that lie in the grid's visible part: only those are painted.
std::pair<std::uint32_t, std::uint32_t> visible_columns(float x0, float w, std::uint32_t n) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The clip rectangle belongs to the window being drawn, so this must be called while the grid's
  // child window is current. Its edges are turned into frames just as the pointer is.
  const std::uint32_t first = frame_at_x(draw->GetClipRectMin().x, x0, w, n);
  const std::uint32_t last = frame_at_x(draw->GetClipRectMax().x, x0, w, n);
  // The second number is one past the last column, ready for a loop. Both edges are held within
  // the timeline, so at least one column comes back and none at or past `n`.
  return {first, last + 1};
}

// The faint and the strong background of the grid's cells.
ImU32 faint_cell() { return ImGui::GetColorU32(ImGuiCol_FrameBg, 0.55f); }
ImU32 strong_cell() { return ImGui::GetColorU32(ImGuiCol_FrameBgHovered); }

// Steps shared by every cell: the background, the current frame, the selection and the tag.
void paint_cell_ground(const TimelinePanelView& view, std::uint32_t frame, ImVec2 a, ImVec2 b, float row_top) {
  // The washes are painted one over another, so a current frame inside the selection gets both.
  // Contents and outlines must be drawn after this call, or the washes would cover them.
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(a, b, faint_cell(), 3.0f);
  if (frame == view.current_frame) draw->AddRectFilled(a, b, accent(22), 3.0f);
  if (view.selection && view.selection->first <= frame && frame <= view.selection->second)
    draw->AddRectFilled(a, b, accent(30), 3.0f);
  // The list is searched for this cell's frame. The colour is tested for at least 1 before 1 is
  // taken away, and one above 6 is drawn as the sixth.
  for (const auto& [f, colour] : view.tags)
    if (f == frame && colour >= 1)
      draw->AddRectFilled({a.x, row_top + 2}, {b.x, row_top + 5}, kTagColours[std::min<std::uint8_t>(colour, 6) - 1]);
}

// The filmstrip: a composited thumbnail of each whole frame; a click goes to the frame.
void filmstrip_row(const TimelinePanelView& view, const TimelinePanelMemory& memory, std::vector<AppAction>& actions) {
  const std::uint32_t n = std::max<std::uint32_t>(view.frame_count, 1);
  const float w = memory.column_width, h = timeline_filmstrip_height(view.thumb_size);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float x0 = origin.x, y0 = origin.y;
  ImGui::InvisibleButton("##filmstrip", {n * w, h});
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The button above spans the whole timeline so that the scroll width is right, while painting is
  // limited to the columns in view; a long timeline then costs no more to paint than a short one.
  const auto [first, end] = visible_columns(x0, w, n);
  for (std::uint32_t i = first; i < end; ++i) {
    const float x = x0 + i * w;
    const ImVec2 a{x + 2, y0 + 2}, b{x + w - 2, y0 + h - 2};
    draw->AddRectFilled(a, b, strong_cell(), 3.0f);
    if (i == view.current_frame) draw->AddRectFilled(a, b, accent(22), 3.0f);
    // A frame with no thumbnail keeps its plain cell until one turns up in the map.
    if (const auto it = view.frame_thumbs.find(i); it != view.frame_thumbs.end())
      paint_thumbnail(draw, it->second, {x + 4, y0 + 4}, {x + w - 4, y0 + h - 4});
    // Drawn after the thumbnail so that the picture does not cover the outline.
    if (i == view.current_frame) draw->AddRect(a, b, accent(255), 3.0f, 0, 2.0f);
  }
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const std::uint32_t under = frame_at_x(ImGui::GetIO().MousePos.x, x0, w, n);
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && under != view.current_frame) post<ActionTag::GoToFrame>(actions, under);
}

// An adjustment layer's row: it applies to every frame and has no drawings or keys.
void static_row(const TimelinePanelView& view, const TimelineRowView& row, const TimelinePanelMemory& memory,
                std::vector<AppAction>& actions) {
  const std::uint32_t n = std::max<std::uint32_t>(view.frame_count, 1);
  const float w = memory.column_width, h = timeline_layer_row_height(view.thumb_size);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float x0 = origin.x, y0 = origin.y;
  // Every such row uses the same button name, so the layer's id tells them apart. The id can be
  // popped straight away, as the later questions about the last item do not depend on it.
  ImGui::PushID(static_cast<int>(row.layer_id));
  ImGui::InvisibleButton("##static_row", {n * w, h});
  ImGui::PopID();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const auto [first, end] = visible_columns(x0, w, n);
  for (std::uint32_t i = first; i < end; ++i) {
    const float x = x0 + i * w;
    const ImVec2 a{x + 2, y0 + 2}, b{x + w - 2, y0 + h - 2};
    paint_cell_ground(view, i, a, b, y0);
    if (i == view.current_frame && row.active) draw->AddRect(a, b, accent(255), 3.0f, 0, 2.0f);
  }
  // The bar is inset 5 points at either end and left out when the row is too narrow to hold it.
  if (x0 + n * w - 5 > x0 + 5) {
    ImVec4 bar = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    bar.x *= 0.35f, bar.y *= 0.35f, bar.z *= 0.35f;
    draw->AddRectFilled({x0 + 5, y0 + h / 2 - 2}, {x0 + n * w - 5, y0 + h / 2 + 2}, ImGui::GetColorU32(bar), 2.0f);
  }
  timeline_tooltip(text_of("tl_row.static_tip").c_str());
  // A press picks the layer and the frame in a single action, unlike the filmstrip, which only
  // changes the frame.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left))
    post<ActionTag::SelectFrameCel>(actions, payload::U64U32{row.layer_index, frame_at_x(ImGui::GetIO().MousePos.x, x0, w, n)});
}

// How long each drawing of a row is held: for a drawing's first frame, the frames up to the
// next drawing or the end; 0 elsewhere.
std::vector<std::uint32_t> hold_lengths(const TimelineRowView& row, std::uint32_t n) {
  // One entry per drawn column, so layer_row can look up any frame below `n` without a bounds
  // check.
  std::vector<std::uint32_t> holds(n, 0);
  std::optional<std::uint32_t> start;
  // Runs one step past the last frame, where neither `key` nor `empty` can be true, to close a
  // drawing held to the end. Frames beyond the stored cells count as empty. Key, Held, Held, Key,
  // Empty gives 3, 0, 0, 1, 0.
  for (std::uint32_t i = 0; i <= n; ++i) {
    const bool key = i < n && i < row.cells.size() && row.cells[i] == TimelineCell::Key;
    const bool empty = i < n && (i >= row.cells.size() || row.cells[i] == TimelineCell::Empty);
    // The drawing before is closed before a new one is started below. The other way round, a key
    // would overwrite `start` and the earlier length would be lost.
    if ((key || empty || i == n) && start) {
      holds[*start] = i - *start;
      start.reset();
    }
    if (key) start = i;
  }
  return holds;
}

// Paints one animated layer's cells and then reads its gestures. They all share one button, so
// their rank is set by the order of the code: the handle at a drawing's end first, then a key in
// the bottom strip, then the drawing itself. Each drag lives in `memory` under the layer's id,
// which carries it from one drawn frame to the next and keeps other rows out of it.
void layer_row(const TimelinePanelView& view, const TimelineRowView& row, TimelinePanelMemory& memory,
               std::vector<AppAction>& actions) {
  const std::uint32_t n = std::max<std::uint32_t>(view.frame_count, 1);
  const float w = memory.column_width, h = timeline_layer_row_height(view.thumb_size);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float x0 = origin.x, y0 = origin.y, bottom = y0 + h;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImGui::PushID(static_cast<int>(row.layer_id));
  ImGui::InvisibleButton("##row", {n * w, h}, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  const ImGuiIO& io = ImGui::GetIO();
  const std::uint32_t under = frame_at_x(io.MousePos.x, x0, w, n);
  // The strip is the bottom 14 points of the row. The key diamonds are centred 7 points above the
  // bottom edge, in the middle of it.
  const bool in_key_strip = io.MousePos.y >= bottom - 14;
  // A row may hold fewer cells than the timeline has frames; the rest read as empty.
  const auto cell_at = [&](std::uint32_t i) { return i < row.cells.size() ? row.cells[i] : TimelineCell::Empty; };
  // Gives the key's interpolation, or nothing for a frame without a key, so one search answers
  // both whether there is a key and how to draw it.
  const auto key_of = [&](std::uint32_t f) -> std::optional<std::uint8_t> {
    for (const auto& [k, interpolation] : row.transform_keys)
      if (k == f) return interpolation;
    return std::nullopt;
  };
  const std::vector<std::uint32_t> holds = hold_lengths(row, n);

  const ImU32 placeholder = ImGui::GetColorU32(ImGuiCol_TextDisabled, 0.7f);
  ImVec4 half_text = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  half_text.x *= 0.5f, half_text.y *= 0.5f, half_text.z *= 0.5f;
  ImFont* font = ImGui::GetFont();
  const auto [first, end] = visible_columns(x0, w, n);
  for (std::uint32_t i = first; i < end; ++i) {
    const float x = x0 + i * w;
    const ImVec2 a{x + 2, y0 + 2}, b{x + w - 2, bottom - 2};
    const ImVec2 ia{a.x + 3, a.y + 3}, ib{b.x - 3, b.y - 3};
    const bool current = i == view.current_frame;
    paint_cell_ground(view, i, a, b, y0);
    const TimelineCell cell = cell_at(i);
    // An id of 0 stands for no cel and is also used where the list of ids is shorter than the row.
    // Such a key is drawn as an empty outline, as is one whose thumbnail is not in the map.
    const std::uint64_t cel = i < row.cel_ids.size() ? row.cel_ids[i] : 0;
    if (cell == TimelineCell::Key) {
      if (const auto it = view.cel_thumbs.find(cel); cel != 0 && it != view.cel_thumbs.end()) {
        paint_thumbnail(draw, it->second, ia, ib);
      } else {
        draw->AddRect(ia, ib, current && row.active ? accent(255) : placeholder, 2.0f);
      }
      // The count appears only on drawings held longer than one frame, and only where the column
      // has room: 24-point columns show it, the 9.6-point ones of the smallest zoom do not.
      if (w > 18 && holds[i] > 1) {
        const std::string count = std::to_string(holds[i]);
        const ImVec2 size = font->CalcTextSizeA(10.0f, FLT_MAX, 0.0f, count.c_str());
        const ImVec2 badge_max{x + w - 4, y0 + 4 + size.y + 2};
        // Worked out from the right edge, so a longer number widens the badge to the left and it
        // stays in the cell's corner.
        const ImVec2 badge_min{badge_max.x - (size.x + 7), y0 + 4};
        draw->AddRectFilled(badge_min, badge_max, IM_COL32(0, 0, 0, 170), 3.0f);
        draw->AddText(font, 10.0f, {badge_min.x + 3.5f, badge_min.y + 1}, IM_COL32(255, 255, 255, 220), count.c_str());
      }
    } else if (cell == TimelineCell::Held) {
      const float cy = (ia.y + ib.y) / 2;
      draw->AddRectFilled({ia.x, cy - 2}, {ib.x, cy + 2}, ImGui::GetColorU32(half_text), 2.0f);
    }
    if (current && row.active) draw->AddRect(a, b, accent(255), 3.0f, 0, 2.0f);
    if (const auto interpolation = key_of(i)) {
      const float cx = x + w * 0.5f, cy = bottom - 7;
      const ImVec2 t{cx, cy - 4}, r{cx + 4, cy}, d{cx, cy + 4}, l{cx - 4, cy};
      // Interpolation 0 is drawn as a hollow diamond, any other value as a filled one.
      if (*interpolation == 0) {
        draw->AddQuad(t, r, d, l, accent(255), current ? 2.0f : 1.0f);
      } else {
        draw->AddQuadFilled(t, r, d, l, accent(current ? 255 : 150));
        draw->AddQuad(t, r, d, l, accent(255), current ? 2.0f : 1.0f);
      }
    }
  }

  // The handle at the end of each drawing that another follows: dragged, it holds the drawing
  // longer or shorter, up to one frame before the drawing after the next.
  struct Handle {
    std::uint32_t start, hold, limit;
  };
  std::optional<Handle> handle_under;
  std::optional<Handle> dragged;
  for (std::uint32_t s = 0; s < n; ++s) {
    // Passes over frames that do not begin a drawing, and a drawing that lasts to the end of the
    // timeline, which has no boundary to drag.
    if (holds[s] == 0 || s + holds[s] >= n) continue;
    const std::uint32_t b = s + holds[s];
    std::uint32_t next = n;
    for (std::uint32_t f = b + 1; f < n; ++f)
      if (cell_at(f) == TimelineCell::Key) {
        next = f;
        break;
      }
    // The limit leaves the drawing that gets pushed back at least one frame. With drawings at 0, 4
    // and 9 in 12 frames, the first one's handle stands at 4 with a limit of 8, and the second
    // one's at 9 with a limit of 11.
    const Handle handle{s, holds[s], next - 1};
    const float bx = x0 + b * w;
    // The pointer must be within 5 points of the boundary. Where two boundaries are that close,
    // the later one wins, because the loop overwrites the earlier.
    if (ImGui::IsItemHovered() && std::abs(io.MousePos.x - bx) <= 5.0f && io.MousePos.y >= y0 + 2 && io.MousePos.y <= bottom - 2)
      handle_under = handle;
    // The drag is found again on every drawn frame by layer id and first frame, as the handles
    // themselves are worked out anew each time.
    if (memory.hold_drag && *memory.hold_drag == std::pair{row.layer_id, s}) dragged = handle;
    if ((handle_under && handle_under->start == s) || dragged)
      draw->AddRectFilled({bx - 1, y0 + 3}, {bx + 1, bottom - 3}, accent(255), 1.0f);
  }
  const bool keyed_under = key_of(under).has_value();
  if (ImGui::IsItemHovered()) {
    if (handle_under || dragged) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
      if (!dragged) timeline_tooltip(text_of("tl_frame.hold_tip").c_str());
    } else if (in_key_strip && keyed_under) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
  }
  // The left button is checked because a right press makes the row active too.
  const bool pressed = ImGui::IsItemActivated() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  if (pressed && handle_under) {
    memory.hold_drag = std::pair{row.layer_id, handle_under->start};
    // Starts at the present end, so pressing the handle and letting go without moving changes
    // nothing. `dragged` was settled before this, so the line below first appears on the next
    // drawn frame.
    memory.hold_end = handle_under->start + handle_under->hold;
  }
  if (dragged && memory.hold_drag) {
    // Only the remembered end moves during the drag; the cells keep showing the old timing until
    // the action has been handled.
    if (ImGui::IsItemActive()) memory.hold_end = hold_end_at_x(io.MousePos.x, x0, w, dragged->start, dragged->limit);
    const float ex = x0 + memory.hold_end * w;
    draw->AddLine({ex, y0 + 1}, {ex, bottom - 1}, accent(255), 2.0f);
    if (ImGui::IsItemDeactivated()) {
      // Taking away the smaller of the two numbers keeps the unsigned difference from wrapping,
      // and a drawing keeps at least one frame. Start 4 and end 8 give a length of 4; nothing is
      // posted when that is the length it already had.
      const std::uint32_t length = std::max<std::uint32_t>(memory.hold_end - std::min(memory.hold_end, dragged->start), 1);
      if (length != dragged->hold)
        actions.push_back(make_action<ActionTag::SetHoldLength>(
            RecordPayload::of(HoldLengthRequest{row.layer_index, dragged->start, length})));
      memory.hold_drag.reset();
    }
  }
  // Read after the block above, so it is true from the very press that takes a handle and false
  // again on the release. A press on a handle therefore does not also select the cel or pick up a
  // key.
  const bool holding = memory.hold_drag && memory.hold_drag->first == row.layer_id;
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && !holding)
    post<ActionTag::SelectFrameCel>(actions, payload::U64U32{row.layer_index, under});
  // A key is taken from the strip along the row's bottom; a drawing from anywhere else.
  if (!holding)
    drag_key_along_row(
        row.layer_id, under, origin, h, memory, [&](std::uint32_t f) { return in_key_strip && key_of(f).has_value(); },
        [&](std::uint32_t from, std::uint32_t to) {
          // The strip matters only when the key is taken: after that the pointer may leave it, and
          // just its column counts. The request names the layer by its index, although the drag is
          // stored under its id.
          actions.push_back(make_action<ActionTag::MoveLayerKey>(RecordPayload::of(LayerKeyMoveRequest{row.layer_index, from, to})));
        });
  // Read after the call above, so a press that has just taken a key does not also pick up the
  // drawing in the same column.
  const bool key_dragging = memory.key_drag && memory.key_drag->first == row.layer_id;
  // Only the first cell of a drawing can be dragged this way. A press on a held or an empty cell
  // selects it and goes no further.
  if (pressed && !holding && !key_dragging && cell_at(under) == TimelineCell::Key) memory.exposure_drag = std::pair{row.layer_id, under};
  if (memory.exposure_drag && memory.exposure_drag->first == row.layer_id) {
    const std::uint32_t from = memory.exposure_drag->second;
    // The target is outlined only over another column; the drawing itself stays where it is until
    // the release.
    if (under != from) {
      const float tx = x0 + under * w;
      draw->AddRect({tx + 2, y0 + 2}, {tx + w - 2, bottom - 2}, accent(255), 3.0f, 0, 2.0f);
    }
    if (ImGui::IsItemDeactivated()) {
      // Releasing over the starting column posts nothing, so an ordinary click on a drawing is no
      // move.
      if (under != from)
        actions.push_back(make_action<ActionTag::MoveExposureKey>(RecordPayload::of(ExposureMoveRequest{row.layer_index, from, under})));
      memory.exposure_drag.reset();
    }
  }
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
    memory.menu_camera = false;
    memory.menu_frame = under;
    // Both the id and the index are kept, because the menu's commands differ in which they take:
    // cloning sends the id, while the timing and key menus use the index.
    memory.menu_layer_id = row.layer_id;
    memory.menu_layer_index = row.layer_index;
    memory.menu_layer_name = row.name;
    // Emptied first, since the condition below may not fill it; a key from an earlier menu would
    // otherwise open the wrong body.
    memory.menu_key.reset();
    // The key's own menu opens only from the key strip, and never on a one-frame timeline.
    if (in_key_strip && view.frame_count != 1) memory.menu_key = key_of(under);
    // The row's id must be popped before the popup is opened, or frame_menu, which looks it up
    // without that id, would not find it. This branch leaves early, so it also has to balance the
    // push itself.
    ImGui::PopID();
    ImGui::OpenPopup("##frame_menu");
    return;
  }
  ImGui::PopID();
}

// ============================================================================ layer names

// A layer's header left of its cels: the eye that shows or hides it and its name, which
// makes it the active layer; the active row is tinted with a bar along its left edge.
// The Layer Keyframes body for a row: the layers it may follow are the other animated rows.
void layer_keys_menu(const TimelinePanelView& view, const TimelineRowView& row, std::vector<AppAction>& actions) {
  // Gathers what the keyframes body needs from the row and the view. The keys button beside the
  // name and the submenu of the frame menu both go through here, so the two show the same thing.
  LayerKeysView keys;
  keys.layer_index = row.layer_index;
  keys.has_keys = !row.transform_keys.empty();
  // Concerns the current frame, not the one a menu was opened on.
  keys.key_here = has_key_at(row.transform_keys, view.current_frame);
  keys.pose = row.pose;
  keys.pivot = row.pivot;
  keys.canvas_width = view.canvas_width;
  keys.canvas_height = view.canvas_height;
  keys.parent_index = row.parent_index;
  for (const TimelineRowView& other : view.rows)
    if (other.animated && other.layer_index != row.layer_index) keys.candidates.emplace_back(other.layer_index, other.name);
  layer_keyframes_popup(keys, view.frame_count, view.current_frame, actions);
}

// The name of the layer at `index` in the rows, or its position counted from 1.
std::string row_name(const TimelinePanelView& view, std::uint64_t index) {
  for (const TimelineRowView& r : view.rows)
    if (r.layer_index == index) return r.name;
  // Reached when no row has this index: index 2 is then named by the number 3.
  return tr_args("tl_keys.parent_layer", {{"number", std::to_string(index + 1)}});
}

// A row's indent by the folders it sits in, 16 points a level, never crowding out the eye,
// the keys button and a little of the name.
float row_indent(const TimelineRowView& row) {
  // Room for two buttons, their gaps and 24 points more; a further 60 is kept for the name. With a
  // frame height of 20, a spacing of 4 and a list of 182 the indent stops at 46, so a row three
  // levels deep gets 46 instead of 48.
  const float reserved = ImGui::GetFrameHeight() * 2 + 4 + 2 * ImGui::GetStyle().ItemSpacing.x + 24;
  return std::min(row.depth * 16.0f, std::max(0.0f, list_width - reserved - 60));
}

// A folder's header: open or close it, show or hide it, and its name by the folder glyph.
void folder_name_row(const TimelinePanelView& view, const TimelineRowView& row, std::vector<AppAction>& actions) {
  const float row_height = timeline_layer_row_height(view.thumb_size);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (row.active) draw->AddRectFilled(p, {p.x + list_width, p.y + row_height}, accent(26), 3.0f);
  // The folder's id is read without a test, so this may be called only for rows that have one. It
  // also tells the equally named buttons of different folders apart.
  ImGui::PushID(static_cast<int>(*row.folder_id));
  ImGui::SetCursorScreenPos({p.x + 4 + row_indent(row), p.y + (row_height - ImGui::GetFrameHeight()) / 2 + 2});
  if (ImGui::SmallButton((icon_utf8(row.collapsed ? kFolderClosedGlyph : kFolderOpenGlyph) + "##expand").c_str()))
    post<ActionTag::ToggleFolderExpanded>(actions, *row.folder_id);
  timeline_tooltip(text_of("layers.expand_collapse_folder").c_str());
  ImGui::SameLine(0, 4);
  if (ImGui::SmallButton((icon_utf8(row.visible ? kPaperShownGlyph : kPaperHiddenGlyph) + "##shown").c_str()))
    post<ActionTag::ToggleFolderVisibility>(actions, *row.folder_id);
  timeline_tooltip(text_of("layers.toggle_folder_visibility").c_str());
  // Taken from the visibility button while it is still the last item; the name starts 6 points
  // after it.
  const float x = ImGui::GetItemRectMax().x + 6;
  ImGui::PopID();
  // Cuts a long name off at the list's edge. The last argument keeps the child window's own
  // clipping in force as well.
  ImGui::PushClipRect({x, p.y}, {p.x + list_width, p.y + row_height}, true);
  draw->AddText({x, p.y + (row_height - ImGui::GetTextLineHeight()) / 2}, ImGui::GetColorU32(ImGuiCol_Text),
                icon_label(kFolderGlyph, row.name).c_str());
  ImGui::PopClipRect();
  // The cursor goes to the row's foot and the empty item adds the usual vertical gap, so the next
  // name starts level with the next row of the grid.
  ImGui::SetCursorScreenPos({p.x, p.y + row_height});
  ImGui::Dummy({0, 0});
}

// A row without cells (a folder's): a plain strip across the frames.
void spacer_row(const TimelinePanelView& view, const TimelinePanelMemory& memory) {
  // As tall as a layer row and as wide as the timeline, which keeps the rows below level with
  // their names.
  const float h = timeline_layer_row_height(view.thumb_size), width = std::max<std::uint32_t>(view.frame_count, 1) * memory.column_width;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy({width, h});
  ImGui::GetWindowDrawList()->AddRectFilled({p.x + 1, p.y + 1}, {p.x + width - 1, p.y + h - 1}, faint_cell(), 3.0f);
}

// Lays the row out from both ends: the eye after the indent on the left, the keys button of an
// animated layer on the right, and the name in what remains. The name is painted last through the
// draw list, over an invisible button that takes its clicks.
void layer_name_row(const TimelinePanelView& view, const TimelineRowView& row, std::vector<AppAction>& actions) {
  const float row_height = timeline_layer_row_height(view.thumb_size);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 end{p.x + list_width, p.y + row_height};
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (row.active) {
    draw->AddRectFilled(p, end, accent(30), 3.0f);
    draw->AddRectFilled(p, {p.x + 2, end.y}, accent(255));
  }
  ImGui::PushID(static_cast<int>(row.layer_id));
  ImGui::SetCursorScreenPos({p.x + 4 + row_indent(row), p.y + (row_height - ImGui::GetFrameHeight()) / 2 + 2});
  if (ImGui::SmallButton(icon_utf8(row.visible ? kPaperShownGlyph : kPaperHiddenGlyph).c_str()))
    post<ActionTag::ToggleLayerVisibility>(actions, row.layer_index);
  timeline_tooltip(text_of("tl_bar.layer_visibility_tip").c_str());
  ImGui::SameLine(0, 4);
  const float x = ImGui::GetCursorScreenPos().x;
  // The layer's keys button at the row's right end: lit while the layer has transform keys.
  const std::string keys_glyph = icon_utf8(kKeysGlyph);
  // Measured before the button is drawn, because the name's width depends on it. A row that is not
  // animated has no such button and gives the space to the name.
  const float keys_width = row.animated ? ImGui::CalcTextSize(keys_glyph.c_str()).x + ImGui::GetStyle().FramePadding.x * 2 : 0.0f;
  const float name_end = end.x - keys_width - (row.animated ? 4 : 0);
  ImGui::SetCursorScreenPos({x, p.y});
  // InvisibleButton does not accept a zero width, which a deep indent in a narrow list could
  // produce, hence the minimum of 1. A click on the layer that is already active posts nothing.
  if (ImGui::InvisibleButton("##name", {std::max(1.0f, name_end - x), row_height}) && !row.active)
    post<ActionTag::SetActiveLayer>(actions, row.layer_index);
  // Remembered now, since the keys button drawn next becomes the last item.
  const bool hovered = ImGui::IsItemHovered();
  if (row.animated) {
    ImGui::SetCursorScreenPos({name_end, p.y + (row_height - ImGui::GetFrameHeight()) / 2 + 2});
    const bool keyed = !row.transform_keys.empty();
    // The glyph takes the accent colour when the layer has a transform key at any frame, not just
    // at the current one.
    if (keyed) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_CheckMark));
    open_popup_on_click(ImGui::SmallButton((keys_glyph + "##row_keys").c_str()), "##row_keys_popup");
    if (keyed) ImGui::PopStyleColor();
    timeline_tooltip(text_of("tl_keys.keys_button_tip").c_str());
    if (ImGui::BeginPopup("##row_keys_popup")) {
      layer_keys_menu(view, row, actions);
      ImGui::EndPopup();
    }
  }
  ImGui::PopID();
  const ImU32 colour = row.active ? accent(255) : ImGui::GetColorU32(row.animated ? ImGuiCol_Text : ImGuiCol_TextDisabled);
  const float text_y = p.y + (row_height - ImGui::GetTextLineHeight()) / 2;
  // Keeps the name, and the name of the layer it follows, from running under the keys button.
  ImGui::PushClipRect({x, p.y}, {name_end, end.y}, true);
  // The active layer's name in the semibold face.
  const bool emphasis = row.active && view.semibold != nullptr;
  if (emphasis) ImGui::PushFont(view.semibold);
  draw->AddText({x, text_y}, colour, row.name.c_str());
  // Measured while the semibold face is still in use, since the width decides where the followed
  // layer's name begins.
  const float name_width = ImGui::CalcTextSize(row.name.c_str()).x;
  if (emphasis) ImGui::PopFont();
  // A layer that follows another names it after its own name, as far as the row has room.
  if (row.parent_index) {
    const std::string parent = row_name(view, *row.parent_index);
    const float fx = x + name_width + 6;
    const ImU32 weak_colour = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const std::string glyph = icon_utf8(kFollowsGlyph);
    draw->AddText({fx, text_y}, weak_colour, glyph.c_str());
    draw->AddText({fx + ImGui::CalcTextSize(glyph.c_str()).x + 2, text_y}, colour, parent.c_str());
    if (hovered && ImGui::GetIO().MousePos.x >= fx) timeline_tooltip(tr_args("tl_keys.follows", {{"name", parent}}).c_str());
  }
  ImGui::PopClipRect();
  // Put at the row's foot by hand, as the widgets above left the cursor at various heights; the
  // empty item then adds the gap to the next row.
  ImGui::SetCursorScreenPos({p.x, end.y});
  ImGui::Dummy({0, 0});
}

// ============================================================================ audio row

// The row under the ruler: the trimmed clip over the frames it sounds on, its waveform and
// name. Dragging anywhere on the row shows the clip moved by whole frames and, on release,
// moves the sound there, one undo step; a click goes to the frame.
void audio_row(const TimelinePanelView& view, const AudioTrackView& audio, TimelinePanelMemory& memory,
               std::vector<AppAction>& actions) {
  const std::uint32_t n = std::max<std::uint32_t>(view.frame_count, 1);
  const float w = memory.column_width;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float x0 = origin.x, y0 = origin.y, y1 = y0 + kAudioRowHeight, yc = y0 + kAudioRowHeight * 0.5f;
  ImGui::InvisibleButton("##audio_row", {n * w, kAudioRowHeight});
  const ImGuiIO& io = ImGui::GetIO();
  const std::uint32_t under = frame_at_x(io.MousePos.x, x0, w, n);
  // The frame under the press is the zero point from which the drag is counted.
  if (ImGui::IsItemActivated()) memory.audio_drag_from = under;
  // Two points of movement separate a drag from a click with an unsteady hand.
  const bool dragging = ImGui::IsItemActive() && memory.audio_drag_from && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 2.0f);
  // Stays set until the release, so a drag brought back to where it began is still a drag and does
  // not turn into a click that changes the frame.
  if (dragging) memory.audio_dragged = true;
  // The shift in whole frames, signed and in 64 bits because it may go left: pressed on 10 and now
  // over 7 gives -3. It depends on the remembered flag rather than on the item being active, so it
  // still holds its value on the release.
  const std::int64_t d = memory.audio_dragged && memory.audio_drag_from ? std::int64_t{under} - *memory.audio_drag_from : 0;
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
    ImGui::SetMouseCursor(memory.audio_dragged ? ImGuiMouseCursor_ResizeAll : ImGuiMouseCursor_Hand);
    if (!memory.audio_dragged) ImGui::SetTooltip("%s", text_of("tl_audio.clip_tip").c_str());
  }
  if (ImGui::IsItemDeactivated()) {
    if (memory.audio_dragged && d != 0) {
      // The start may be negative, so a sound can begin before the first frame. The limits keep
      // the sum well inside the 32-bit number it is sent as.
      const std::int64_t start = std::clamp<std::int64_t>(audio.start_frame + d, -1'000'000, 1'000'000);
      post<ActionTag::SetAudioStartFrame>(actions, static_cast<std::int32_t>(start));
      // Queued after the new start, so that the edit it closes already contains the move.
      post<ActionTag::EndAnimationEdit>(actions);
    } else if (!memory.audio_dragged && under != view.current_frame) {
      post<ActionTag::GoToFrame>(actions, under);
    }
    memory.audio_drag_from.reset();
    memory.audio_dragged = false;
  }

  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled({x0 + 1, y0 + 1}, {x0 + n * w - 1, y1 - 1}, faint_cell(), 3.0f);
  // The frames the clip covers before the drag; adding `d` to both ends previews the move without
  // touching the track itself.
  const FrameSpan span = audio_clip_frames(audio, view.frame_rate);
  const std::int64_t s = span.first + d, e = span.end + d;
  // Only the part on the timeline is painted. `e` is one past the last frame: a clip from -3 to 10
  // on 24 frames fills columns 0 to 9, and one that lies wholly outside draws nothing.
  if (e > 0 && s < n)
    draw->AddRectFilled({x0 + std::max<std::int64_t>(s, 0) * w, y0 + 1}, {x0 + std::min<std::int64_t>(n, e) * w, y1 - 1},
                        accent(audio.muted ? 13 : 26), 3.0f);
  if (view.current_frame < n)
    draw->AddRectFilled({x0 + view.current_frame * w, y0}, {x0 + (view.current_frame + 1) * w, y1}, accent(23));
  if (audio.waveform) {
    // A few strokes per frame, each from the frame's lowest to its highest value.
    const ImU32 colour = audio.muted ? ImGui::GetColorU32(ImGuiCol_TextDisabled) : accent(255);
    // About one stroke every three points: 8 in a 24-point column, 3 in one of 9.6. The limits
    // keep at least one in the narrowest column and no more than eight in a wide one.
    const int strokes = std::clamp(static_cast<int>(w / 3), 1, 8);
    const auto& peaks = *audio.waveform;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
      // The entries are indexed by timeline frame, with the clip's start already counted in, so
      // only the drag's shift is added.
      const std::int64_t frame = static_cast<std::int64_t>(k) + d;
      if (frame < 0 || frame >= n) continue;
      const auto [low, high] = peaks[k];
      if (low == 0 && high == 0) continue;
      // Full scale reaches 15 points either side of the middle. Screen y grows downwards, so both
      // values are taken away from the centre: a low of -0.5 ends 7.5 points below it.
      const float top = 15.0f * std::clamp(high, 0.0f, 1.0f), bottom = 15.0f * std::clamp(low, -1.0f, 0.0f);
      for (int j = 0; j < strokes; ++j) {
        const float x = x0 + frame * w + (j + 0.5f) * w / strokes;
        draw->AddLine({x, yc - top}, {x, yc - bottom}, colour, 1.0f);
      }
    }
  }
  ImFont* font = ImGui::GetFont();
  // A track with neither a name nor a positive length also counts as still decoding, so the row
  // says so instead of staying blank.
  const bool decoding = audio.decoding || (audio.name.empty() && !(audio.duration > 0));
  const std::string label = decoding ? text_of("tl_audio.decoding") : audio.name;
  if (!label.empty()) {
    const float th = font->CalcTextSizeA(10.0f, FLT_MAX, 0.0f, label.c_str()).y;
    draw->AddText(font, 10.0f, {x0 + 6, yc - th / 2},
                  decoding ? ImGui::GetColorU32(ImGuiCol_TextDisabled) : accent(255), label.c_str());
  }
}

// ============================================================================ frame menu

// "None", then one swatch per tag colour in a row; a choice closes the whole menu.
void color_tag_row(std::uint32_t frame, std::vector<AppAction>& actions) {
  if (ImGui::Button(label_with_id(std::string(tr("tl_frame.tag_none")), "tag_none").c_str())) {
    // Colour 0 means no tag, which is why the swatches below start at 1.
    post<ActionTag::SetFrameTag>(actions, payload::U64U8{frame, 0});
    // Needed because a Button, unlike a Selectable, does not close the popup it sits in.
    ImGui::CloseCurrentPopup();
  }
  timeline_tooltip(std::string(tr("tl_frame.tag_none_tip")).c_str());
  for (std::uint8_t c = 1; c <= 6; ++c) {
    ImGui::SameLine();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Centres the 16-point swatch on the height of the button before it.
    const float y = p.y + (ImGui::GetFrameHeight() - 16) / 2;
    ImGui::SetCursorScreenPos({p.x, y});
    // The swatches share one button name, so the colour's number keeps their ids apart.
    ImGui::PushID(c);
    const bool chosen = ImGui::InvisibleButton("##tag", {16, 16});
    ImGui::PopID();
    ImGui::GetWindowDrawList()->AddRectFilled({p.x, y}, {p.x + 16, y + 16}, kTagColours[c - 1], 3.0f);
    timeline_tooltip(std::string(tr(kTagNameKeys[c - 1])).c_str());
    if (chosen) {
      post<ActionTag::SetFrameTag>(actions, payload::U64U8{frame, c});
      ImGui::CloseCurrentPopup();
    }
  }
}

// A frame menu entry's text: the one-frame form, or the counted one for a range.
std::string counted(std::string_view one, std::string_view many, std::size_t count) {
  // A count of 0 or 1 uses the one-frame wording; from 2 on the number is put into the other text.
  return count > 1 ? tr_args(many, {{"count", std::to_string(count)}}) : std::string(tr(one));
}

// A tooltip naming the command's shortcut.
void chord_tooltip(std::string_view key, const std::string& chord) { timeline_tooltip(tr_args(key, {{"chord", chord}}).c_str()); }

// Draws whichever body the last right click asked for: a camera key's menu, the camera's
// keyframes, a layer key's menu or the frame's own. The subject comes from `memory`, not from
// where the pointer is now, since the popup outlives the click.
void frame_menu(const TimelinePanelView& view, const TimelinePanelMemory& memory, std::vector<AppAction>& actions) {
  // Applies to the next window begun, so it has to come before BeginPopup. The menu is at least
  // 150 points wide and otherwise grows with its texts.
  ImGui::SetNextWindowSizeConstraints({150, 0}, {FLT_MAX, FLT_MAX});
  // Nothing to close here: EndPopup is called only after BeginPopup has returned true, and each
  // way out below calls it once.
  if (!ImGui::BeginPopup("##frame_menu")) return;
  const std::uint32_t frame = memory.menu_frame;
  if (memory.menu_camera) {
    if (memory.menu_key) {
      camera_key_menu(frame, *memory.menu_key, actions);
    } else {
      const CameraKeysView camera{has_key_at(view.camera_keys, view.current_frame), view.camera, view.camera_track};
      camera_keys_popup(camera, view.frame_count, view.current_frame, actions);
    }
    ImGui::EndPopup();
    return;
  }
  // Set only by a right click on a key in the strip of a layer's row; the key's menu then takes
  // the place of the frame's.
  if (memory.menu_key) {
    layer_key_menu(memory.menu_layer_index, frame, *memory.menu_key, actions);
    ImGui::EndPopup();
    return;
  }
  const auto& sel = view.selection;
  // The selection counts only if the clicked frame lies in it: with 3 to 7 selected, frame 5 gives
  // 5 and frame 9 gives 1. The number is used for wording alone, as the actions below carry just
  // the clicked frame.
  const std::uint32_t count = sel && sel->first <= frame && frame <= sel->second ? sel->second - sel->first + 1 : 1;
  // Each entry pairs a translated text with an id of its own. A disabled entry is greyed and
  // returns false, so no caller needs a second test.
  auto entry = [](char32_t glyph, const std::string& text, std::string_view id, bool enabled = true) {
    return ImGui::Selectable(icon_label(glyph, label_with_id(text, id)).c_str(), false,
                             enabled ? 0 : ImGuiSelectableFlags_Disabled);
  };
  // The entries act on the frame that was right-clicked, which need not be the current one.
  if (entry(kDuplicateGlyph, std::string(tr("tl_frame.duplicate")), "duplicate")) post<ActionTag::DuplicateFrame>(actions, frame);
  chord_tooltip("tl_frame.duplicate_tip", view.frame_chords[0]);
  if (entry(kCloneGlyph, std::string(tr("tl_frame.clone")), "clone"))
    post<ActionTag::CloneFrame>(actions, payload::U64x2{frame, memory.menu_layer_id});
  chord_tooltip("tl_frame.clone_tip", view.frame_chords[1]);
  if (ImGui::BeginMenu(icon_label(kTimingGlyph, std::string(tr("tl_keys.timing")) + "##timing").c_str())) {
    timing_submenu(view.selection, view.frame_count, frame, memory.menu_layer_index, memory.menu_layer_name, actions);
    ImGui::EndMenu();
  }
  timeline_tooltip(std::string(tr("tl_keys.timing_tip")).c_str());
  // The row is looked up by its index in the present view; when no row has that index, the submenu
  // is left out.
  for (const TimelineRowView& row : view.rows) {
    if (row.layer_index != memory.menu_layer_index) continue;
    if (ImGui::BeginMenu(icon_label(kKeysGlyph, std::string(tr("tl_keys.heading")) + "##layer_keys").c_str())) {
      layer_keys_menu(view, row, actions);
      ImGui::EndMenu();
    }
    timeline_tooltip(std::string(tr("tl_keys.keys_button_tip")).c_str());
  }
  ImGui::Separator();
  if (entry(kCopyGlyph, counted("tl_frame.copy", "tl_frame.copy_many", count), "copy")) post<ActionTag::CopyFrame>(actions, frame);
  chord_tooltip("tl_frame.copy_tip", view.frame_chords[2]);
  // The number of frames on the clipboard. It words the paste entry, independently of the
  // selection, and at 0 the entry is greyed and its tip says why.
  const std::size_t held = view.clipboard_frames;
  if (entry(kPasteGlyph, counted("tl_frame.paste", "tl_frame.paste_many", held), "paste", held > 0))
    post<ActionTag::PasteFrame>(actions, frame);
  if (held == 0) {
    timeline_tooltip(std::string(tr("tl_frame.paste_empty_tip")).c_str());
  } else {
    chord_tooltip("tl_frame.paste_tip", view.frame_chords[3]);
  }
  ImGui::Separator();
  if (entry(icon::kArrowRight, std::string(tr("tl_frame.insert_held")), "insert_held")) post<ActionTag::InsertHeldFrame>(actions, frame);
  timeline_tooltip(std::string(tr("tl_frame.insert_held_tip")).c_str());
  // The last frame cannot be deleted. Here the entry is left out, where the bar greys its button.
  if (view.frame_count > 1) {
    ImGui::Separator();
    if (entry(icon::kTrash, counted("tl_frame.delete", "tl_frame.delete_many", count), "delete"))
      post<ActionTag::DeleteFrame>(actions, frame);
    chord_tooltip("tl_frame.delete_tip", view.frame_chords[4]);
  }
  ImGui::Separator();
  if (ImGui::BeginMenu(icon_label(kTagGlyph, label_with_id(std::string(tr("tl_frame.color_tag")), "color_tag")).c_str())) {
    color_tag_row(frame, actions);
    ImGui::EndMenu();
  }
  ImGui::EndPopup();
}

}  // namespace

// ============================================================================ the panel


void draw_timeline_panel(const UiRect& area, const TimelinePanelView& view, TimelinePanelMemory& memory,
                         std::vector<AppAction>& actions) {
  // Must come first, because both child windows, the name rows and the edge handle are laid out
  // from this width. A remembered width below the minimum is raised to it.
  list_width = std::max(kLeastListWidth, memory.list_width);
  ImGui::SetCursorScreenPos({area.min.x + 6, area.min.y + 4});
  // Covers the whole panel until the pop at its end. The names and the grid both take their
  // 2-point gap between rows from it, so changing it on one side alone would put them out of step.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4, 2});
  transport_bar(view, actions);
  ImGui::SetCursorScreenPos({area.min.x + 6, area.min.y + 4 + kBarHeight});
  view_bar(view, memory, actions);
  // Continues the line that view_bar has just left, so nothing may be drawn between the two calls.
  export_controls(view, area.max.x - 6, actions);

  const float top = area.min.y + 2 * kBarHeight + 4;
  // A panel shorter than its two bars leaves no height; a negative one would mean something else
  // to BeginChild, which measures it from the window's bottom edge.
  const float grid_height = std::max(0.0f, area.max.y - top - 2);
  // Layer names on the left, the frame grid (scrolling sideways) on the right.
  ImGui::SetCursorScreenPos({area.min.x + 6, top});
  // This side has no scroll bar and ignores the wheel, as its position is copied from the grid.
  if (ImGui::BeginChild("##timeline_names", {list_width, grid_height}, false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    // The names scroll with the grid's rows (as the grid stood at the end of the last frame).
    ImGui::SetScrollY(memory.scroll_y);
    // Blank room beside the filmstrip. What follows must mirror the grid's child below, block by
    // block and in the same order and heights: ruler, camera, rows, audio, graph. A block added to
    // one side alone would shift the names away from their rows.
    if (view.filmstrip_shown) ImGui::Dummy({list_width, timeline_filmstrip_height(view.thumb_size)});
    // Over the names, the switch of the camera's key row.
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    ImGui::Dummy({list_width, kRulerHeight});
    const ImVec2 below = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({corner.x + 2, corner.y + (kRulerHeight - ImGui::GetTextLineHeight()) / 2 - 1});
    const bool camera_on = view.camera_track;
    if (camera_on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    if (ImGui::SmallButton(label_with_id(std::string(tr("tl_camera.toggle")), "camera_track").c_str()))
      post<ActionTag::ToggleCameraTrack>(actions);
    if (camera_on) ImGui::PopStyleColor();
    timeline_tooltip(std::string(tr("tl_camera.toggle_tip")).c_str());
    // Back below the room kept for the ruler, as the switch was drawn inside it by moving the
    // cursor.
    ImGui::SetCursorScreenPos(below);
    if (view.camera_track) camera_name_row(view, actions);
    for (const TimelineRowView& row : view.rows) {
      if (row.folder_id) {
        folder_name_row(view, row, actions);
      } else {
        layer_name_row(view, row, actions);
      }
    }
    // The same condition as for the audio row in the grid, so header and row come and go together.
    if (view.audio && view.audio_row_shown) {
      // The audio row's header: its name, then the settings and mute buttons at the right.
      const ImVec2 p = ImGui::GetCursorScreenPos();
      ImGui::Dummy({list_width, kAudioRowHeight});
      const ImVec2 after = ImGui::GetCursorScreenPos();
      const float buttons = ImGui::GetFrameHeight() * 2 + 8;
      // A long translation of the row's name is cut off before it reaches the buttons.
      ImGui::PushClipRect(p, {p.x + list_width - buttons - 4, p.y + kAudioRowHeight}, true);
      ImGui::GetWindowDrawList()->AddText({p.x + 4, p.y + (kAudioRowHeight - ImGui::GetTextLineHeight()) / 2},
                                          ImGui::GetColorU32(view.audio->muted ? ImGuiCol_TextDisabled : ImGuiCol_Text),
                                          std::string(tr("tl_audio.row")).c_str());
      ImGui::PopClipRect();
      ImGui::SetCursorScreenPos({p.x + list_width - buttons, p.y + (kAudioRowHeight - ImGui::GetFrameHeight()) / 2 + 2});
      audio_track_settings_button(view.frame_count, *view.audio, actions);
      ImGui::SetCursorScreenPos(after);
    }
    if (view.graph) graph_channel_list(*view.graph, list_width, actions);
  }
  // Outside the branch on purpose: EndChild must be called whatever BeginChild returned, unlike
  // EndPopup.
  ImGui::EndChild();
  // The edge between the list and the grid drags the list wider or narrower.
  ImGui::SetCursorScreenPos({area.min.x + 6 + list_width, top});
  // Fills the 4 points between the two child windows. The minimum height of 1 is there because
  // InvisibleButton does not accept zero.
  ImGui::InvisibleButton("##list_edge", {4, std::max(1.0f, grid_height)});
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.x != 0) {
    const float wider = std::max(kLeastListWidth, list_width + ImGui::GetIO().MouseDelta.x);
    // Only the remembered width changes here; `list_width` takes it up at the start of the next
    // draw, so the rest of this frame is still laid out with the width its first half used.
    // Differences of half a point or less are dropped.
    if (std::abs(wider - memory.list_width) > 0.5f) memory.list_width = wider;
  }
  ImGui::SetCursorScreenPos({area.min.x + 6 + list_width + 4, top});
  const float grid_width = std::max(0.0f, area.max.x - (area.min.x + 6 + list_width + 4) - 4);
  // The view follows the playhead when it moves, unless the artist has just scrolled it.
  const bool artist_scrolling = ImGui::GetTime() - memory.artist_scrolled_at < 1.0;
  // For a second after a scroll by hand the view stays put. The followed frame is not updated in
  // that time either, so a playhead that has moved meanwhile is still caught up with afterwards.
  if (!artist_scrolling) {
    if (auto to = timeline_follow_scroll(view.current_frame, memory.followed_frame, memory.column_width,
                                         memory.scroll_x, memory.visible_width)) {
      // Has to be set before BeginChild, as it applies to the next window begun. The negative
      // value leaves the vertical scroll as it is.
      ImGui::SetNextWindowScroll({*to, -1.0f});
      memory.requested_scroll_x = *to;
    }
    // The width is known only once the grid has been drawn. Until then no scroll can be worked
    // out, and marking the frame as followed would keep the first real one from happening.
    if (memory.visible_width > 0) memory.followed_frame = view.current_frame;
  }
  if (ImGui::BeginChild("##timeline_grid", {grid_width, grid_height}, false, ImGuiWindowFlags_HorizontalScrollbar)) {
    if (view.filmstrip_shown) filmstrip_row(view, memory, actions);
    ruler(view, memory, actions);
    if (view.camera_track) camera_row(view, memory, actions);
    for (const TimelineRowView& row : view.rows) {
      if (row.folder_id) {
        spacer_row(view, memory);
      } else if (row.animated) {
        layer_row(view, row, memory, actions);
      } else {
        static_row(view, row, memory, actions);
      }
      // A layer that has just become the active one is scrolled into view, once.
      if (row.active && !row.folder_id && memory.revealed_layer != row.layer_id) {
        // Centres the row that was just drawn, so it must stay right after the drawing calls.
        // Remembering the layer lets the artist scroll away again without being pulled back on the
        // next frame.
        ImGui::SetScrollHereY(0.5f);
        memory.revealed_layer = row.layer_id;
      }
    }
    if (view.audio && view.audio_row_shown) audio_row(view, *view.audio, memory, actions);
    if (view.graph) graph_editor_row(*view.graph, view.frame_count, view.current_frame, memory.column_width, actions);
    // Called inside this child window and with no id pushed, since that is where the rows open the
    // popup.
    frame_menu(view, memory, actions);
    // Read by the names list on the next draw, which is how the two sides scroll together.
    memory.scroll_y = ImGui::GetScrollY();
    // A sideways scroll the view did not ask for is the artist's (the scroll bar, the wheel).
    const float scroll_x = ImGui::GetScrollX();
    // The request is compared after limiting it to the furthest scroll possible: asking for 500
    // where 480 is the most ends at 480 and still counts as asked for.
    const bool asked = memory.requested_scroll_x &&
                       std::abs(scroll_x - std::min(*memory.requested_scroll_x, ImGui::GetScrollMaxX())) < 0.5f;
    // Holding the scroll bar counts as scrolling even while it does not move, so the view is not
    // pulled away under the artist's hand.
    const bool bar_held = ImGui::GetActiveID() == ImGui::GetWindowScrollbarID(ImGui::GetCurrentWindow(), ImGuiAxis_X);
    if ((std::abs(scroll_x - memory.scroll_x) > 0.5f && !asked) || bar_held) memory.artist_scrolled_at = ImGui::GetTime();
    // A request is good for one draw. It is dropped after the test above, so a later scroll to the
    // same place is taken for the artist's.
    memory.requested_scroll_x.reset();
    // Stored after the comparison, which needs the scroll of the previous draw.
    memory.scroll_x = scroll_x;
    // The width between the window's paddings, kept for the follow step at the start of the next
    // draw.
    memory.visible_width = ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x;
    // Ctrl+wheel zooms the columns.
    const ImGuiIO& io = ImGui::GetIO();
    // One step per drawn frame in which the wheel turned, by its direction and not its amount.
    // Zooming out divides by the same 1.15, so 100% goes to 115% and back to 100%. The column
    // width itself is not changed here.
    if (ImGui::IsWindowHovered() && io.KeyCtrl && io.MouseWheel != 0)
      post<ActionTag::SetTimelineZoom>(
          actions, clamp_timeline_zoom(memory.column_width / kBaseColumnWidth * (io.MouseWheel > 0 ? 1.15f : 1 / 1.15f)));
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

}  // namespace quoril
