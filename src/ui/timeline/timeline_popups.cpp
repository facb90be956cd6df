// Index: small helpers; onion skin popup; audio track panel.
#include "ui/timeline/timeline_popups.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "animation/timeline_rules.h"
#include "ui/gui/icons.h"

namespace quoril {

namespace {

constexpr char32_t kPinGlyph = 0xE3E2, kUnpinGlyph = 0xE3E4, kSettingsGlyph = 0xE434, kMutedGlyph = 0xE45A,
                   kSoundGlyph = 0xE44A;

void tooltip(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

void heading(const char* text) {
  ImGui::TextUnformatted(text);
  ImGui::Dummy({0, 2});
}

void weak(const std::string& text) { ImGui::TextDisabled("%s", text.c_str()); }

// A caption in the first column of a two-column grid, the control in the second.
void caption(const char* text) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  ImGui::TableSetColumnIndex(1);
  ImGui::SetNextItemWidth(-1);
}

// A press or release of any pointer button this frame: the running continuous edit ends, so
// the next drag or typed value starts an undo step of its own.
void end_edit_at_pointer_change(std::vector<AppAction>& actions) {
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) {
    if (ImGui::IsMouseClicked(b) || ImGui::IsMouseReleased(b)) {
      actions.push_back(make_action<ActionTag::EndAnimationEdit>());
      return;
    }
  }
}

bool tint_button(const char* id, const std::array<float, 3>& tint, std::array<float, 3>& out) {
  out = tint;
  return ImGui::ColorEdit3(id, out.data(), ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
}

std::string marker_label(const OnionMarker& m) {
  switch (m.kind) {
    case OnionMarkerKind::PinnedFrame: return fmt::format("Frame {}", m.value + 1);
    case OnionMarkerKind::PreviousKey: return "Previous key";
    case OnionMarkerKind::Offset: break;
  }
  return m.value >= 0 ? fmt::format("{} ahead", m.value) : fmt::format("{} back", -m.value);
}

const char* marker_hover(const OnionMarker& m) {
  switch (m.kind) {
    case OnionMarkerKind::PinnedFrame: return "Pinned: this frame ghosts wherever the playhead is";
    case OnionMarkerKind::PreviousKey: return "The active layer's last keyed pose before the playhead";
    case OnionMarkerKind::Offset: break;
  }
  return "Offset: this many frames from the playhead";
}

}  // namespace

// ============================================================================ onion skin

void onion_skin_popup(const OnionSettings& onion, const std::vector<OnionMarker>& markers, std::uint32_t frame_count,
                      std::uint32_t current_frame, std::vector<AppAction>& actions) {
  ImGui::Dummy({180, 0});
  heading("Onion skin");
  if (ImGui::BeginTable("##onion_settings", 2)) {
    ImGui::TableSetupColumn("caption", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed, 120);
    int before = static_cast<int>(std::min<std::uint32_t>(onion.frames_before, 12));
    int after = static_cast<int>(std::min<std::uint32_t>(onion.frames_after, 12));
    caption("Before");
    if (ImGui::DragInt("##before", &before, 0.1f, 0, 12, "%d", ImGuiSliderFlags_AlwaysClamp))
      actions.push_back(make_action<ActionTag::SetOnionBefore>(static_cast<std::uint32_t>(before)));
    tooltip("Ghost frames before the current one");
    caption("After");
    if (ImGui::DragInt("##after", &after, 0.1f, 0, 12, "%d", ImGuiSliderFlags_AlwaysClamp))
      actions.push_back(make_action<ActionTag::SetOnionAfter>(static_cast<std::uint32_t>(after)));
    tooltip("Ghost frames after the current one");
    float opacity = onion.opacity;
    caption("Opacity");
    if (ImGui::SliderFloat("##opacity", &opacity, 0.05f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp))
      actions.push_back(make_action<ActionTag::SetOnionOpacity>(opacity));
    std::array<float, 3> tint{};
    caption("Past");
    if (tint_button("##past", onion.tint_before, tint))
      actions.push_back(make_action<ActionTag::SetOnionTintBefore>(RecordPayload::of(tint)));
    tooltip("Tint for earlier frames");
    caption("Future");
    if (tint_button("##future", onion.tint_after, tint))
      actions.push_back(make_action<ActionTag::SetOnionTintAfter>(RecordPayload::of(tint)));
    tooltip("Tint for later frames");
    ImGui::EndTable();
  }
  ImGui::Dummy({0, 4});
  ImGui::Separator();

  heading("Markers");
  if (markers.empty()) weak("Pin a key pose or add an offset; each keeps its own opacity.");
  if (!markers.empty() && ImGui::BeginTable("##onion_markers", 3)) {
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("opacity", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("remove", ImGuiTableColumnFlags_WidthFixed);
    for (std::size_t n = 0; n < markers.size(); ++n) {
      const OnionMarker& m = markers[n];
      ImGui::PushID(static_cast<int>(n));
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(marker_label(m).c_str());
      tooltip(marker_hover(m));
      ImGui::TableSetColumnIndex(1);
      ImGui::SetNextItemWidth(-1);
      float opacity = m.opacity;
      if (ImGui::SliderFloat("##marker_opacity", &opacity, 0.05f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp))
        actions.push_back(make_action<ActionTag::SetOnionMarkerOpacity>(payload::U32F32{static_cast<std::uint32_t>(n), opacity}));
      tooltip("This marker's opacity");
      ImGui::TableSetColumnIndex(2);
      if (ImGui::SmallButton(icon_utf8(icon::kX).c_str()))
        actions.push_back(make_action<ActionTag::RemoveOnionMarker>(static_cast<std::uint32_t>(n)));
      tooltip("Remove this marker");
      ImGui::PopID();
    }
    ImGui::EndTable();
  }

  const bool full = markers.size() >= kMaxOnionMarkers;
  const bool several = frame_count >= 2;
  const bool pinned = std::any_of(markers.begin(), markers.end(), [&](const OnionMarker& m) {
    return m.kind == OnionMarkerKind::PinnedFrame && m.value == static_cast<std::int64_t>(current_frame);
  });
  const bool can_pin = several && (pinned || !full);
  ImGui::BeginDisabled(!can_pin);
  const std::string pin = pinned ? fmt::format("{}  Unpin frame {}", icon_utf8(kUnpinGlyph), current_frame + 1)
                                 : fmt::format("{}  Pin frame {}", icon_utf8(kPinGlyph), current_frame + 1);
  if (ImGui::Button(pin.c_str()) && can_pin) actions.push_back(make_action<ActionTag::PinOnionFrame>(current_frame));
  ImGui::EndDisabled();
  tooltip(can_pin ? "Keep this frame ghosted wherever the playhead goes"
          : !several ? "Needs more than one frame"
                     : "The marker list is full");

  // The offset waits in the toolkit's memory until it is added.
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID("##onion_offset");
  int offset = memory->GetInt(key, -2);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Offset");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(70);
  if (ImGui::DragInt("##offset", &offset, 0.1f, -12, 12, "%d", ImGuiSliderFlags_AlwaysClamp)) memory->SetInt(key, offset);
  tooltip("Frames from the playhead: negative = earlier, positive = later");
  ImGui::SameLine();
  const bool can_add = !full && offset != 0;
  ImGui::BeginDisabled(!can_add);
  if (ImGui::Button("Add##offset") && can_add) actions.push_back(make_action<ActionTag::AddOnionMarker>(std::int32_t{offset}));
  ImGui::EndDisabled();
  tooltip(can_add ? "Ghost that offset with its own opacity"
          : offset != 0 ? "The marker list is full"
                        : "An offset of 0 is the frame you are drawing");
}

// ============================================================================ audio track

void audio_track_panel(std::uint32_t frame_count, const std::optional<AudioTrackView>& audio,
                       std::vector<AppAction>& actions) {
  end_edit_at_pointer_change(actions);
  ImGui::Dummy({240, 0});
  heading("Audio Track");
  if (!audio) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 240);
    ImGui::TextUnformatted("No audio in this document. One track per document; WAV, MP3, OGG, FLAC, M4A, AAC or an MP4's audio.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy({0, 4});
    const bool can_load = frame_count >= 2;
    ImGui::BeginDisabled(!can_load);
    if (ImGui::Button(icon_label(icon::kFolderOpen, "Load audio").c_str()) && can_load) {
      actions.push_back(make_action<ActionTag::LoadAudio>());
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    tooltip("Pick an audio file to play with the animation (needs more than one frame)");
    return;
  }
  ImGui::TextUnformatted(audio->name.c_str());
  weak(audio_status_text(*audio));
  ImGui::Separator();
  if (ImGui::BeginTable("##audio_placement", 2, 0)) {
    ImGui::TableSetupColumn("caption", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed, 130);
    // Shown one-based, as the ruler counts frames.
    int start = static_cast<int>(std::clamp<std::int64_t>(audio->start_frame, -1'000'000, 1'000'000)) + 1;
    caption("Starts at frame");
    if (ImGui::DragInt("##audio_start", &start, 0.25f, -999'999, 1'000'001))
      actions.push_back(make_action<ActionTag::SetAudioStartFrame>(std::int32_t{start - 1}));
    std::array<float, 2> trims{audio->trim_start, audio->trim_end};
    caption("Trim start");
    bool trimmed = ImGui::DragFloat("##trim_start", &trims[0], 0.01f, 0.0f, 3600.0f, "%.2f s", ImGuiSliderFlags_AlwaysClamp);
    caption("Trim end");
    trimmed |= ImGui::DragFloat("##trim_end", &trims[1], 0.01f, 0.0f, 3600.0f, "%.2f s", ImGuiSliderFlags_AlwaysClamp);
    if (trimmed) actions.push_back(make_action<ActionTag::SetAudioTrim>(RecordPayload::of(trims)));
    float percent = audio->volume * 100.0f;
    caption("Volume");
    if (ImGui::DragFloat("##volume", &percent, 0.5f, 0.0f, 200.0f, "%.0f %%", ImGuiSliderFlags_AlwaysClamp))
      actions.push_back(make_action<ActionTag::SetAudioGain>(percent / 100.0f));
    ImGui::EndTable();
  }
  bool muted = audio->muted;
  if (ImGui::Checkbox("Mute", &muted)) actions.push_back(make_action<ActionTag::ToggleAudioMute>(std::uint8_t{muted}));
  bool scrub = audio->scrub;
  if (ImGui::Checkbox("Scrub audio", &scrub)) actions.push_back(make_action<ActionTag::SetAudioScrub>(std::uint8_t{scrub}));
  tooltip("Play one frame's slice when the playhead moves (a preference)");
  ImGui::Separator();
  if (ImGui::Button(icon_label(icon::kFolderOpen, "Replace").c_str())) {
    actions.push_back(make_action<ActionTag::LoadAudio>());
    ImGui::CloseCurrentPopup();
  }
  tooltip("Pick another audio file");
  ImGui::SameLine();
  if (ImGui::Button(icon_label(icon::kTrash, "Remove").c_str())) {
    actions.push_back(make_action<ActionTag::RemoveAudio>());
    ImGui::CloseCurrentPopup();
  }
  tooltip("Remove the audio track from the document");
}

void audio_track_settings_button(std::uint32_t frame_count, const AudioTrackView& audio,
                                 std::vector<AppAction>& actions) {
  if (ImGui::SmallButton((icon_utf8(kSettingsGlyph) + "##audio_settings").c_str())) ImGui::OpenPopup("##audio_popup");
  tooltip("Audio track settings");
  if (ImGui::BeginPopup("##audio_popup")) {
    audio_track_panel(frame_count, audio, actions);
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  if (ImGui::SmallButton((icon_utf8(audio.muted ? kMutedGlyph : kSoundGlyph) + "##audio_mute").c_str()))
    actions.push_back(make_action<ActionTag::ToggleAudioMute>(std::uint8_t{!audio.muted}));
  tooltip(audio.muted ? "Unmute the audio" : "Mute the audio");
}

}  // namespace quoril
