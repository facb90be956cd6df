/*
 * Holds timeline data to fixed ranges in two ways. The sanitize functions repair whole structures
 * in place, putting a default in place of a non-finite float and dropping markers that break the
 * rules. The editing functions change one thing at a time and refuse or ignore input they cannot
 * take. Marker additions go through has_marker and onion_markers_full, so a sanitized list stays
 * free of duplicates and within its limit.
 */
#include "animation/timeline_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quoril {

namespace {

constexpr std::size_t kZoomChannel = 2;
constexpr std::int64_t kMaxAudioOffset = 1'000'000;

}  // namespace

float clamp_finite(float v, float lo, float hi, float fallback) {
  // The finite test has to come first: std::clamp would pass NaN straight through, since both of
  // its comparisons are false, and would turn an infinity into one of the bounds.
  return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

void sanitize_onion_markers(std::vector<OnionMarker>& markers) {
  std::vector<OnionMarker> kept;
  for (auto m : markers) {
    // Only kept markers count towards the limit, so invalid or repeated ones early in the list do
    // not use up a place.
    if (kept.size() == kMaxOnionMarkers) break;
    if (m.kind == OnionMarkerKind::Offset &&
        (m.value == 0 || m.value < -kMaxOnionOffset || m.value > kMaxOnionOffset)) {
      continue;
    }
    // Zeroing the value before the comparison makes two PreviousKey markers equal whatever they
    // stored, so just one survives.
    if (m.kind == OnionMarkerKind::PreviousKey) m.value = 0;
    // Opacity is not compared: of two equal markers the earlier one stays, with its own opacity.
    bool repeated = std::any_of(kept.begin(), kept.end(), [&](const OnionMarker& k) {
      return k.kind == m.kind && k.value == m.value;
    });
    if (repeated) continue;
    m.opacity = clamp_finite(m.opacity, 0.05f, 1.0f, 0.45f);
    kept.push_back(m);
  }
  markers = std::move(kept);
}

namespace {

bool has_marker(const Timeline& t, OnionMarkerKind kind, std::int64_t value) {
  return std::any_of(t.onion_markers.begin(), t.onion_markers.end(),
                     [&](const OnionMarker& m) { return m.kind == kind && (kind == OnionMarkerKind::PreviousKey || m.value == value); });
}

// Removes the marker when listed (false), else appends it when there is room.
bool toggle_marker(Timeline& t, OnionMarkerKind kind, std::int64_t value) {
  // Looked up before the room check, so that a marker can still be switched off when the list is
  // full.
  if (has_marker(t, kind, value)) {
    std::erase_if(t.onion_markers, [&](const OnionMarker& m) {
      return m.kind == kind && (kind == OnionMarkerKind::PreviousKey || m.value == value);
    });
    return false;
  }
  if (onion_markers_full(t)) return false;
  t.onion_markers.push_back({kind, value, clamp_finite(t.onion.opacity, 0.05f, 1.0f, 0.45f)});
  return true;
}

}  // namespace

bool onion_markers_full(const Timeline& t) { return t.onion_markers.size() >= kMaxOnionMarkers; }

bool add_offset_marker(Timeline& t, std::int64_t offset) {
  if (offset == 0 || offset < -kMaxOnionOffset || offset > kMaxOnionOffset || onion_markers_full(t) ||
      has_marker(t, OnionMarkerKind::Offset, offset))
    return false;
  t.onion_markers.push_back({OnionMarkerKind::Offset, offset, clamp_finite(t.onion.opacity, 0.05f, 1.0f, 0.45f)});
  return true;
}

bool toggle_pinned_marker(Timeline& t, std::uint32_t frame) { return toggle_marker(t, OnionMarkerKind::Pinned, frame); }

bool toggle_previous_key_marker(Timeline& t) { return toggle_marker(t, OnionMarkerKind::PreviousKey, 0); }

void remove_onion_marker(Timeline& t, std::size_t index) {
  if (index < t.onion_markers.size()) t.onion_markers.erase(t.onion_markers.begin() + std::ptrdiff_t(index));
}

void set_onion_marker_opacity(Timeline& t, std::size_t index, float opacity) {
  if (index < t.onion_markers.size() && std::isfinite(opacity))
    t.onion_markers[index].opacity = std::clamp(opacity, 0.05f, 1.0f);
}

void set_onion_frames(OnionSettings& onion, std::uint32_t before, std::uint32_t after) {
  onion.frames_before = std::min(before, kMaxOnionFrames);
  onion.frames_after = std::min(after, kMaxOnionFrames);
}

void set_onion_opacity(OnionSettings& onion, float opacity) {
  if (std::isfinite(opacity)) onion.opacity = std::clamp(opacity, 0.05f, 1.0f);
}

void sanitize_camera_track(LayerKeyTrack& camera) {
  for (std::size_t c = 0; c < kCameraChannels; ++c) {
    for (auto& [frame, key] : camera.channels[c]) {
      if (c < 2) key.value = clamp_finite(key.value, -4.0f, 4.0f, 0.5f);
      if (c == kZoomChannel) key.value = clamp_finite(key.value, 0.05f, 64.0f, 1.0f);
      if (c == 3 && !std::isfinite(key.value)) key.value = 0.0f;
      if (c != kZoomChannel && key.interpolation == KeyInterpolation::Exponential) key.interpolation = KeyInterpolation::Linear;
    }
  }
}

void sanitize_onion_settings(OnionSettings& onion) {
  onion.opacity = clamp_finite(onion.opacity, 0.05f, 1.0f, 0.45f);
  for (float& c : onion.tint_before) c = clamp_finite(c, 0.0f, 1.0f, 0.0f);
  for (float& c : onion.tint_after) c = clamp_finite(c, 0.0f, 1.0f, 0.0f);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> ordered_loop_range(
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range) {
  // The start is lowered, not swapped with the end: {9, 4} becomes {4, 4}, a single frame, while
  // {4, 9} is unchanged.
  if (range) range->first = std::min(range->first, range->second);
  return range;
}

std::optional<std::uint64_t> next_cel_id_after(const Timeline& t) {
  std::uint64_t largest = 0;
  // Relies on cels being ordered by id, which puts the largest id last.
  if (!t.cels.empty()) largest = t.cels.rbegin()->first;
  // Keys are scanned as well because one may name an id that has no entry in cels; reusing that id
  // would make the old key show the new cel.
  for (const auto& [layer, keys] : t.exposures)
    for (const auto& [frame, cel] : keys) largest = std::max(largest, cel);
  // Adding one here would wrap round to 0.
  if (largest == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return largest + 1;
}

void sanitize_audio_track(AudioTrack& track) {
  track.start_frame = std::clamp(track.start_frame, -kMaxAudioOffset, kMaxAudioOffset);
  track.gain = clamp_finite(track.gain, 0.0f, 2.0f, 1.0f);
  // An infinite trim becomes 0 just as NaN does; finite trims have no upper limit here.
  track.trim_start = std::isfinite(track.trim_start) ? std::max(track.trim_start, 0.0f) : 0.0f;
  track.trim_end = std::isfinite(track.trim_end) ? std::max(track.trim_end, 0.0f) : 0.0f;
}

}  // namespace quoril
