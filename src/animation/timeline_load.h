// Key tracks put into a timeline from a stored document: the camera's combined keys, the
// layers' combined transform keys and the per-channel key lists that replace what the
// combined keys gave for the targets they name. Every value is held to its channel's range
// on the way in; nothing here fails. The record layouts belong to the document codecs: the
// loader hands over these plain forms.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "animation/timeline.h"

namespace quoril {

// The target of a per-channel key list that names the camera, not a layer.
inline constexpr std::uint64_t kCameraKeyTarget = ~std::uint64_t{0};

struct StoredCameraKey {
  std::uint32_t frame = 0;
  std::array<float, 2> center{0.5f, 0.5f};
  float zoom = 1, rotation = 0;
  std::uint8_t interpolation = 1;
};

// One key of every transform channel at a frame, with one scale for both axes (files of
// earlier builds: two scales and no opacity).
struct StoredLayerKey {
  std::uint32_t frame = 0;
  std::array<float, 2> position{};
  float scale_x = 1, scale_y = 1, rotation = 0;
  std::optional<float> opacity;
  std::uint8_t interpolation = 1;
};
struct StoredLayerTrack {
  std::uint64_t layer_id = 0;
  std::array<float, 2> pivot{0.5f, 0.5f};
  std::vector<StoredLayerKey> keys;
};

struct StoredChannelKey {
  std::uint32_t frame = 0;
  float value = 0;
  std::uint8_t interpolation = 1;
};
struct StoredChannelTrack {
  std::uint64_t target = 0;  // a layer id, or kCameraKeyTarget
  std::uint8_t channel_type = 0;
  std::vector<StoredChannelKey> keys;
};

// Keys each of the four camera channels at every key's frame (a later key at a frame
// replaces an earlier one).
void load_camera_keys(Timeline& t, std::span<const StoredCameraKey> keys);
// Replaces the layer tracks: a record without keys makes no track (and keeps no pivot); a
// second record of a layer adds its keys and replaces the pivot.
void load_layer_key_tracks(Timeline& t, std::span<const StoredLayerTrack> tracks);
// Replaces, for every target a list names, what the combined keys gave: the first list of
// an adjustment type for a layer clears the layer's adjustment channels, the first of a
// transform or camera type for a layer clears its transform track, the first for the camera
// clears the camera. A list of an unknown type (25 or more) is dropped. Tracks left without
// keys go at the end.
void load_channel_keys(Timeline& t, std::span<const StoredChannelTrack> tracks);

}  // namespace quoril
