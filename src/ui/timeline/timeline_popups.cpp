// Index: small helpers; onion skin popup; audio track panel; key and timing menus.
#include "ui/timeline/timeline_popups.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "animation/channel_eval.h"
#include "animation/timeline_rules.h"
#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/icons.h"

namespace quoril {

namespace {

// Draws the contents of the timeline's popups and key menus with Dear ImGui, and turns gestures
// into actions on the caller's list instead of changing the document. Each frame a function copies
// stored values from its view, converts them to display units (percent, degrees, pixels, one-based
// frames), lets widgets edit the copies and posts what changed. The audio, camera and layer popups
// first end the running edit on a pointer press or release, ahead of that frame's changes. The
// waiting onion offset and the scale link are no document values, so they live in the window's
// ImGui storage.
constexpr char32_t kPinGlyph = 0xE3E2, kUnpinGlyph = 0xE3E4, kSettingsGlyph = 0xE434, kMutedGlyph = 0xE45A,
                   kSoundGlyph = 0xE44A, kAddKeyGlyph = 0xE3D4, kDeleteKeyGlyph = 0xE4A6,
                   kResetShiftGlyph = 0xE038, kPreviousKeyGlyph = 0xE1EC, kRelinkGlyph = 0xE2E2;

// The interpolations in menu order, by value.
constexpr std::array<std::string_view, 6> kInterpolationKeys{
    "tl_keys.interp_hold",    "tl_keys.interp_linear",   "tl_keys.interp_smooth",
    "tl_keys.interp_ease_in", "tl_keys.interp_ease_out", "tl_keys.interp_exponential"};

// The hover text of the last item, looked up by its key. Named apart from the raw-text
// tooltips of the files built beside this one: a same-named helper taking `const char*`
// would win the overload for a literal key and show the key itself.
void key_tooltip(std::string_view key) {
  // Asks about the item submitted last, so the call has to follow its widget directly. Disabled
  // items count as hovered too, which lets a greyed button explain why it is greyed. The text goes
  // through "%s" because a translation may hold a percent sign.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", std::string(tr(key)).c_str());
}

void heading(std::string_view key) {
  ImGui::TextUnformatted(std::string(tr(key)).c_str());
  ImGui::Dummy({0, 2});
}

// A translated label with a fixed toolkit id, so the control keeps its state in any language.
std::string label(std::string_view key, std::string_view id) { return std::string(tr(key)) + "##" + std::string(id); }

// The "%s" keeps a percent sign in a file name or translation from being read as a format.
void weak(const std::string& text) { ImGui::TextDisabled("%s", text.c_str()); }

// A caption in the first column of a two-column grid, the control in the second.
void caption(std::string_view key) {
  // Needs an open table with at least two columns. It leaves the cursor in the second one with the
  // next item's width set to fill it, so the control has to be the very next widget: the width
  // applies to one item only.
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(tr(key)).c_str());
  ImGui::TableSetColumnIndex(1);
  ImGui::SetNextItemWidth(-1);
}

// A press or release of any pointer button this frame: the running continuous edit ends, so
// the next drag or typed value starts an undo step of its own.
void end_edit_at_pointer_change(std::vector<AppAction>& actions) {
  // Callers run this before their widgets, so the end is queued ahead of any value posted in the
  // same frame. A press on a field ends the previous edit, the drag's frames then post values, and
  // the release ends that run.
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) {
    if (ImGui::IsMouseClicked(b) || ImGui::IsMouseReleased(b)) {
      actions.push_back(make_action<ActionTag::EndAnimationEdit>());
      // One end is enough, even when two buttons change in the same frame.
      return;
    }
  }
}

// The picker edits the copy in `out`, which holds the stored tint when nothing changed. The result
// is true only on frames where the colour was altered, so callers post on true and otherwise
// ignore `out`.
bool tint_button(const char* id, const std::array<float, 3>& tint, std::array<float, 3>& out) {
  out = tint;
  return ImGui::ColorEdit3(id, out.data(), ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
}

// How `value` reads depends on the kind. For a pinned marker it is a zero-based frame, so 4 is
// labelled as frame 5; for an offset it is a signed distance from the current frame, so -2 is
// labelled as 2 back and 3 as 3 ahead. The previous-key marker's label does not use it.
std::string marker_label(const OnionMarker& m) {
  switch (m.kind) {
    case OnionMarkerKind::Pinned: return tr_args("tl_popup.marker_frame", {{"frame", std::to_string(m.value + 1)}});
    case OnionMarkerKind::PreviousKey: return std::string(tr("tl_popup.marker_previous_key"));
    case OnionMarkerKind::Offset: break;
  }
  return m.value >= 0 ? tr_args("tl_popup.marker_ahead", {{"count", std::to_string(m.value)}})
                      : tr_args("tl_popup.marker_back", {{"count", std::to_string(-m.value)}});
}

// Returns a localisation key, not text; key_tooltip does the lookup. The keys are literals, so the
// view stays valid after the return.
std::string_view marker_hover(const OnionMarker& m) {
  switch (m.kind) {
    case OnionMarkerKind::Pinned: return "tl_popup.marker_pinned_tip";
    case OnionMarkerKind::PreviousKey: return "tl_popup.marker_previous_key_tip";
    case OnionMarkerKind::Offset: break;
  }
  return "tl_popup.marker_offset_tip";
}

}  // namespace

// ============================================================================ onion skin

