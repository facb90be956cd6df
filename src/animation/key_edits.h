// Edits of single keys of the keyed channels: deleting one key, changing how one key
// interpolates toward the next, and the camera key at a frame across its four channels.
// Each edit has a check (the command's guards: it is refused, silently, when the check
// fails, before any undo snapshot) and the change itself, which the caller makes after
// pushing its snapshot.
#pragma once

#include <cstdint>
#include <optional>

#include "animation/channel_eval.h"
#include "animation/timeline.h"

namespace quoril {

// Whose channel a key belongs to.
enum class KeyOwner : std::uint8_t { Camera = 0, Layer = 1 };

// The key map of a channel: the camera's for types 6..9, a layer's transform channel for
// 0..5 and its adjustment channel of the type for 10..24; null when there is none (a layer
// owner with a camera type, the camera with another type).
const KeyChannel* key_list_for_channel(const Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type);

// The channel has a key exactly at the frame, on a timeline of two frames or more.
bool channel_key_deletable(const Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type,
                           std::uint32_t frame);
// Removes the key; a transform track left without keys goes with its pivot, adjustment
// channels left without keys go.
void delete_channel_key(Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type, std::uint32_t frame);

// As deletable, and the interpolation differs from the key's; Exponential only on the types
// that keep it.
bool channel_key_interpolation_settable(const Timeline& t, KeyOwner owner, std::uint64_t layer_id,
                                        std::uint8_t type, std::uint32_t frame, std::uint8_t interpolation);
void set_channel_key_interpolation(Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type,
                                   std::uint32_t frame, std::uint8_t interpolation);

// The camera at a frame where some camera channel has a key exactly there: every channel's
// value (defaults for empty channels) and the frame's interpolation (Exponential when any
// key there has it, else the first keyed channel's); none without such a key.
std::optional<CameraSample> camera_key_at(const Timeline& t, std::uint32_t frame);
// A camera key at the frame, on two frames or more, whose interpolation differs.
bool camera_key_interpolation_settable(const Timeline& t, std::uint32_t frame, std::uint8_t interpolation);
// Keys all four camera channels at the frame with their values there and the interpolation
// (Exponential stays on Zoom only; the others get Linear).
void set_camera_key_interpolation(Timeline& t, std::uint32_t frame, std::uint8_t interpolation);

// ---- whole transform and camera keys (every channel at a frame)
// Layer key edits need a keyed track on a timeline of two frames or more.
bool camera_has_key_at(const Timeline& t, std::uint32_t frame);
// Removes the layer's keys at the frame from all six channels (the track goes when empty).
bool layer_key_deletable(const Timeline& t, std::uint64_t layer_id, std::uint32_t frame);
void delete_layer_key(Timeline& t, std::uint64_t layer_id, std::uint32_t frame);
// Removes the camera's keys at the frame from all four channels.
bool camera_key_deletable(const Timeline& t, std::uint32_t frame);
void delete_camera_key(Timeline& t, std::uint32_t frame);
// Keys all six channels at the frame with their values there and the interpolation
// (Exponential stays on the scales only); refused where the key reads so already.
bool layer_key_interpolation_settable(const Timeline& t, std::uint64_t layer_id, std::uint32_t frame,
                                      std::uint8_t interpolation);
void set_layer_key_interpolation(Timeline& t, std::uint64_t layer_id, std::uint32_t frame, std::uint8_t interpolation);
// The pivot of a keyed layer, each component held to -4..4.
bool layer_pivot_settable(const Timeline& t, std::uint64_t layer_id);
void set_layer_pivot(Timeline& t, std::uint64_t layer_id, float x, float y);
// Moves one channel's key from `from` to `to` (below the frame count, another frame),
// replacing a key there.
bool channel_key_movable(const Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type,
                         std::uint32_t from, std::uint32_t to);
void move_channel_key(Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type, std::uint32_t from,
                      std::uint32_t to);

// ---- placing whole keys and single values
// Puts a key in all six channels at the frame holding the pose the track shows there (a
// layer without keys: at rest, Linear), so the picture stays as it was. False on a timeline
// of one frame.
bool add_layer_key(Timeline& t, std::uint64_t layer_id, std::uint32_t frame);
// The same for the camera's four channels; the answer tells whether the camera had no key
// before (the camera view then turns on). None on a timeline of one frame.
std::optional<bool> add_camera_key(Timeline& t, std::uint32_t frame);
// Moves every channel's key at `from` to `to` (each channel keyed at `from` replaces its key
// at `to`; the others keep theirs).
bool layer_key_movable(const Timeline& t, std::uint64_t layer_id, std::uint32_t from, std::uint32_t to);
void move_layer_key(Timeline& t, std::uint64_t layer_id, std::uint32_t from, std::uint32_t to);
bool camera_key_movable(const Timeline& t, std::uint32_t from, std::uint32_t to);
void move_camera_key(Timeline& t, std::uint32_t from, std::uint32_t to);
// Whether the owner has the channel: the camera its four (6 to 9), every layer its six
// transform channels (0 to 5), and an adjustment layer (`adjustment_kind`, its kind's tag)
// the channels of its kind's keyed parameters as well.
bool owner_offers_channel(KeyOwner owner, std::uint8_t type, std::optional<std::uint16_t> adjustment_kind);
// Writes one channel's key at min(frame, last frame) with the value held to the channel's
// range; an existing key keeps its interpolation, a new one takes that of the key before it
// (Linear before the first). The frame written, or none when the owner has no such channel
// (a layer with a camera type, the camera with another) or the timeline has one frame. Which
// adjustment channels a layer offers is the caller's to check.
std::optional<std::uint32_t> set_channel_key(Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type,
                                             std::uint32_t frame, float value);

// ---- live key edits (a drag: the first action seeds the frame's key with add_layer_key or
// add_camera_key after its snapshot, every action then writes the dragged values)
// Writes all six channels at a keyed frame: positions within -4..4, scales 0.05..64,
// opacity 0..1, rotation as given; the interpolation the key reads as (Exponential on the
// scales only). False when the frame has no key.
bool write_layer_key_values(Timeline& t, std::uint64_t layer_id, std::uint32_t frame, const TrackSample& values);
// The same for the camera: zoom within 0.05..64, the centre and rotation as given.
bool write_camera_key_values(Timeline& t, std::uint32_t frame, const CameraSample& values);

}  // namespace quoril
