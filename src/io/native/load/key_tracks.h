// Key tracks for saving. A saved document stores keys per frame (every channel of a camera
// or layer track at one key frame, with one interpolation) and, for tracks that form cannot
// express, per channel. These decide which tracks need the per-channel form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "animation/timeline.h"
#include "animation/timeline_ops.h"  // collect_key_frames
#include "records/doc_extension_records.h"

namespace quoril {

inline constexpr std::uint8_t kCameraChannelType = 6;  // camera channel k has type 6 + k

struct KeyValueCheck {
  bool enabled = false;
  std::size_t a = 0, b = 0;
};
// Channels 0..N-1 keyed at the same frames with one interpolation code (at most 2) per frame,
// and, with the check, channel a equal to channel b at every key.
bool track_keys_uniform(std::span<const KeyChannel> channels, std::size_t channel_count, KeyValueCheck check);

// The per-channel tracks of the camera and of layer transform tracks that are not uniform,
// and every keyed property channel; tracks of layers outside `unique_ids` are left out.
// Camera tracks carry owner 0.
std::vector<ChannelKeyTrack> collect_channel_key_tracks(
    const Timeline& timeline, const std::unordered_set<std::uint64_t>& unique_ids);

}  // namespace quoril