namespace {

// One side's Shift and Trace row: x and y in pixels, the turn in degrees, the scale in
// percent, and a reset; a change posts the whole placement.
void ghost_shift_row(std::string_view caption_key, std::string_view tip_key, std::uint8_t side, const GhostShift& stored,
                     std::vector<AppAction>& actions) {
  // Both sides' rows sit in one table and use the same field ids, so the side number is pushed to
  // keep their toolkit ids apart.
  ImGui::PushID(side);
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(tr(caption_key)).c_str());
  key_tooltip(tip_key);
  // The fields edit this copy. Comparing it with `stored` at the end decides whether an action is
  // posted, so an untouched row posts nothing.
  GhostShift shift = stored;
  // The turn is stored in radians and the scale as a factor: 0.5 is shown as 28.6 degrees and a
  // factor of 1.25 as 125 percent.
  float degrees = shift[2] * 57.29578f, percent = shift[3] * 100.0f;
  // Draws one cell and reports whether its value may be taken over now. While a number is being
  // typed it puts the old value back and returns false.
  const auto field = [](int column, const char* id, float* value, float speed, float lo, float hi, const char* format,
                        std::string_view tip) {
    ImGui::TableSetColumnIndex(column);
    ImGui::SetNextItemWidth(-1);
    // Kept so that a half-typed number can be undone below. The x and y fields write straight into
    // `shift`, where a leftover would count as a change.
    const float before = *value;
    const bool changed = ImGui::DragFloat(id, value, speed, lo, hi, format, ImGuiSliderFlags_AlwaysClamp);
    // A number being typed moves the ghosts once it is entered (Enter, or a click elsewhere),
    // not at each key: every move composites the whole canvas again, and "1000" is not meant
    // as 1, 10 and 100 first. Escape leaves the ghosts where they were. A drag follows the
    // pointer as before.
    const bool typing = ImGui::TempInputIsActive(ImGui::GetItemID());
    if (typing) *value = before;
    key_tooltip(tip);
    return changed && !typing;
  };
  // The results for x and y can be ignored because these fields need no conversion: they edit
  // `shift` in place, and the final comparison notices.
  field(1, "##shift_x", &shift[0], 1.0f, -16384.0f, 16384.0f, "x %.0f px", "tl_popup.shift_x_tip");
  field(2, "##shift_y", &shift[1], 1.0f, -16384.0f, 16384.0f, "y %.0f px", "tl_popup.shift_y_tip");
  // Written back only on a change. Turning radians into degrees and back can alter the last bits
  // of a float, so an unconditional write could make `shift` differ from `stored` and post an
  // action on every frame. The scale below follows the same rule.
  if (field(3, "##shift_rotation", &degrees, 0.5f, -180.0f, 180.0f, "%.1f°", "tl_popup.shift_rotation_tip"))
    shift[2] = degrees * 0.017453292f;
  if (field(4, "##shift_scale", &percent, 1.0f, 10.0f, 1000.0f, "%.0f%%", "tl_popup.shift_scale_tip"))
    shift[3] = percent / 100.0f;
  ImGui::TableSetColumnIndex(5);
  const bool moved = stored != kNoGhostShift;
  ImGui::BeginDisabled(!moved);
  const bool reset = ImGui::SmallButton(icon_utf8(kResetShiftGlyph).c_str()) && moved;
  ImGui::EndDisabled();
  if (moved) key_tooltip("tl_popup.shift_reset_tip");
  // A reset takes precedence over a change made in the same frame, so at most one action per side
  // is posted. The reset names only the side, while a change sends all four values even if just
  // one of them moved.
  if (reset)
    actions.push_back(make_action<ActionTag::ResetOnionOffset>(side));
  else if (shift != stored) actions.push_back(make_action<ActionTag::SetGhostShift>(RecordPayload::of(GhostShiftRequest{side, shift})));
  ImGui::PopID();
}

}  // namespace

