/*
 * Rebuilds the timeline's key maps from stored records. Two loaders take whole keys, one value per
 * channel at a frame, for the camera and for layers; the third takes one list per channel and
 * replaces what the others loaded for each target it names. It therefore has to run after them:
 * the layer loader empties all transform tracks first, and the camera loader writes over keys
 * already there.
 */
#include "animation/timeline_load.h"

#include <algorithm>
#include <unordered_set>

#include "animation/channel_eval.h"
#include "animation/timeline_ops.h"
#include "animation/timeline_rules.h"

namespace quoril {

namespace {

constexpr std::uint8_t kFirstCameraChannel = 6;
constexpr std::uint8_t kFirstAdjustmentChannel = 10;
// Types from here on are skipped at load, so a new channel type needs this bound raised as well.
constexpr std::uint8_t kFirstUnknownChannel = 25;

void put_key(KeyChannel& channel, std::uint8_t type, std::uint32_t frame, float value, std::uint8_t interpolation) {
  // The sanitizer works on a whole channel, so the key goes through a map of its own and the
  // channel's other keys are not processed again. The key must still be in that map afterwards.
  KeyChannel one{{frame, ChannelKey{value, key_interpolation_of(interpolation)}}};
  sanitize_channel_keys(one, type);
  channel[frame] = one.begin()->second;
}

void fill_channel(KeyChannel& channel, std::uint8_t type, const std::vector<StoredChannelKey>& keys) {
  channel.clear();
  // Stored keys may come in any order; of two at the same frame the later one wins.
  for (const StoredChannelKey& k : keys) channel[k.frame] = ChannelKey{k.value, key_interpolation_of(k.interpolation)};
  sanitize_channel_keys(channel, type);
}

bool track_empty(const LayerKeyTrack& track, std::size_t channels) {
  return std::all_of(track.channels.begin(), track.channels.begin() + channels,
                     [](const KeyChannel& c) { return c.empty(); });
}

}  // namespace

// Adds to the camera's channels without clearing them, unlike the layer loader.
void load_camera_keys(Timeline& t, std::span<const StoredCameraKey> keys) {
  for (const StoredCameraKey& k : keys) {
    // The order must match the camera channels: index 2 is the zoom, keyed as type 6 + 2 = 8.
    const std::array<float, kCameraChannels> v{k.center[0], k.center[1], k.zoom, k.rotation};
    for (std::size_t c = 0; c < kCameraChannels; ++c)
      put_key(t.camera.channels[c], static_cast<std::uint8_t>(kFirstCameraChannel + c), k.frame, v[c], k.interpolation);
  }
}

void load_layer_key_tracks(Timeline& t, std::span<const StoredLayerTrack> tracks) {
  t.transform_tracks.clear();
  for (const StoredLayerTrack& stored : tracks) {
    // A record without keys makes no track, and its pivot is dropped.
    if (stored.keys.empty()) continue;
    LayerKeyTrack& track = track_for_layer_mut(t, stored.layer_id);
    track.pivot = {clamp_finite(stored.pivot[0], -4, 4, 0.5f), clamp_finite(stored.pivot[1], -4, 4, 0.5f)};
    for (const StoredLayerKey& k : stored.keys) {
      const std::array<float, kKeyTrackChannels> v{k.position[0], k.position[1], k.scale_x,
                                                   k.scale_y,     k.rotation,    k.opacity.value_or(1)};
      // A key stored without opacity leaves the opacity channel unkeyed at its frame; the 1 filled
      // in above is then never written.
      const std::size_t channels = k.opacity ? kKeyTrackChannels : kKeyTrackChannels - 1;
      for (std::size_t c = 0; c < channels; ++c)
        put_key(track.channels[c], static_cast<std::uint8_t>(c), k.frame, v[c], k.interpolation);
    }
  }
}

void load_channel_keys(Timeline& t, std::span<const StoredChannelTrack> tracks) {
  // Targets whose old keys are already cleared. Lists for position x and rotation of one layer
  // clear its six channels once, then fill two; without this the second list would wipe the first.
  std::unordered_set<std::uint64_t> adjustment_named, transform_named;
  bool camera_named = false;
  for (const StoredChannelTrack& stored : tracks) {
    const std::uint8_t type = stored.channel_type;
    // Skipped before any clearing, so an unknown type alone does not cost its target the keys it
    // has.
    if (type >= kFirstUnknownChannel) continue;
    // Earlier builds wrote the camera's lists under target 0: a camera type names the camera.
    const bool camera = stored.target == kCameraKeyTarget ||
                        (type >= kFirstCameraChannel && type < kFirstAdjustmentChannel);
    if (camera) {
      if (!camera_named) {
        for (std::size_t c = 0; c < kCameraChannels; ++c) t.camera.channels[c].clear();
        camera_named = true;
      }
      if (type >= kFirstCameraChannel && type < kFirstAdjustmentChannel)
        fill_channel(t.camera.channels[type - kFirstCameraChannel], type, stored.keys);
    } else if (type >= kFirstAdjustmentChannel) {
      if (adjustment_named.insert(stored.target).second) t.channel_tracks.erase(stored.target);
      fill_channel(channel_track_mut(t, stored.target, type), type, stored.keys);
    } else {
      LayerKeyTrack& track = track_for_layer_mut(t, stored.target);
      if (transform_named.insert(stored.target).second)
        for (KeyChannel& c : track.channels) c.clear();
      fill_channel(track.channels[type], type, stored.keys);
    }
  }
  // Runs last, since a target named only by empty lists ends up with six empty channels, which
  // counts as no track.
  for (auto it = t.transform_tracks.begin(); it != t.transform_tracks.end();) {
    if (!track_empty(it->second, kKeyTrackChannels)) {
      ++it;
      continue;
    }
    it = t.transform_tracks.erase(it);
  }
  prune_channel_tracks(t);
}

}  // namespace quoril
