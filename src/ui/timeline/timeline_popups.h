// The bodies of the timeline's popups: the onion skin settings of the transport bar (ghost
// counts, opacity, tints and the marker list) and the audio track panel, with the audio
// row's settings and mute buttons that open it. Like the rest of the panel they change
// nothing: every control appends an action.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "animation/timeline.h"
#include "ui/commands/app_action.h"
#include "ui/timeline/timeline_text.h"

namespace quoril {

// Onion skin settings, the markers (pin the current frame, add an offset, each with its own
// opacity) of the timeline of `frame_count` frames at `current_frame`.
void onion_skin_popup(const OnionSettings& onion, const std::vector<OnionMarker>& markers, std::uint32_t frame_count,
                      std::uint32_t current_frame, std::vector<AppAction>& actions);

// The audio track panel: without a track the Load button, with one its status, start frame,
// trims, volume, mute, the scrub preference and Replace / Remove. A press or release of the
// pointer in a frame the panel shows ends the running audio edit, so a drag is one undo step.
void audio_track_panel(std::uint32_t frame_count, const std::optional<AudioTrackView>& audio,
                       std::vector<AppAction>& actions);

// The audio row header's buttons: the settings popup (the panel above) and mute.
void audio_track_settings_button(std::uint32_t frame_count, const AudioTrackView& audio,
                                 std::vector<AppAction>& actions);

}  // namespace quoril