// Begins no window of its own, so it has to be called between the begin and end of the popup that
// holds it. Markers are named in actions by their position in `markers`, which therefore must be
// the same list, in the same order, as the one the actions are applied to.
void onion_skin_popup(const OnionSettings& onion, const std::vector<OnionMarker>& markers, std::uint32_t frame_count,
                      std::uint32_t current_frame, const std::array<GhostShift, 2>& ghost_shift,
                      std::vector<AppAction>& actions) {
  ImGui::Dummy({180, 0});
  heading("tl_popup.onion_heading");
  if (ImGui::BeginTable("##onion_settings", 2)) {
    ImGui::TableSetupColumn("caption", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed, 120);
    // Limited to the fields' top value before the cast, so a huge unsigned count cannot turn
    // negative. A stored 20 is shown as 12, and nothing is posted until the field is changed.
    int before = static_cast<int>(std::min<std::uint32_t>(onion.frames_before, 12));
    int after = static_cast<int>(std::min<std::uint32_t>(onion.frames_after, 12));
    caption("tl_popup.before");
    if (ImGui::DragInt("##before", &before, 0.1f, 0, 12, "%d", ImGuiSliderFlags_AlwaysClamp))
      actions.push_back(make_action<ActionTag::SetOnionBefore>(static_cast<std::uint32_t>(before)));
    key_tooltip("tl_popup.before_tip");
    caption("tl_popup.after");
    if (ImGui::DragInt("##after", &after, 0.1f, 0, 12, "%d", ImGuiSliderFlags_AlwaysClamp))
      actions.push_back(make_action<ActionTag::SetOnionAfter>(static_cast<std::uint32_t>(after)));
    key_tooltip("tl_popup.after_tip");
    float opacity = onion.opacity;
    caption("tl_popup.opacity");
    if (ImGui::SliderFloat("##opacity", &opacity, 0.05f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp))
      actions.push_back(make_action<ActionTag::SetOnionOpacity>(opacity));
    // One buffer serves both pickers, since tint_button overwrites it with the stored tint before
    // each use.
    std::array<float, 3> tint{};
    caption("tl_popup.past");
    if (tint_button("##past", onion.tint_before, tint))
      actions.push_back(make_action<ActionTag::SetOnionTintBefore>(RecordPayload::of(tint)));
    key_tooltip("tl_popup.past_tip");
    caption("tl_popup.future");
    if (tint_button("##future", onion.tint_after, tint))
      actions.push_back(make_action<ActionTag::SetOnionTintAfter>(RecordPayload::of(tint)));
    key_tooltip("tl_popup.future_tip");
    ImGui::EndTable();
  }
  ImGui::Dummy({0, 4});
  ImGui::Separator();

  heading("tl_popup.markers");
  if (markers.empty()) weak(std::string(tr("tl_popup.markers_empty")));
  // EndTable may be called only when BeginTable returned true, hence the call inside the
  // condition. An empty list gets the hint above instead of a table.
  if (!markers.empty() && ImGui::BeginTable("##onion_markers", 3)) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("opacity", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("remove", ImGuiTableColumnFlags_WidthFixed);
    for (std::size_t n = 0; n < markers.size(); ++n) {
      const OnionMarker& m = markers[n];
      // The rows repeat the same widget ids, and the row number keeps them apart. As ids go by
      // position, removing a marker hands its id to the one that follows it.
      ImGui::PushID(static_cast<int>(n));
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(marker_label(m).c_str());
      key_tooltip(marker_hover(m));
      ImGui::TableSetColumnIndex(1);
      ImGui::SetNextItemWidth(-1);
      float opacity = m.opacity;
      if (ImGui::SliderFloat("##marker_opacity", &opacity, 0.05f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp))
        actions.push_back(make_action<ActionTag::SetOnionMarkerOpacity>(payload::U32F32{static_cast<std::uint32_t>(n), opacity}));
      key_tooltip("tl_popup.marker_opacity_tip");
      ImGui::TableSetColumnIndex(2);
      // The removal is only queued, so the list does not change under the loop and the positions
      // posted for other rows in this frame refer to the list as shown.
      if (ImGui::SmallButton(icon_utf8(icon::kX).c_str()))
        actions.push_back(make_action<ActionTag::RemoveOnionMarker>(static_cast<std::uint32_t>(n)));
      key_tooltip("tl_popup.marker_remove_tip");
      ImGui::PopID();
    }
    ImGui::EndTable();
  }

  const bool full = markers.size() >= kMaxOnionMarkers;
  const bool several = frame_count >= 2;
  // Only a pinned marker's value is a frame; without the test of the kind, an offset of 5 would
  // pass for a pin on frame 5. The frame is widened to a signed 64-bit number so the comparison
  // does not mix signs.
  const bool pinned = std::any_of(markers.begin(), markers.end(), [&](const OnionMarker& m) {
    return m.kind == OnionMarkerKind::Pinned && m.value == static_cast<std::int64_t>(current_frame);
  });
  // A full list blocks a new pin but not the removal of an existing one. With the list full, the
  // button works on a pinned frame, as Unpin, and is greyed on the others. The same action is
  // posted both ways.
  const bool can_pin = several && (pinned || !full);
  ImGui::BeginDisabled(!can_pin);
  const std::string pin = pinned ? icon_utf8(kUnpinGlyph) + "  " + tr_args("tl_popup.unpin", {{"frame", std::to_string(current_frame + 1)}}) + "##pin"
                                 : icon_utf8(kPinGlyph) + "  " + tr_args("tl_popup.pin", {{"frame", std::to_string(current_frame + 1)}}) + "##pin";
  if (ImGui::Button(pin.c_str()) && can_pin) actions.push_back(make_action<ActionTag::PinOnionFrame>(current_frame));
  ImGui::EndDisabled();
  // When pinning is not possible and there are two frames or more, a full list is the only reason
  // left, so the last choice needs no test of its own.
  key_tooltip(can_pin ? "tl_popup.pin_tip" : !several ? "tl_popup.needs_frames" : "tl_popup.markers_full");
  // The ghost of the active layer's previous keyed pose, on and off.
  const bool ghosted = std::any_of(markers.begin(), markers.end(),
                                   [](const OnionMarker& m) { return m.kind == OnionMarkerKind::PreviousKey; });
  // The same rule as for the pin: a full list still lets the previous-key ghost be switched off,
  // and a document with one frame allows neither.
  const bool can_ghost = several && (ghosted || !full);
  ImGui::SameLine();
  ImGui::BeginDisabled(!can_ghost);
  if (ImGui::Button(icon_label(kPreviousKeyGlyph, label(ghosted ? "tl_popup.unghost_previous_key" : "tl_popup.ghost_previous_key",
                                                       "previous_key"))
                        .c_str()) &&
      can_ghost)
    actions.push_back(make_action<ActionTag::GhostPreviousKey>());
  ImGui::EndDisabled();
  key_tooltip(can_ghost ? "tl_popup.ghost_previous_key_tip" : !several ? "tl_popup.needs_frames" : "tl_popup.markers_full");

  // The offset waits in the toolkit's memory until it is added.
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID("##onion_offset");
  int offset = memory->GetInt(key, -2);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(tr("tl_popup.offset")).c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(70);
  if (ImGui::DragInt("##offset", &offset, 0.1f, -12, 12, "%d", ImGuiSliderFlags_AlwaysClamp)) memory->SetInt(key, offset);
  key_tooltip("tl_popup.offset_tip");
  ImGui::SameLine();
  // An offset of 0 is refused, as is any offset once the list is full.
  const bool can_add = !full && offset != 0;
  ImGui::BeginDisabled(!can_add);
  if (ImGui::Button(label("tl_popup.add", "offset").c_str()) && can_add) actions.push_back(make_action<ActionTag::AddOnionMarker>(std::int32_t{offset}));
  ImGui::EndDisabled();
  // With both reasons present, a zero offset in a full list, the zero is the one explained: the
  // full-list text needs a nonzero offset.
  key_tooltip(can_add ? "tl_popup.add_tip" : offset != 0 ? "tl_popup.markers_full" : "tl_popup.offset_zero");

  ImGui::Dummy({0, 4});
  ImGui::Separator();
  heading("tl_popup.shift_heading");
  weak(std::string(tr("tl_popup.shift_hint")));
  // Six columns: the side's name, four values and the reset, matching the indices 0 to 5 that
  // ghost_shift_row uses.
  if (ImGui::BeginTable("##ghost_shift", 6)) {
    ImGui::TableSetupColumn("side", ImGuiTableColumnFlags_WidthFixed);
    for (const char* column : {"x", "y", "rotation", "scale"})
      ImGui::TableSetupColumn(column, ImGuiTableColumnFlags_WidthFixed, 76);
    ImGui::TableSetupColumn("reset", ImGuiTableColumnFlags_WidthFixed);
    // The side number in the actions is not the index into `ghost_shift`: before is side 1 with
    // entry 0, after is side 0 with entry 1. Swapping either pair would show one side's placement
    // and edit the other's.
    ghost_shift_row("tl_popup.before", "tl_popup.shift_before_tip", 1, ghost_shift[0], actions);
    ghost_shift_row("tl_popup.after", "tl_popup.shift_after_tip", 0, ghost_shift[1], actions);
    ImGui::EndTable();
  }
  // One shifted side is enough to enable the common reset.
  const bool shifted = ghost_shift[0] != kNoGhostShift || ghost_shift[1] != kNoGhostShift;
  ImGui::BeginDisabled(!shifted);
  if (ImGui::Button(label("tl_popup.shift_reset_both", "shift_reset_both").c_str()) && shifted)
    actions.push_back(make_action<ActionTag::ResetAllOnionOffsets>());
  ImGui::EndDisabled();
  if (shifted) key_tooltip("tl_popup.shift_reset_both_tip");
}

// ============================================================================ audio track

