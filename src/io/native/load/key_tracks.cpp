/*
 * Picks out the keys that have to be saved channel by channel and flattens them into owner,
 * channel type and key list. collect_channel_key_tracks puts the camera and the layer transform
 * tracks through track_keys_uniform and emits those that fail; keyed property channels skip that
 * test. The output order is camera, transform tracks, property channels.
 */
#include "io/native/load/key_tracks.h"

#include <algorithm>

#include "animation/timeline_load.h"

namespace quoril {

namespace {

// Per-key records carry Hold, Linear or Smooth; the other interpolations go out per channel.
constexpr KeyInterpolation kMaxUniformInterpolation = KeyInterpolation::Smooth;

bool any_key(std::span<const KeyChannel> channels, std::size_t n) {
  return std::any_of(channels.begin(), channels.begin() + n,
                     [](const KeyChannel& c) { return !c.empty(); });
}

std::vector<ChannelKeyData> channel_keys(const KeyChannel& channel) {
  std::vector<ChannelKeyData> keys;
  keys.reserve(channel.size());
  for (const auto& [frame, key] : channel) keys.push_back({frame, key.value, byte_of(key.interpolation)});
  return keys;
}

// A uniform track whose scale equals its rotation at every key would bake into per-key
// records that a loader takes for the earlier (scale X, scale Y, rotation) form; such a
// track goes out per channel too (see layer_keys_in_earlier_form).
bool reads_as_earlier_key_form(const LayerKeyTrack& track) {
  // The caller tests uniformity first, so channels 2 and 3 already agree at each key and comparing
  // 2 with 4 settles it. A track with 1.0 in all three at each key matches; a single key with 0 in
  // channel 4 ends the match.
  const KeyChannel& scale = track.channels[2];
  const KeyChannel& rotation = track.channels[4];
  return std::all_of(scale.begin(), scale.end(), [&](const auto& key) {
    const auto other = rotation.find(key.first);
    return other != rotation.end() && other->second.value == key.second.value;
  });
}

}  // namespace

bool track_keys_uniform(std::span<const KeyChannel> channels, std::size_t channel_count, KeyValueCheck check) {
  const auto& base = channels[0];
  for (std::size_t c = 1; c < channel_count; ++c) {
    const auto& other = channels[c];
    if (other.size() != base.size()) return false;
    if (!std::equal(base.begin(), base.end(), other.begin(),
                    [](const auto& x, const auto& y) { return x.first == y.first; })) {
      return false;
    }
  }
  // The frame lists were proved equal above, so at(frame) finds a key in each channel. With no
  // keys at all the loop is skipped and the track counts as uniform.
  for (const auto& [frame, key] : base) {
    if (key.interpolation > kMaxUniformInterpolation) return false;
    for (std::size_t c = 1; c < channel_count; ++c) {
      if (channels[c].at(frame).interpolation != key.interpolation) return false;
    }
    if (check.enabled && !(channels[check.a].at(frame).value == channels[check.b].at(frame).value)) {
      return false;
    }
  }
  return true;
}

std::vector<ChannelKeyTrack> collect_channel_key_tracks(
    const Timeline& timeline, const std::unordered_set<std::uint64_t>& unique_ids) {
  std::vector<ChannelKeyTrack> out;
  if (any_key(timeline.camera.channels, kCameraChannels) &&
      !track_keys_uniform(timeline.camera.channels, kCameraChannels, {})) {
    // One failing channel sends out the whole camera, empty channels included; channel 2 becomes
    // type 8.
    for (std::size_t c = 0; c < kCameraChannels; ++c) {
      out.push_back({kCameraKeyTarget, static_cast<std::uint8_t>(kCameraChannelType + c),
                     channel_keys(timeline.camera.channels[c])});
    }
  }
  // Both maps are ordered by id already.
  for (const auto& [id, track] : timeline.transform_tracks) {
    // Beyond shared frames and interpolation, channels 2 and 3 must match at each key: 1.0 against
    // 2.0 at one frame sends the track out per channel.
    if (!any_key(track.channels, kKeyTrackChannels) || !unique_ids.contains(id) ||
        (track_keys_uniform(track.channels, kKeyTrackChannels, {true, 2, 3}) && !reads_as_earlier_key_form(track))) {
      continue;
    }
    for (std::size_t c = 0; c < kKeyTrackChannels; ++c) {
      out.push_back({id, static_cast<std::uint8_t>(c), channel_keys(track.channels[c])});
    }
  }
  for (const auto& [owner, channels] : timeline.channel_tracks) {
    if (!unique_ids.contains(owner)) continue;
    for (const auto& channel : channels) {
      // Unlike the tracks above, an empty property channel leaves no entry.
      if (!channel.keys.empty()) out.push_back({owner, byte_of(channel.channel_type), channel_keys(channel.keys)});
    }
  }
  return out;
}

}  // namespace quoril
