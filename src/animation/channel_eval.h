// Keyed channels over frames: a channel's value at a frame (interpolated from the key at or
// before it toward the next one, by that key's interpolation), and the range and default
// every channel type's values are held to. Also the samples of whole tracks: a layer's keyed
// placement as a 2 x 3 affine (through its transform parents) and the camera. Pure
// functions of the keys; only `sanitize_channel_keys` changes what it is given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "animation/timeline.h"

namespace quoril {

inline constexpr std::uint8_t kMaxChannelType = 24;

// The channel's value at the frame; none for a channel without keys. Before the first key
// the first value holds, after the last key the last one.
std::optional<float> evaluate_channel(const KeyChannel& keys, std::uint32_t frame);

// The value clamped into the channel type's range; a value that is not finite becomes the
// type's default. Rotations (types 4 and 9) are not clamped; an unknown type keeps the value.
float clamp_channel_value(std::uint8_t type, float value);
// The value a channel of the type stands at without keys (0 for an unknown type).
float channel_default(std::uint8_t type);
// Whether the type keeps the Exponential interpolation (scales, zoom, gammas, posterize).
bool channel_keeps_exponential(std::uint8_t type);
// Clamps every key's value for the type; on a type that does not keep Exponential, such a
// key becomes Linear.
void sanitize_channel_keys(KeyChannel& keys, std::uint8_t type);

// The interpolation of the last key at or before the frame; Linear without one.
std::uint8_t key_at_or_before(const KeyChannel& keys, std::uint32_t frame);

// A layer track at one frame: each channel without keys at its default.
struct TrackSample {
  float position_x = 0, position_y = 0, scale_x = 1, scale_y = 1, rotation = 0, opacity = 1;
  std::uint8_t interpolation = 1;  // of the first channel with keys, at the frame
  friend bool operator==(const TrackSample&, const TrackSample&) = default;
};
// None when no channel of the track holds a key.
std::optional<TrackSample> evaluate_track(const LayerKeyTrack& track, std::uint32_t frame);
// Any of the six channels holds a key exactly at the frame.
bool track_has_key_at(const LayerKeyTrack& track, std::uint32_t frame);

// Maps a layer point (x, y) in canvas pixels to (a x + c y + tx, b x + d y + ty); the same
// layout the compositor draws with.
using Affine2x3 = std::array<float, 6>;
inline constexpr Affine2x3 kIdentityPlacement{1, 0, 0, 1, 0, 0};

// The layer's own keyed placement: scaled and turned about its pivot, then moved. The
// identity without keys, or when the keys place it where it is.
Affine2x3 evaluate_track_transform(const Timeline& t, std::uint64_t layer_id, std::uint32_t frame,
                                   float canvas_width, float canvas_height);
// The placement with those of its transform parents applied after it, nearest first.
Affine2x3 evaluate_layer_transform(const Timeline& t, std::uint64_t layer_id, std::uint32_t frame,
                                   float canvas_width, float canvas_height);

struct CameraSample {
  float center_x = 0.5f, center_y = 0.5f, zoom = 1, rotation = 0;
  std::uint8_t interpolation = 1;
  friend bool operator==(const CameraSample&, const CameraSample&) = default;
};
// None when the camera holds no key.
std::optional<CameraSample> evaluate_camera_at(const Timeline& t, std::uint32_t frame);

// The Shift and Trace offset of the ghosts: canvas pixels within -16384..16384, rotation
// within -pi..pi, scale within 0.1..10; what is not finite becomes 0 (scale: 1).
struct GhostTransform {
  float x = 0, y = 0, rotation = 0, scale = 1;
  friend bool operator==(const GhostTransform&, const GhostTransform&) = default;
};
GhostTransform clamp_ghost_transform(float x, float y, float rotation, float scale);

}  // namespace quoril