void audio_track_panel(std::uint32_t frame_count, const std::optional<AudioTrackView>& audio,
                       std::vector<AppAction>& actions) {
  // Has to come before the widgets: placed after them, it would end the edit that this frame's own
  // change belongs to.
  end_edit_at_pointer_change(actions);
  ImGui::Dummy({240, 0});
  heading("tl_popup.audio_heading");
  // Without a track only the Load button is drawn. The return at the end of this branch is what
  // lets the rest of the function dereference `audio` freely.
  if (!audio) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 240);
    ImGui::TextUnformatted(std::string(tr("tl_popup.no_audio")).c_str());
    ImGui::PopTextWrapPos();
    ImGui::Dummy({0, 4});
    // Audio can be loaded only into a document of at least two frames. The tooltip stays the same
    // either way.
    const bool can_load = frame_count >= 2;
    ImGui::BeginDisabled(!can_load);
    if (ImGui::Button(icon_label(icon::kFolderOpen, label("tl_popup.load_audio", "load_audio")).c_str()) && can_load) {
      actions.push_back(make_action<ActionTag::LoadAudio>());
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    key_tooltip("tl_popup.load_audio_tip");
    return;
  }
  ImGui::TextUnformatted(audio->name.c_str());
  weak(audio_status_text(*audio));
  // A linked file that cannot be loaded has most likely moved: the way to its new place sits
  // by the error.
  if (!audio->embedded && audio->problem) {
    if (ImGui::Button(icon_label(kRelinkGlyph, label("tl_popup.relink", "relink")).c_str())) {
      actions.push_back(make_action<ActionTag::RelinkAudio>());
      ImGui::CloseCurrentPopup();
    }
    key_tooltip("tl_popup.relink_tip");
  }
  ImGui::Separator();
  if (ImGui::BeginTable("##audio_placement", 2, 0)) {
    ImGui::TableSetupColumn("caption", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed, 130);
    // Shown one-based, as the ruler counts frames.
    int start = static_cast<int>(std::clamp<std::int64_t>(audio->start_frame, -1'000'000, 1'000'000)) + 1;
    caption("tl_popup.audio_start");
    // The limits are the clamped range moved up by one, as the field counts from 1. A stored start
    // of 0 shows as 1, and an entry of 25 posts 24. Clamping the 64-bit start before the cast
    // keeps it within an int.
    if (ImGui::DragInt("##audio_start", &start, 0.25f, -999'999, 1'000'001))
      actions.push_back(make_action<ActionTag::SetAudioStartFrame>(std::int32_t{start - 1}));
    // Both trims travel in one action, so a change to either sends the other along as it is shown.
    std::array<float, 2> trims{audio->trim_start, audio->trim_end};
    caption("tl_popup.trim_start");
    bool trimmed = ImGui::DragFloat("##trim_start", &trims[0], 0.01f, 0.0f, 3600.0f, "%.2f s", ImGuiSliderFlags_AlwaysClamp);
    caption("tl_popup.trim_end");
    // The `|=` always evaluates its right side, so this field is drawn even in a frame where the
    // first one changed; a short-circuiting `||` would make it vanish for that frame.
    trimmed |= ImGui::DragFloat("##trim_end", &trims[1], 0.01f, 0.0f, 3600.0f, "%.2f s", ImGuiSliderFlags_AlwaysClamp);
    if (trimmed) actions.push_back(make_action<ActionTag::SetAudioTrim>(RecordPayload::of(trims)));
    // The volume is a factor: 1.0 shows as 100 percent, and the top of 200 percent posts 2.0.
    float percent = audio->volume * 100.0f;
    caption("tl_popup.volume");
    if (ImGui::DragFloat("##volume", &percent, 0.5f, 0.0f, 200.0f, "%.0f %%", ImGuiSliderFlags_AlwaysClamp))
      actions.push_back(make_action<ActionTag::SetAudioGain>(percent / 100.0f));
    ImGui::EndTable();
  }
  bool muted = audio->muted;
  // The checkbox flips the local copy, and the action carries that wanted state rather than a
  // request to flip.
  if (ImGui::Checkbox(label("tl_popup.mute", "mute").c_str(), &muted)) actions.push_back(make_action<ActionTag::ToggleAudioMute>(std::uint8_t{muted}));
  bool embedded = audio->embedded;
  if (ImGui::Checkbox(label("tl_popup.embed", "embed").c_str(), &embedded)) {
    actions.push_back(make_action<ActionTag::SetEmbedAudio>(std::uint8_t{embedded}));
    // Unticking asks where to write the file: the panel opens over a closed popup.
    if (!embedded) ImGui::CloseCurrentPopup();
  }
  key_tooltip("tl_popup.embed_tip");
  bool scrub = audio->scrub;
  if (ImGui::Checkbox(label("tl_popup.scrub", "scrub").c_str(), &scrub)) actions.push_back(make_action<ActionTag::SetAudioScrub>(std::uint8_t{scrub}));
  key_tooltip("tl_popup.scrub_tip");
  ImGui::Separator();
  // Replacing posts the same action as loading into a document without a track.
  if (ImGui::Button(icon_label(icon::kFolderOpen, label("tl_popup.replace", "replace")).c_str())) {
    actions.push_back(make_action<ActionTag::LoadAudio>());
    ImGui::CloseCurrentPopup();
  }
  key_tooltip("tl_popup.replace_tip");
  ImGui::SameLine();
  if (ImGui::Button(icon_label(icon::kTrash, label("tl_popup.remove", "remove")).c_str())) {
    actions.push_back(make_action<ActionTag::RemoveAudio>());
    ImGui::CloseCurrentPopup();
  }
  key_tooltip("tl_popup.remove_tip");
}

void audio_track_settings_button(std::uint32_t frame_count, const AudioTrackView& audio,
                                 std::vector<AppAction>& actions) {
  // The popup is opened and begun under the same name in the same window and id scope; if the two
  // differed, the click would open nothing that BeginPopup could find.
  open_popup_on_click(ImGui::SmallButton((icon_utf8(kSettingsGlyph) + "##audio_settings").c_str()), "##audio_popup");
  key_tooltip("tl_popup.audio_settings_tip");
  if (ImGui::BeginPopup("##audio_popup")) {
    // The reference is wrapped in a temporary optional that holds a copy, so the panel takes its
    // branch with a track whenever it is opened from here.
    audio_track_panel(frame_count, audio, actions);
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  // Posts the opposite of the state shown, in the same form as the panel's checkbox: the wanted
  // state, not a flip.
  if (ImGui::SmallButton((icon_utf8(audio.muted ? kMutedGlyph : kSoundGlyph) + "##audio_mute").c_str()))
    actions.push_back(make_action<ActionTag::ToggleAudioMute>(std::uint8_t{!audio.muted}));
  key_tooltip(audio.muted ? "tl_popup.unmute_tip" : "tl_popup.mute_tip");
}

// ============================================================================ keys and timing

namespace {

// A key's interpolations, the key's own shown chosen (Exponential last, left out when the key
// cannot keep it); choosing one, even the chosen one, posts it and closes the menu.
template <class Choose>
void interpolation_list(std::uint8_t interpolation, Choose&& choose, bool exponential = true,
                        std::string_view interpolation_tip = "tl_keys.interp_tip") {
  // Leaves out the last entry by shortening the loop, which gives 5 of 6 names. It works only
  // while Exponential stays last in the table.
  const std::size_t listed = kInterpolationKeys.size() - (exponential ? 0 : 1);
  for (std::size_t i = 0; i < listed; ++i) {
    // The position in the table is the stored interpolation value, so reordering the names would
    // change what each choice posts. A value outside the listed ones simply leaves no entry
    // marked.
    if (ImGui::Selectable(label(kInterpolationKeys[i], kInterpolationKeys[i]).c_str(), interpolation == i)) {
      choose(static_cast<std::uint8_t>(i));
      ImGui::CloseCurrentPopup();
    }
    key_tooltip(interpolation_tip);
  }
}

// A key's menu: its interpolations, then Delete Key.
template <class Choose, class Remove>
void key_menu_body(std::uint8_t interpolation, std::string_view delete_tip, Choose&& choose, Remove&& remove,
                   bool exponential = true, std::string_view interpolation_tip = "tl_keys.interp_tip") {
  // The empty item sets a least width for the menu, whatever the length of the translated names.
  ImGui::Dummy({150, 0});
  interpolation_list(interpolation, choose, exponential, interpolation_tip);
  ImGui::Separator();
  if (ImGui::Selectable(icon_label(kDeleteKeyGlyph, label("tl_keys.delete_key", "delete_key")).c_str())) {
    remove();
    ImGui::CloseCurrentPopup();
  }
  key_tooltip(delete_tip);
}

// A row's name that scrubs its value when dragged sideways.
bool scrub_name(const std::string& name, const char* id, float& shown, float speed, float lo, float hi,
                std::vector<AppAction>& actions) {
  // Lays an invisible button over the space of the name and paints the text there itself, as a
  // plain text item could not be held and dragged. `shown` is in display units and changes only
  // when the function returns true.
  ImGui::AlignTextToFramePadding();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size{ImGui::CalcTextSize(name.c_str()).x, ImGui::GetFrameHeight()};
  ImGui::PushID(id);
  // ImGui asserts on a zero-sized invisible button, so an empty name still gets a width of one.
  ImGui::InvisibleButton("##scrub", {std::max(size.x, 1.0f), size.y});
  ImGui::PopID();
  // Lowered by the frame padding so the name lines up with the text of the field beside it.
  ImGui::GetWindowDrawList()->AddText({at.x, at.y + ImGui::GetStyle().FramePadding.y}, ImGui::GetColorU32(ImGuiCol_Text),
                                      name.c_str());
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  // Tested before the early return below: in the frame of the release the item is no longer
  // active, and the end of the edit would be missed.
  if (ImGui::IsItemDeactivated()) actions.push_back(make_action<ActionTag::EndAnimationEdit>());
  const ImGuiIO& io = ImGui::GetIO();
  if (!ImGui::IsItemActive() || io.MouseDelta.x == 0) return false;
  // Shift wins when both keys are held. At a speed of 0.5, moving 4 points adds 2, with Shift 20
  // and with Alt 0.2. Each frame adds its own movement to the value passed in, so the drag builds
  // on what the view reports.
  const float factor = io.KeyShift ? 10.0f : io.KeyAlt ? 0.1f : 1.0f;
  const float next = std::clamp(shown + io.MouseDelta.x * speed * factor, lo, hi);
  // Pushing on against a limit changes nothing, so no action is posted for it.
  if (next == shown) return false;
  shown = next;
  return true;
}

// A named value row in display units: the name scrubs the value when dragged sideways
// (`speed` a point, ten times that with Shift, a tenth with Alt), the field beside it drags or
// takes a typed value; both stay within lo .. hi. The release ends the running key edit, so
// each drag is one undo step.
bool scrub_row(std::string_view key, const char* id, float& shown, float speed, float lo, float hi, const char* format,
               std::vector<AppAction>& actions) {
  // The name is handled first and the field edits the same variable, so the field already shows
  // the scrubbed value in this frame. Both are drawn before their results are combined.
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  const bool changed_by_name = scrub_name(std::string(tr(key)), id, shown, speed, lo, hi, actions);
  ImGui::TableSetColumnIndex(1);
  ImGui::SetNextItemWidth(-1);
  const bool changed = ImGui::DragFloat(id, &shown, speed, lo, hi, format, ImGuiSliderFlags_AlwaysClamp);
  // Needed besides the popups' pointer check because a typed value can be finished from the
  // keyboard, with no press or release of a button.
  if (ImGui::IsItemDeactivated()) actions.push_back(make_action<ActionTag::EndAnimationEdit>());
  return changed || changed_by_name;
}

// The key's Ease row: its interpolation's name opens the interpolation list.
template <class Choose>
void ease_row(std::uint8_t interpolation, std::string_view id, Choose&& choose) {
  // Callers grey this row while no key sits at the current frame, because the choice is posted for
  // a key there.
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(tr("tl_keys.ease")).c_str());
  ImGui::SameLine();
  const std::string popup = "##ease_" + std::string(id);
  // A stored value past the end of the table shows the last name instead of reading outside it.
  const std::string_view name = kInterpolationKeys[std::min<std::size_t>(interpolation, kInterpolationKeys.size() - 1)];
  open_popup_on_click(ImGui::Button(label(name, "ease_" + std::string(id)).c_str()), popup.c_str());
  key_tooltip("tl_keys.ease_tip");
  if (ImGui::BeginPopup(popup.c_str())) {
    // Choosing an entry closes only this inner popup; the popup that holds the row stays open, as
    // neither is a menu.
    interpolation_list(interpolation, choose);
    ImGui::EndPopup();
  }
}

// Add Key (for more than one frame) and Delete (with a key at the current frame).
template <class Add, class Remove>
void key_buttons(std::uint32_t frame_count, bool key_here, std::string_view id, std::string_view add_tip,
                 std::string_view delete_tip, Add&& add, Remove&& remove) {
  // The id is passed as a begin and end pair because a string view need not end in a null
  // character. It separates the camera's buttons from the layer's.
  ImGui::PushID(id.data(), id.data() + id.size());
  // Adding needs two frames or more; deleting depends only on a key being at the current frame.
  ImGui::BeginDisabled(frame_count < 2);
  if (ImGui::Button(icon_label(kAddKeyGlyph, label("tl_keys.add_key", "add_key")).c_str())) add();
  ImGui::EndDisabled();
  key_tooltip(add_tip);
  ImGui::SameLine();
  ImGui::BeginDisabled(!key_here);
  if (ImGui::Button(icon_label(kDeleteKeyGlyph, label("tl_keys.delete", "delete_key")).c_str())) remove();
  ImGui::EndDisabled();
  key_tooltip(delete_tip);
  ImGui::PopID();
}

// A two-column grid of named value rows.
bool begin_value_grid(const char* id) {
  // The padding stays pushed while the table is open and is popped by end_value_grid. When the
  // table does not open it is popped here, so callers must call end_value_grid only after a true
  // result.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {4, 2});
  const bool open = ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingStretchProp);
  if (!open) ImGui::PopStyleVar();
  return open;
}
void end_value_grid() {
  ImGui::EndTable();
  ImGui::PopStyleVar();
}

constexpr float kPercent = 100.0f;
// Degrees in one radian; the next constant is the way back, so 90 degrees becomes about 1.5708.
constexpr float kDegrees = 57.29578f;
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr char32_t kLinkGlyph = 0xE2E2, kLinkBreakGlyph = 0xE2E4;

}  // namespace

