// The rules the timeline keeps its data within, applied whenever data is put into it (a
// loaded document, later the frame commands).
#pragma once

#include "animation/timeline.h"

namespace quoril {

inline constexpr std::size_t kMaxOnionMarkers = 8;

// The value within lo..hi; a value that is not finite gives the fallback.
float clamp_finite(float v, float lo, float hi, float fallback);
inline constexpr std::int64_t kMaxOnionOffset = 12;

// Offsets must be nonzero within -12..12; a marker equal in kind and value to an earlier one
// goes; opacity within 0.05..1 (not finite: 0.45); at most 8 markers stay.
void sanitize_onion_markers(std::vector<OnionMarker>& markers);

// ---- the marker list, as the onion commands edit it (markers take the onion opacity)
inline constexpr std::uint32_t kMaxOnionFrames = 12;
// False for 0, an offset past 12 either way, one already listed or a full list.
bool add_offset_marker(Timeline& t, std::int64_t offset);
// Removes the frame's pin (false), else pins it (true) unless the list is full (false).
bool toggle_pinned_marker(Timeline& t, std::uint32_t frame);
// The same for the marker of the active layer's previous keyed pose.
bool toggle_previous_key_marker(Timeline& t);
bool onion_markers_full(const Timeline& t);
void remove_onion_marker(Timeline& t, std::size_t index);
// A finite opacity is held to 0.05..1; any other leaves the marker as it was.
void set_onion_marker_opacity(Timeline& t, std::size_t index, float opacity);
// The settings commands: at most 12 ghosts a side, opacity within 0.05..1 (not finite: kept).
void set_onion_frames(OnionSettings& onion, std::uint32_t before, std::uint32_t after);
void set_onion_opacity(OnionSettings& onion, float opacity);

// Camera channels: pan (0, 1) within -4..4 (not finite: 0.5), zoom (2) within 0.05..64 (not
// finite: 1), rotation (3) not finite: 0; Exponential (5) becomes Linear (1) except on zoom.
void sanitize_camera_track(LayerKeyTrack& camera);

// Opacity within 0.05..1 (not finite: 0.45), each tint component within 0..1 (not finite: 0);
// the frame counts stay as stored.
void sanitize_onion_settings(OnionSettings& onion);

// A stored range whose start lies after its end starts at its end.
std::optional<std::pair<std::uint32_t, std::uint32_t>> ordered_loop_range(
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range);

// Where fresh cel ids start after loading: one past the largest id the cels and keys use
// (1 without any); none when that id is the largest one, the id space being used up.
inline constexpr const char* kCelIdsExhausted =
    "The saved animation has exhausted its cel IDs. Keep the original file for recovery.";
std::optional<std::uint64_t> next_cel_id_after(const Timeline& t);

// Offset within -1,000,000..1,000,000 (read as signed), volume within 0..2 (not finite: 1),
// timing values at least 0.
void sanitize_audio_track(AudioTrack& track);

}  // namespace quoril
