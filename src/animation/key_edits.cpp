/*
 * Changes the keys of a timeline, either one channel at a time, addressed by owner, layer, channel
 * type and frame, or as a whole key spanning the channels of a layer or of the camera. Deletes,
 * moves, interpolation changes and pivot changes each have a read-only check that the changing
 * function calls again, so an edit that does not apply leaves the timeline alone. Lookups go
 * through const paths that create nothing; only after they succeed is a mutable track fetched,
 * since fetching may create one. Whole-key writes first sample the pose, then store a key on every
 * channel at that frame.
 */
#include "animation/key_edits.h"

#include <algorithm>

#include "animation/camera_keys.h"
#include "animation/timeline_ops.h"
#include "animation/timeline_rules.h"
#include "document/layers.h"

namespace quoril {

namespace {

// Channel types form one number range: 0 to 5 index a layer's transform channels, 6 to 9 the
// camera's, 10 to 24 the adjustment channels. The lookups turn a type into an array index by
// subtraction, so moving a bound shifts which channel is edited.
constexpr std::uint8_t kFirstCameraKeyType = 6;
constexpr std::uint8_t kFirstAdjustmentKeyType = 10;
constexpr std::uint8_t kLastKeyType = 24;
// Doubles as the upper bound for interpolation bytes: the settable checks refuse anything greater,
// so a kind numbered above it would be rejected.
constexpr std::uint8_t kExponentialKind = static_cast<std::uint8_t>(KeyInterpolation::Exponential);
constexpr std::uint8_t kLinearKind = static_cast<std::uint8_t>(KeyInterpolation::Linear);
// An index into the camera's channel array, not a channel type; the matching type is 6 + 2 = 8.
constexpr std::size_t kZoom = 2;

bool is_camera_type(std::uint8_t type) { return type >= kFirstCameraKeyType && type < kFirstAdjustmentKeyType; }

// The key map to change, created on the way where the model makes it so.
KeyChannel* key_list_mut(Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type) {
  // The layer id is ignored for the camera. Type 8, for example, gives channels[2].
  if (owner == KeyOwner::Camera) return is_camera_type(type) ? &t.camera.channels[type - kFirstCameraKeyType] : nullptr;
  if (type < kFirstCameraKeyType) return &track_for_layer_mut(t, layer_id).channels[type];
  if (type >= kFirstAdjustmentKeyType && type <= kLastKeyType) return &channel_track_mut(t, layer_id, type);
  return nullptr;
}

// The result points into the key map, so it is valid only until that key is erased. A timeline
// with fewer than two frames reports no key, even if its maps still hold some.
const ChannelKey* key_at(const Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type,
                          std::uint32_t frame) {
  if (t.frame_count < 2) return nullptr;
  const KeyChannel* keys = key_list_for_channel(t, owner, layer_id, type);
  if (!keys) return nullptr;
  const auto it = keys->find(frame);
  return it == keys->end() ? nullptr : &it->second;
}

}  // namespace

// Null means the type does not suit the owner or no track exists. A non-null list may still be
// empty, because a transform track holds all its channels once any of them is keyed.
const KeyChannel* key_list_for_channel(const Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type) {
  if (owner == KeyOwner::Camera) return is_camera_type(type) ? &t.camera.channels[type - kFirstCameraKeyType] : nullptr;
  if (type < kFirstCameraKeyType) {
    const auto it = t.transform_tracks.find(layer_id);
    return it == t.transform_tracks.end() ? nullptr : &it->second.channels[type];
  }
  if (type < kFirstAdjustmentKeyType || type > kLastKeyType) return nullptr;
  const auto it = t.channel_tracks.find(layer_id);
  if (it == t.channel_tracks.end()) return nullptr;
  for (const ChannelTrack& c : it->second)
    if (byte_of(c.channel_type) == type) return &c.keys;
  return nullptr;
}

bool channel_key_deletable(const Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type,
                           std::uint32_t frame) {
  return key_at(t, owner, layer_id, type, frame) != nullptr;
}

// After the last transform key goes, the layer's track is removed as well, and the pivot is stored
// in that track. Camera channels are part of the timeline itself, so nothing is left to tidy for
// them.
void delete_channel_key(Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type, std::uint32_t frame) {
  if (!channel_key_deletable(t, owner, layer_id, type, frame)) return;
  key_list_mut(t, owner, layer_id, type)->erase(frame);
  if (owner == KeyOwner::Camera) return;
  if (type < kFirstCameraKeyType) {
    if (!keyed_track_for_layer(t, layer_id)) remove_layer_track(t, layer_id);
  } else {
    prune_channel_tracks(t);
  }
}

bool channel_key_interpolation_settable(const Timeline& t, KeyOwner owner, std::uint64_t layer_id,
                                        std::uint8_t type, std::uint32_t frame, std::uint8_t interpolation) {
  const ChannelKey* key = key_at(t, owner, layer_id, type, frame);
  if (!key || interpolation > kExponentialKind) return false;
  // A single channel refuses Exponential outright if it does not keep it, whereas the whole-key
  // setters accept it and store Linear on such channels.
  if (interpolation == kExponentialKind && !channel_keeps_exponential(type)) return false;
  // Choosing the kind the key already has counts as not settable, so a caller can use the check to
  // tell whether anything would change.
  return byte_of(key->interpolation) != interpolation;
}

void set_channel_key_interpolation(Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type,
                                   std::uint32_t frame, std::uint8_t interpolation) {
  if (!channel_key_interpolation_settable(t, owner, layer_id, type, frame, interpolation)) return;
  key_list_mut(t, owner, layer_id, type)->at(frame).interpolation = key_interpolation_of(interpolation);
}

// Bakes a list of just this one frame, so the result has at most one entry of interest; an empty
// result means there is no camera key here.
std::optional<CameraSample> camera_key_at(const Timeline& t, std::uint32_t frame) {
  const std::uint32_t frames[] = {frame};
  const auto baked = bake_camera_keys(frames, std::span<const KeyChannel, kCameraChannels>(t.camera.channels.data(), kCameraChannels));
  if (baked.empty()) return std::nullopt;
  const auto& v = baked.front().values;
  return CameraSample{v[0], v[1], v[2], v[3], baked.front().interpolation};
}

bool camera_key_interpolation_settable(const Timeline& t, std::uint32_t frame, std::uint8_t interpolation) {
  if (t.frame_count < 2 || interpolation > kExponentialKind) return false;
  const auto key = camera_key_at(t, frame);
  return key && key->interpolation != interpolation;
}

// Writes all camera channels, so one that had no key on this frame gains one with the baked value.
// With Exponential, zoom stores Exponential while both centers and rotation store Linear.
void set_camera_key_interpolation(Timeline& t, std::uint32_t frame, std::uint8_t interpolation) {
  if (!camera_key_interpolation_settable(t, frame, interpolation)) return;
  // Taken by value before the loop, which overwrites the very channels the sample was baked from.
  const CameraSample now = *camera_key_at(t, frame);
  const std::array<float, kCameraChannels> values{now.center_x, now.center_y, now.zoom, now.rotation};
  for (std::size_t c = 0; c < kCameraChannels; ++c) {
    const bool keeps = c == kZoom || interpolation != kExponentialKind;
    t.camera.channels[c][frame] = ChannelKey{values[c], key_interpolation_of(keeps ? interpolation : kLinearKind)};
  }
}

// One keyed channel is enough for the frame to count as a camera key.
bool camera_has_key_at(const Timeline& t, std::uint32_t frame) {
  return std::any_of(t.camera.channels.begin(), t.camera.channels.begin() + kCameraChannels,
                     [&](const KeyChannel& c) { return c.contains(frame); });
}

bool layer_key_deletable(const Timeline& t, std::uint64_t layer_id, std::uint32_t frame) {
  const LayerKeyTrack* track = t.frame_count >= 2 ? keyed_track_for_layer(t, layer_id) : nullptr;
  return track && track_has_key_at(*track, frame);
}

// Erasing from a channel without a key on this frame does nothing, so partly keyed frames are
// handled too. The track goes once no channel has a key left.
void delete_layer_key(Timeline& t, std::uint64_t layer_id, std::uint32_t frame) {
  if (!layer_key_deletable(t, layer_id, frame)) return;
  for (KeyChannel& c : track_for_layer_mut(t, layer_id).channels) c.erase(frame);
  if (!keyed_track_for_layer(t, layer_id)) remove_layer_track(t, layer_id);
}

bool camera_key_deletable(const Timeline& t, std::uint32_t frame) {
  return t.frame_count >= 2 && camera_has_key_at(t, frame);
}

void delete_camera_key(Timeline& t, std::uint32_t frame) {
  if (!camera_key_deletable(t, frame)) return;
  for (std::size_t c = 0; c < kCameraChannels; ++c) t.camera.channels[c].erase(frame);
}

bool layer_key_interpolation_settable(const Timeline& t, std::uint64_t layer_id, std::uint32_t frame,
                                      std::uint8_t interpolation) {
  const LayerKeyTrack* track = t.frame_count >= 2 ? keyed_track_for_layer(t, layer_id) : nullptr;
  if (!track || interpolation > kExponentialKind) return false;
  const auto key = bake_layer_key_at(*track, frame);
  return key && key->interpolation != interpolation;
}

void set_layer_key_interpolation(Timeline& t, std::uint64_t layer_id, std::uint32_t frame, std::uint8_t interpolation) {
  if (!layer_key_interpolation_settable(t, layer_id, frame, interpolation)) return;
  // The baked pose must be a copy: the loop below replaces keys in the same track.
  const BakedLayerKey now = *bake_layer_key_at(*keyed_track_for_layer(t, layer_id), frame);
  LayerKeyTrack& track = track_for_layer_mut(t, layer_id);
  for (std::size_t c = 0; c < kKeyTrackChannels; ++c) {
    // Decided per channel: one that cannot keep Exponential gets Linear, and any other kind is
    // stored unchanged everywhere.
    const bool keeps = channel_keeps_exponential(static_cast<std::uint8_t>(c)) || interpolation != kExponentialKind;
    track.channels[c][frame] = ChannelKey{now.values[c], key_interpolation_of(keeps ? interpolation : kLinearKind)};
  }
}

bool layer_pivot_settable(const Timeline& t, std::uint64_t layer_id) {
  // Requires existing keys, so setting a pivot never creates a track for an unkeyed layer.
  return t.frame_count >= 2 && keyed_track_for_layer(t, layer_id);
}

void set_layer_pivot(Timeline& t, std::uint64_t layer_id, float x, float y) {
  if (!layer_pivot_settable(t, layer_id)) return;
  track_for_layer_mut(t, layer_id).pivot = {clamp_finite(x, -4, 4, 0.5f), clamp_finite(y, -4, 4, 0.5f)};
}

bool channel_key_movable(const Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type,
                         std::uint32_t from, std::uint32_t to) {
  // The target must lie inside the timeline: with 10 frames, 9 is accepted and 10 is refused.
  if (t.frame_count < 2 || from == to || to >= t.frame_count) return false;
  const KeyChannel* keys = key_list_for_channel(t, owner, layer_id, type);
  return keys && keys->contains(from);
}

void move_channel_key(Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type, std::uint32_t from,
                      std::uint32_t to) {
  if (!channel_key_movable(t, owner, layer_id, type, from, to)) return;
  KeyChannel& keys = *key_list_mut(t, owner, layer_id, type);
  // Copied before the erase, which would leave a reference into the map dangling.
  const ChannelKey key = keys.at(from);
  keys.erase(from);
  // Replaces any key already on the target frame; the moved key brings its interpolation along.
  keys[to] = key;
}

// Keys the pose the layer already has at this frame, or the default sample when it has no keys.
// Returns true even if the frame was keyed before; false only for a timeline with fewer than two
// frames.
bool add_layer_key(Timeline& t, std::uint64_t layer_id, std::uint32_t frame) {
  if (t.frame_count < 2) return false;
  const LayerKeyTrack* keyed = keyed_track_for_layer(t, layer_id);
  const TrackSample pose = keyed ? evaluate_track(*keyed, frame).value_or(TrackSample{}) : TrackSample{};
  // The order must match the channel indices, since values[c] is stored in channels[c]; rotation
  // is therefore 4 and opacity 5.
  const std::array<float, kKeyTrackChannels> values{pose.position_x, pose.position_y, pose.scale_x,
                                                    pose.scale_y,    pose.rotation,   pose.opacity};
  LayerKeyTrack& track = track_for_layer_mut(t, layer_id);
  for (std::size_t c = 0; c < kKeyTrackChannels; ++c) {
    const bool keeps = channel_keeps_exponential(static_cast<std::uint8_t>(c)) || pose.interpolation != kExponentialKind;
    track.channels[c][frame] = ChannelKey{values[c], key_interpolation_of(keeps ? pose.interpolation : kLinearKind)};
  }
  return true;
}

// Empty when the timeline has fewer than two frames. Otherwise true means the camera had no sample
// to evaluate and the default one was keyed, and false means its evaluated pose was keyed.
std::optional<bool> add_camera_key(Timeline& t, std::uint32_t frame) {
  if (t.frame_count < 2) return std::nullopt;
  const std::optional<CameraSample> now = evaluate_camera_at(t, frame);
  const CameraSample pose = now.value_or(CameraSample{});
  const std::array<float, kCameraChannels> values{pose.center_x, pose.center_y, pose.zoom, pose.rotation};
  for (std::size_t c = 0; c < kCameraChannels; ++c) {
    const bool keeps = c == kZoom || pose.interpolation != kExponentialKind;
    t.camera.channels[c][frame] = ChannelKey{values[c], key_interpolation_of(keeps ? pose.interpolation : kLinearKind)};
  }
  return !now.has_value();
}

namespace {

template <class Channels>
void move_keys(Channels& channels, std::size_t count, std::uint32_t from, std::uint32_t to) {
  for (std::size_t c = 0; c < count; ++c) {
    const auto key = channels[c].find(from);
    // A channel without a key at the source is skipped and keeps whatever it has at the target.
    // Moving 3 to 7 replaces key 7 only in channels keyed at 3, so the two keys can merge.
    if (key == channels[c].end()) continue;
    const ChannelKey moved = key->second;
    channels[c].erase(key);
    channels[c][to] = moved;
  }
}

}  // namespace

bool layer_key_movable(const Timeline& t, std::uint64_t layer_id, std::uint32_t from, std::uint32_t to) {
  return from != to && layer_key_deletable(t, layer_id, from);
}

void move_layer_key(Timeline& t, std::uint64_t layer_id, std::uint32_t from, std::uint32_t to) {
  // Unlike a delete, no track removal is needed: every key taken out lands in the same channel
  // again.
  if (layer_key_movable(t, layer_id, from, to)) move_keys(track_for_layer_mut(t, layer_id).channels, kKeyTrackChannels, from, to);
}

bool camera_key_movable(const Timeline& t, std::uint32_t from, std::uint32_t to) {
  return from != to && camera_key_deletable(t, from);
}

void move_camera_key(Timeline& t, std::uint32_t from, std::uint32_t to) {
  if (camera_key_movable(t, from, to)) move_keys(t.camera.channels, kCameraChannels, from, to);
}

// Transform channels are offered for every layer, adjustment channels only if the given adjustment
// kind lists them. Without a kind, type 12 is refused.
bool owner_offers_channel(KeyOwner owner, std::uint8_t type, std::optional<std::uint16_t> adjustment_kind) {
  if (owner == KeyOwner::Camera) return is_camera_type(type);
  if (type < kFirstCameraKeyType) return true;
  if (type < kFirstAdjustmentKeyType || !adjustment_kind) return false;
  const auto offered = adjustment_channels(*adjustment_kind);
  return offered && std::find(offered->begin(), offered->end(), type) != offered->end();
}

std::optional<std::uint32_t> set_channel_key(Timeline& t, KeyOwner owner, std::uint64_t layer_id, std::uint8_t type,
                                             std::uint32_t frame, float value) {
  if (t.frame_count < 2 || type > kLastKeyType) return std::nullopt;
  // Camera types must come with the camera owner and other types must not. Together with the upper
  // bound above, this guarantees that key_list_mut returns a list below.
  if ((owner == KeyOwner::Camera) != is_camera_type(type)) return std::nullopt;
  // A frame past the end lands on the last one: with 10 frames, 15 becomes 9. The caller gets this
  // frame back, as it may differ from the one requested.
  const std::uint32_t f = std::min(frame, t.frame_count - 1);
  std::uint8_t interpolation = kLinearKind;
  if (const KeyChannel* keys = key_list_for_channel(t, owner, layer_id, type)) {
    const auto at = keys->find(f);
    // Replacing a key keeps its interpolation; a new key takes the one key_at_or_before gives for
    // the list. Linear remains when there is no list yet.
    interpolation = at != keys->end() ? byte_of(at->second.interpolation) : key_at_or_before(*keys, f);
  }
  (*key_list_mut(t, owner, layer_id, type))[f] = ChannelKey{clamp_channel_value(type, value), key_interpolation_of(interpolation)};
  return f;
}

// Changes values on an existing key only and returns false if there is none. The key's own
// interpolation is kept; the one carried in the passed sample is ignored.
bool write_layer_key_values(Timeline& t, std::uint64_t layer_id, std::uint32_t frame, const TrackSample& values) {
  const LayerKeyTrack* keyed = keyed_track_for_layer(t, layer_id);
  const auto now = keyed ? bake_layer_key_at(*keyed, frame) : std::nullopt;
  if (!now) return false;
  const std::array<float, kKeyTrackChannels> v{values.position_x, values.position_y, values.scale_x,
                                               values.scale_y,    values.rotation,   values.opacity};
  LayerKeyTrack& track = track_for_layer_mut(t, layer_id);
  for (std::size_t c = 0; c < kKeyTrackChannels; ++c) {
    const auto type = static_cast<std::uint8_t>(c);
    const bool keeps = channel_keeps_exponential(type) || now->interpolation != kExponentialKind;
    // Type 4 is rotation, stored as given so that its value is not limited; the other channels are
    // clamped to their ranges.
    const float value = type == 4 ? v[c] : clamp_channel_value(type, v[c]);
    track.channels[c][frame] = ChannelKey{value, key_interpolation_of(keeps ? now->interpolation : kLinearKind)};
  }
  return true;
}

// Like the layer version, needs an existing key and keeps its interpolation. Only zoom is clamped,
// through channel type 8; the centers and rotation are stored as passed.
bool write_camera_key_values(Timeline& t, std::uint32_t frame, const CameraSample& values) {
  const auto now = camera_key_at(t, frame);
  if (!now) return false;
  const std::array<float, kCameraChannels> v{values.center_x, values.center_y,
                                             clamp_channel_value(kFirstCameraKeyType + kZoom, values.zoom), values.rotation};
  for (std::size_t c = 0; c < kCameraChannels; ++c) {
    const bool keeps = c == kZoom || now->interpolation != kExponentialKind;
    t.camera.channels[c][frame] = ChannelKey{v[c], key_interpolation_of(keeps ? now->interpolation : kLinearKind)};
  }
  return true;
}

}  // namespace quoril