// The key is named by its layer's position and its frame, so both must still be those of the key
// the menu was opened on.
void layer_key_menu(std::uint64_t layer_index, std::uint32_t frame, std::uint8_t interpolation,
                    std::vector<AppAction>& actions) {
  key_menu_body(
      interpolation, "tl_keys.delete_key_tip",
      [&](std::uint8_t i) {
        actions.push_back(make_action<ActionTag::SetLayerKeyInterpolation>(
            RecordPayload::of(LayerKeyInterpolationRequest{layer_index, frame, i})));
      },
      [&] { actions.push_back(make_action<ActionTag::DeleteLayerKey>(payload::U64U32{layer_index, frame})); });
}

void channel_key_menu(const ChannelKeyRef& key, std::optional<std::uint8_t> interpolation, float value,
                      std::vector<AppAction>& actions) {
  // No interpolation means that the channel has no key at this frame, so the menu offers to add
  // one with the given value instead of editing.
  if (!interpolation) {
    ImGui::Dummy({150, 0});
    // Widened before adding one, so the largest 32-bit frame does not wrap round to 0.
    const std::string text = tr_args("tl_graph.add_key_at", {{"frame", std::to_string(std::uint64_t{key.frame} + 1)}});
    if (ImGui::Selectable(icon_label(kAddKeyGlyph, text + "##graph_add_key").c_str())) {
      actions.push_back(make_action<ActionTag::SetChannelKey>(RecordPayload::of(ChannelKeyValueRequest{key, value})));
      // Setting a key is a continuous edit that later values could join; ending it at once makes
      // the added key an undo step of its own.
      actions.push_back(make_action<ActionTag::EndAnimationEdit>());
      ImGui::CloseCurrentPopup();
    }
    key_tooltip("tl_graph.add_key_tip");
    return;
  }
  // Whether Exponential is offered depends on the channel, and the entries get the tooltip for
  // channels. The layer and camera menus keep the defaults and list all six.
  key_menu_body(
      *interpolation, "tl_keys.delete_key_tip",
      [&](std::uint8_t i) {
        actions.push_back(make_action<ActionTag::SetChannelKeyInterpolation>(
            RecordPayload::of(ChannelKeyInterpolationRequest{key, i})));
      },
      [&] { actions.push_back(make_action<ActionTag::DeleteChannelKey>(RecordPayload::of(key))); },
      channel_keeps_exponential(key.channel), "tl_keys.interp_channel_tip");
}

