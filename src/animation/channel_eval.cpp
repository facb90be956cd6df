/*
 * Samples keyed channels at a frame and builds layer placements and the camera from those samples.
 * evaluate_channel interpolates one channel; the track and camera samplers call it per channel and
 * fill gaps from the table of ranges and defaults. The transform functions turn a track sample
 * into an affine and chain it through the layer's parents. Keys are not clamped when sampled, so
 * the transform code bounds the values again before it uses them.
 */
#include "animation/channel_eval.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "animation/timeline_ops.h"
#include "animation/timeline_rules.h"

namespace quoril {

namespace {

// With clamped false, lo and hi are not read; the zeros in those rows are no limit.
struct ChannelRange {
  float lo, hi, fallback;
  bool clamped = true;
};

constexpr std::uint8_t kLinearCode = static_cast<std::uint8_t>(KeyInterpolation::Linear);
constexpr std::uint8_t kFirstCameraType = 6;
constexpr float kIdentityTolerance = 0.0001f;

// Per channel type 0..24: range and default.
constexpr std::array<ChannelRange, kMaxChannelType + 1> kRanges{{
    {-4, 4, 0},        {-4, 4, 0},       {0.05f, 64, 1},  {0.05f, 64, 1},  {0, 0, 0, false},
    {0, 1, 1},         {-4, 4, 0.5f},    {-4, 4, 0.5f},   {0.05f, 64, 1},  {0, 0, 0, false},
    {-1, 1, 0},        {-1, 1, 0},       {-20, 20, 0},    {-0.5f, 0.5f, 0}, {0.01f, 9.99f, 1},
    {-180, 180, 0},    {-1, 1, 0},       {-1, 1, 0},      {0, 1, 0},       {0, 1, 1},
    {0.1f, 9.99f, 1},  {0, 1, 0},        {0, 1, 1},       {0, 1, 0.5f},    {2, 255, 6},
}};

// The interpolation of the first channel (in order) holding any key.
template <std::size_t N>
std::uint8_t first_channel_interpolation(const std::array<KeyChannel, N>& channels, std::size_t count,
                                         std::uint32_t frame) {
  // An empty channel is passed over, but one whose first key lies after the frame is still chosen
  // and then answers Linear.
  for (std::size_t c = 0; c < count; ++c)
    if (!channels[c].empty()) return key_at_or_before(channels[c], frame);
  return kLinearCode;
}

// `outer` applied after `inner`.
Affine2x3 after(const Affine2x3& outer, const Affine2x3& inner) {
  // Columns are (a, b), (c, d) and (tx, ty). The inner translation goes through the outer matrix
  // before the outer translation is added, so swapping the arguments gives another placement.
  const auto [qa, qb, qc, qd, qtx, qty] = outer;
  const auto [ma, mb, mc, md, mtx, mty] = inner;
  return {qa * ma + qc * mb, qb * ma + qd * mb, qa * mc + qc * md,
          qb * mc + qd * md, qa * mtx + qc * mty + qtx, qb * mtx + qd * mty + qty};
}

}  // namespace

std::optional<float> evaluate_channel(const KeyChannel& keys, std::uint32_t frame) {
  if (keys.empty()) return std::nullopt;
  // The first key strictly after the frame, so a key exactly at the frame counts as the one before
  // it and gives t = 0, its own value.
  const auto after = keys.upper_bound(frame);
  if (after == keys.begin()) return after->second.value;  // before the first key
  const auto at = std::prev(after);
  if (after == keys.end()) return at->second.value;
  // Map keys are distinct and ascending, so the divisor is above zero. With keys at 10 and 20,
  // frame 15 gives t = 0.5; from value 0 to 8 that is 4 when Linear, 2 with EaseIn and 6 with
  // EaseOut.
  const float t = (static_cast<float>(frame) - static_cast<float>(at->first)) /
                  (static_cast<float>(after->first) - static_cast<float>(at->first));
  const float va = at->second.value, vb = after->second.value;
  float s = t;
  switch (at->second.interpolation) {
    case KeyInterpolation::Exponential:
      // Equal steps of ratio instead of difference: from 1 to 4 the halfway value is 2, not 2.5.
      // The logarithm needs both ends above zero; otherwise the break leaves s = t and the segment
      // runs linearly.
      if (va > 0 && vb > 0) return va * std::exp(std::log(vb / va) * t);
      break;
    case KeyInterpolation::Hold: s = 0; break;
    case KeyInterpolation::Smooth: s = t * t * (3 - 2 * t); break;
    case KeyInterpolation::EaseIn: s = t * t; break;
    case KeyInterpolation::EaseOut: s = 1 - (1 - t) * (1 - t); break;
    default: break;
  }
  return va + (vb - va) * s;
}

float clamp_channel_value(std::uint8_t type, float value) {
  if (type > kMaxChannelType) return value;
  const ChannelRange& r = kRanges[type];
  // Tested before the clamp, because std::clamp hands a NaN back unchanged and would turn an
  // infinity into a range end rather than the default.
  if (!std::isfinite(value)) return r.fallback;
  return r.clamped ? std::clamp(value, r.lo, r.hi) : value;
}

float channel_default(std::uint8_t type) { return type > kMaxChannelType ? 0.0f : kRanges[type].fallback; }

// The ranges of these types all start above zero, so clamped keys keep the logarithm in
// evaluate_channel defined. A type added here needs such a range too.
bool channel_keeps_exponential(std::uint8_t type) {
  switch (type) {
    case 2: case 3: case 8: case 14: case 20: case 24: return true;
    default: return false;
  }
}

void sanitize_channel_keys(KeyChannel& keys, std::uint8_t type) {
  const bool exponential = channel_keeps_exponential(type);
  for (auto& [frame, key] : keys) {
    // Changing values in place leaves the map's order alone, since the frames are its keys.
    key.value = clamp_channel_value(type, key.value);
    if (!exponential && key.interpolation == KeyInterpolation::Exponential) key.interpolation = KeyInterpolation::Linear;
  }
}

std::uint8_t key_at_or_before(const KeyChannel& keys, std::uint32_t frame) {
  const auto after_frame = keys.upper_bound(frame);
  if (after_frame == keys.begin()) return kLinearCode;
  return byte_of(std::prev(after_frame)->second.interpolation);
}

std::optional<TrackSample> evaluate_track(const LayerKeyTrack& track, std::uint32_t frame) {
  const auto& c = track.channels;
  if (std::all_of(c.begin(), c.end(), [](const KeyChannel& k) { return k.empty(); })) return std::nullopt;
  // A layer track's channel index doubles as its channel type, so 0 to 5 pick the defaults
  // directly.
  auto value = [&](std::size_t i) { return evaluate_channel(c[i], frame).value_or(channel_default(static_cast<std::uint8_t>(i))); };
  return TrackSample{value(0), value(1), value(2), value(3), value(4), value(5),
                     first_channel_interpolation(c, kKeyTrackChannels, frame)};
}

bool track_has_key_at(const LayerKeyTrack& track, std::uint32_t frame) {
  return std::any_of(track.channels.begin(), track.channels.end(),
                     [&](const KeyChannel& k) { return k.contains(frame); });
}

Affine2x3 evaluate_track_transform(const Timeline& t, std::uint64_t layer_id, std::uint32_t frame,
                                   float canvas_width, float canvas_height) {
  const LayerKeyTrack* track = keyed_track_for_layer(t, layer_id);
  const std::optional<TrackSample> s = track ? evaluate_track(*track, frame) : std::nullopt;
  if (!s) return kIdentityPlacement;
  // Near-identity keys return the exact identity, free of rounding from sine and cosine. Positions
  // are fractions of the canvas, so on a 2000 pixel width shifts below 0.2 pixels are dropped.
  // Opacity plays no part in the placement.
  if (std::abs(s->position_x) < kIdentityTolerance && std::abs(s->position_y) < kIdentityTolerance &&
      std::abs(s->scale_x - 1) < kIdentityTolerance && std::abs(s->scale_y - 1) < kIdentityTolerance &&
      std::abs(s->rotation) < kIdentityTolerance)
    return kIdentityPlacement;
  const std::array<float, 2> pivot{clamp_finite(track->pivot[0], -4, 4, 0.5f), clamp_finite(track->pivot[1], -4, 4, 0.5f)};
  const float px = pivot[0] * canvas_width, py = pivot[1] * canvas_height;
  const float sx = clamp_finite(s->scale_x, 0.05f, 64, 1), sy = clamp_finite(s->scale_y, 0.05f, 64, 1);
  const float rotation = std::isfinite(s->rotation) ? s->rotation : 0.0f;
  const float sn = std::sin(rotation), cs = std::cos(rotation);
  const float a = sx * cs, b = sx * sn, c = -sy * sn, d = sy * cs;
  // Chosen so that the pivot lands on itself plus the keyed move. On a canvas 200 wide with pivot
  // 0.5, scale 2 and no turn, tx = 100 - 200 = -100: x = 100 stays at 100 and x = 150 goes to 200.
  const float tx = px - (a * px + c * py) + s->position_x * canvas_width;
  const float ty = py - (b * px + d * py) + s->position_y * canvas_height;
  return {a, b, c, d, tx, ty};
}

Affine2x3 evaluate_layer_transform(const Timeline& t, std::uint64_t layer_id, std::uint32_t frame,
                                   float canvas_width, float canvas_height) {
  Affine2x3 m = evaluate_track_transform(t, layer_id, frame, canvas_width, canvas_height);
  // Each ancestor is applied to the result so far, so the chain must run from the nearest parent
  // outward; a parent without keys contributes the identity.
  for (const std::uint64_t ancestor : transform_parent_chain(t, layer_id))
    m = after(evaluate_track_transform(t, ancestor, frame, canvas_width, canvas_height), m);
  return m;
}

std::optional<CameraSample> evaluate_camera_at(const Timeline& t, std::uint32_t frame) {
  const auto& c = t.camera.channels;
  if (std::all_of(c.begin(), c.begin() + kCameraChannels, [](const KeyChannel& k) { return k.empty(); }))
    return std::nullopt;
  // Camera channels sit at types 6 to 9 in the range table, hence the offset for the default.
  auto value = [&](std::size_t i) {
    return evaluate_channel(c[i], frame).value_or(channel_default(static_cast<std::uint8_t>(kFirstCameraType + i)));
  };
  return CameraSample{value(0), value(1), value(2), value(3), first_channel_interpolation(c, kCameraChannels, frame)};
}

GhostTransform clamp_ghost_transform(float x, float y, float rotation, float scale) {
  constexpr float kMaxShift = 16384, kPi = std::numbers::pi_v<float>;
  return {clamp_finite(x, -kMaxShift, kMaxShift, 0), clamp_finite(y, -kMaxShift, kMaxShift, 0),
          clamp_finite(rotation, -kPi, kPi, 0), clamp_finite(scale, 0.1f, 10, 1)};
}

}  // namespace quoril