void camera_key_menu(std::uint32_t frame, std::uint8_t interpolation, std::vector<AppAction>& actions) {
  key_menu_body(
      interpolation, "tl_camera.delete_key_tip",
      [&](std::uint8_t i) {
        actions.push_back(make_action<ActionTag::SetCameraKeyInterpolation>(payload::U64U8{frame, i}));
      },
      [&] { actions.push_back(make_action<ActionTag::DeleteCameraKey>(frame)); });
}

void camera_keys_popup(const CameraKeysView& camera, std::uint32_t frame_count, std::uint32_t current_frame,
                       std::vector<AppAction>& actions) {
  end_edit_at_pointer_change(actions);
  ImGui::Dummy({220, 0});
  heading("tl_camera.heading");
  // The explicit width limits the clickable area to the text; a selectable would otherwise fill
  // the whole row.
  if (ImGui::Selectable(label("tl_camera.show_track", "show_track").c_str(), camera.track_shown, 0,
                        {ImGui::CalcTextSize(std::string(tr("tl_camera.show_track")).c_str()).x, 0}))
    actions.push_back(make_action<ActionTag::ToggleCameraTrack>());
  key_tooltip("tl_camera.show_track_tip");
  ImGui::Separator();
  weak(tr_args("tl_keys.frame", {{"frame", std::to_string(current_frame + 1)}}));
  weak(std::string(tr("tl_keys.scrub_hint")));
  // With a single frame the values are shown but cannot be changed. The block is opened and closed
  // outside the test of the grid, so it stays balanced if the table does not open.
  ImGui::BeginDisabled(frame_count < 2);
  if (begin_value_grid("##camera_values")) {
    // A copy of the whole sample, because the action sends every value together. Raising the zoom
    // from 100 to 150 percent posts a zoom of 1.5 with the centre and rotation as they were.
    CameraSample v = camera.values;
    float cx = v.center_x * kPercent, cy = v.center_y * kPercent, zoom = v.zoom * kPercent, turn = v.rotation * kDegrees;
    bool changed = false;
    // Each value is converted back only when its own row changed, so the others are posted exactly
    // as stored and not after a round trip through percent or degrees.
    if (scrub_row("tl_camera.center_x", "##center_x", cx, 0.3f, -100.0f, 200.0f, "%.1f%%", actions)) v.center_x = cx / kPercent, changed = true;
    if (scrub_row("tl_camera.center_y", "##center_y", cy, 0.3f, -100.0f, 200.0f, "%.1f%%", actions)) v.center_y = cy / kPercent, changed = true;
    if (scrub_row("tl_camera.zoom", "##zoom", zoom, 0.5f, 10.0f, 3200.0f, "%.0f%%", actions)) v.zoom = zoom / kPercent, changed = true;
    if (scrub_row("tl_camera.rotation", "##camera_rotation", turn, 0.5f, -180.0f, 180.0f, "%.1f\u00b0", actions))
      v.rotation = turn * kRadiansPerDegree, changed = true;
    end_value_grid();
    // Posted once after all rows, so a frame yields at most one values action, however many rows
    // changed.
    if (changed)
      actions.push_back(make_action<ActionTag::SetCameraKeyValues>(RecordPayload::of(CameraKeyValuesRequest{current_frame, v})));
  }
  ImGui::EndDisabled();
  ImGui::Separator();
  key_buttons(
      frame_count, camera.key_here, "camera", "tl_camera.add_key_tip", "tl_camera.delete_key_tip",
      [&] { actions.push_back(make_action<ActionTag::AddCameraKey>()); },
      [&] { actions.push_back(make_action<ActionTag::DeleteCameraKey>(current_frame)); });
  ImGui::BeginDisabled(!camera.key_here);
  ease_row(camera.values.interpolation, "camera", [&](std::uint8_t i) {
    actions.push_back(make_action<ActionTag::SetCameraKeyInterpolation>(payload::U64U8{current_frame, i}));
  });
  ImGui::EndDisabled();
}

// The localisation key of a timing operation's title ("_tip": its description).
std::string timing_key(const TimingOperation& op) {
  // The names are in the order of the kinds' values. An operation of the kind with value 0 and
  // amount 2 gives "tl_timing.hold_2". Separators have no name here, so callers must skip them
  // first.
  static constexpr std::array<std::string_view, 5> kKinds{"hold", "multiply", "keep", "reverse", "repeat"};
  return fmt::format("tl_timing.{}_{}", kKinds[static_cast<std::size_t>(op.kind)], op.amount);
}

void timing_submenu(const std::optional<std::pair<std::uint32_t, std::uint32_t>>& selection,
                    std::uint32_t frame_count, std::uint32_t frame, std::uint64_t layer_index,
                    const std::string& layer_name, std::vector<AppAction>& actions) {
  ImGui::Dummy({200, 0});
  // The selection counts only if it spans more than one frame and holds the clicked one. With
  // frames 3 to 7 selected, a click on 5 announces 4 to 8, counted from one; a click on 9
  // announces frame 10 alone. This picks the text only: the request below carries the clicked
  // frame, not the range.
  const bool ranged = selection && selection->first < selection->second && selection->first <= frame &&
                      frame <= selection->second;
  weak(ranged ? tr_args("tl_keys.timing_range", {{"first", std::to_string(selection->first + 1)},
                                                  {"last", std::to_string(selection->second + 1)},
                                                  {"layer", layer_name}})
              : tr_args("tl_keys.timing_frame", {{"frame", std::to_string(frame + 1)}, {"layer", layer_name}}));
  weak(std::string(tr("tl_keys.timing_hint")));
  ImGui::Separator();
  // A document with one frame gets the short list of operations.
  for (const TimingOperation& op : timing_operations(frame_count == 1 ? TimingListForm::Short : TimingListForm::Full)) {
    // Handled before timing_key, whose table of names has no entry for a separator.
    if (op.kind == TimingKind::Separator) {
      ImGui::Separator();
      continue;
    }
    const std::string key = timing_key(op);
    if (ImGui::Selectable(label(key, key).c_str())) {
      actions.push_back(make_action<ActionTag::RetimeDrawings>(
          RecordPayload::of(RetimeRequest{layer_index, frame, op.kind, op.amount})));
      ImGui::CloseCurrentPopup();
    }
    key_tooltip(key + "_tip");
  }
}

void layer_keyframes_popup(const LayerKeysView& keys, std::uint32_t frame_count, std::uint32_t current_frame,
                           std::vector<AppAction>& actions) {
  end_edit_at_pointer_change(actions);
  ImGui::Dummy({220, 0});
  heading("tl_keys.heading");
  weak(tr_args("tl_keys.frame", {{"frame", std::to_string(current_frame + 1)}}));
  weak(std::string(tr("tl_keys.scrub_hint")));
  // A canvas size of 0 is taken as 1, since positions are divided by the width and height below.
  const float width = static_cast<float>(std::max<std::uint32_t>(keys.canvas_width, 1));
  const float height = static_cast<float>(std::max<std::uint32_t>(keys.canvas_height, 1));
  ImGui::BeginDisabled(frame_count < 2);
  if (begin_value_grid("##layer_key_transform")) {
    TrackSample v = keys.pose;
    // Positions are stored as fractions of the canvas and shown in pixels: 0.25 on a canvas 1920
    // wide shows as 480, and dragging it to 960 posts 0.5. The limits allow four canvas sizes
    // either way.
    float px = v.position_x * width, py = v.position_y * height, sx = v.scale_x * kPercent, sy = v.scale_y * kPercent;
    float turn = v.rotation * kDegrees, opacity = v.opacity * kPercent;
    bool changed = false;
    if (scrub_row("tl_keys.position_x", "##position_x", px, 1.0f, -4 * width, 4 * width, "%.0f px", actions))
      v.position_x = px / width, changed = true;
    if (scrub_row("tl_keys.position_y", "##position_y", py, 1.0f, -4 * height, 4 * height, "%.0f px", actions))
      v.position_y = py / height, changed = true;
    // The scales: linked (the default) a change of either sets both.
    ImGuiStorage* memory = ImGui::GetStateStorage();
    // The link is kept per window, not in the document, and counts as on until it is first
    // switched off.
    const ImGuiID link_id = ImGui::GetID("layer_key_scale_link");
    // Read once before the rows, so both follow the same state in this frame; a click on the link
    // button takes effect in the next one.
    const bool linked = memory->GetInt(link_id, 1) != 0;
    // Like scrub_row, but with room for the link button beside the name. The button shares the
    // name's cell, so it has to be drawn before the move to the second column.
    const auto scale_row = [&](std::string_view key, const char* id, float& shown, bool with_link) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      bool moved = scrub_name(std::string(tr(key)), id, shown, 0.5f, 10.0f, 3200.0f, actions);
      if (with_link) {
        ImGui::SameLine();
        // The push and the pop below both test `linked`, which the click does not alter, so the
        // style stack stays balanced in the frame of the click.
        if (linked) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        if (ImGui::SmallButton((icon_utf8(linked ? kLinkGlyph : kLinkBreakGlyph) + "##scale_link").c_str()))
          memory->SetInt(link_id, linked ? 0 : 1);
        if (linked) ImGui::PopStyleColor();
        key_tooltip("tl_keys.scale_link_tip");
      }
      ImGui::TableSetColumnIndex(1);
      ImGui::SetNextItemWidth(-1);
      moved |= ImGui::DragFloat(id, &shown, 0.5f, 10.0f, 3200.0f, "%.0f%%", ImGuiSliderFlags_AlwaysClamp);
      if (ImGui::IsItemDeactivated()) actions.push_back(make_action<ActionTag::EndAnimationEdit>());
      return moved;
    };
    if (scale_row("tl_keys.scale_x", "##scale_x", sx, true)) {
      v.scale_x = sx / kPercent, changed = true;
      // Linked scales become equal; their ratio is not kept. From 100 and 200 percent, dragging
      // the first to 150 sets both to 150.
      if (linked) v.scale_y = v.scale_x;
    }
    if (scale_row("tl_keys.scale_y", "##scale_y", sy, false)) {
      v.scale_y = sy / kPercent, changed = true;
      if (linked) v.scale_x = v.scale_y;
    }
    if (scrub_row("tl_keys.rotation", "##rotation", turn, 0.5f, -180.0f, 180.0f, "%.1f\u00b0", actions))
      v.rotation = turn * kRadiansPerDegree, changed = true;
    // The extra clamp holds the stored opacity within 0 to 1 after the division.
    if (scrub_row("tl_keys.opacity", "##opacity", opacity, 0.5f, 0.0f, 100.0f, "%.0f%%", actions))
      v.opacity = std::clamp(opacity / kPercent, 0.0f, 1.0f), changed = true;
    end_value_grid();
    if (changed) {
      actions.push_back(make_action<ActionTag::SetLayerKeyValues>(
          RecordPayload::of(LayerKeyValuesRequest{keys.layer_index, current_frame, v})));
    }
  }
  ImGui::EndDisabled();
  // The point the layer turns and scales about, once it has keys.
  ImGui::BeginDisabled(!keys.has_keys);
  if (begin_value_grid("##layer_key_anchor")) {
    // The anchor uses the same fractions as the position, so 0.5 on a canvas 1080 high shows as
    // 540. It goes out in an action of its own that carries no frame, unlike the key values above.
    float ax = keys.pivot[0] * width, ay = keys.pivot[1] * height;
    std::array<float, 2> pivot = keys.pivot;
    bool moved = false;
    if (scrub_row("tl_keys.anchor_x", "##pivot_x", ax, 1.0f, -4 * width, 4 * width, "%.0f px", actions)) pivot[0] = ax / width, moved = true;
    if (scrub_row("tl_keys.anchor_y", "##pivot_y", ay, 1.0f, -4 * height, 4 * height, "%.0f px", actions)) pivot[1] = ay / height, moved = true;
    end_value_grid();
    if (moved)
      actions.push_back(make_action<ActionTag::SetLayerPivot>(RecordPayload::of(LayerPivotRequest{keys.layer_index, pivot[0], pivot[1]})));
  }
  ImGui::EndDisabled();
  ImGui::Separator();
  // The delete button names the layer and the current frame, while the add button sends only the
  // layer.
  key_buttons(
      frame_count, keys.key_here, "layer", "tl_keys.add_key_tip", "tl_keys.delete_key_tip",
      [&] { actions.push_back(make_action<ActionTag::AddTransformKey>(keys.layer_index)); },
      [&] { actions.push_back(make_action<ActionTag::DeleteLayerKey>(payload::U64U32{keys.layer_index, current_frame})); });
  ImGui::BeginDisabled(!keys.key_here);
  ease_row(keys.pose.interpolation, "layer", [&](std::uint8_t i) {
    actions.push_back(make_action<ActionTag::SetLayerKeyInterpolation>(
        RecordPayload::of(LayerKeyInterpolationRequest{keys.layer_index, current_frame, i})));
  });
  ImGui::EndDisabled();
  ImGui::Separator();

  // The layer it follows: a name from the rows, or the position when no row has it.
  auto name_of = [&](std::uint64_t index) {
    // The candidates hold pairs of layer position and name, searched in turn. If the followed
    // layer is not among them, its position is shown counted from one: 3 becomes number 4.
    for (const auto& [i, name] : keys.candidates)
      if (i == index) return name;
    return tr_args("tl_keys.parent_layer", {{"number", std::to_string(index + 1)}});
  };
  const std::string shown = keys.parent_index ? name_of(*keys.parent_index) : std::string(tr("tl_keys.parent_none"));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(tr("tl_keys.parent")).c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(150);
  if (begin_click_combo("##parent", shown.c_str())) {
    // Following nothing is posted as an empty optional, and this entry is marked while no parent
    // is set.
    if (ImGui::Selectable(label("tl_keys.parent_none", "none").c_str(), !keys.parent_index))
      actions.push_back(make_action<ActionTag::SetLayerParent>(RecordPayload::of(LayerParentRequest{keys.layer_index, std::nullopt})));
    for (const auto& [index, name] : keys.candidates) {
      // Two layers may bear the same name, so the position keeps their entries apart.
      ImGui::PushID(static_cast<int>(index));
      if (ImGui::Selectable(name.c_str(), keys.parent_index == index))
        actions.push_back(make_action<ActionTag::SetLayerParent>(RecordPayload::of(LayerParentRequest{keys.layer_index, index})));
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  key_tooltip("tl_keys.parent_tip");
  ImGui::Separator();
  // Clearing depends on the layer having keys at all, not on one at the current frame as the
  // delete button does.
  ImGui::BeginDisabled(!keys.has_keys);
  if (ImGui::Button(icon_label(kDeleteKeyGlyph, label("tl_keys.clear_keys", "clear_keys")).c_str()))
    actions.push_back(make_action<ActionTag::ClearTransformKeys>(keys.layer_index));
  ImGui::EndDisabled();
  key_tooltip("tl_keys.clear_keys_tip");
}

}  // namespace quoril
