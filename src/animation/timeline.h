// The document's animation model: frames and playback, onion skin, cels and where they are
// exposed, the camera and layer transform key tracks, property channels, onion markers, the
// audio track and layer links.
//
// Key tracks are channel maps (frame -> key); a camera uses channels 0 to 3 (centre x,
// centre y, zoom, rotation), a layer transform track all six (offset x, offset y, scale x,
// scale y, rotation, opacity). A document without
// animation has the default timeline: one frame, nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/tile_copy.h"

namespace quoril {

inline constexpr std::uint32_t kMaxTimelineFrames = 10000;

struct TimelineKey {
  float value = 0.0f;
  std::uint8_t interpolation = 1;  // 0..5
  friend bool operator==(const TimelineKey&, const TimelineKey&) = default;
};
using KeyChannel = std::map<std::uint32_t, TimelineKey>;

inline constexpr std::size_t kKeyTrackChannels = 6;
inline constexpr std::size_t kCameraChannels = 4;

struct KeyTrack {
  std::array<KeyChannel, kKeyTrackChannels> channels;
  friend bool operator==(const KeyTrack&, const KeyTrack&) = default;
};

struct PropertyChannel {
  std::uint8_t type = 0;
  KeyChannel keys;
  friend bool operator==(const PropertyChannel&, const PropertyChannel&) = default;
};

struct OnionSettings {
  bool enabled = false;
  std::uint32_t frames_before = 1;
  std::uint32_t frames_after = 1;
  float opacity = 0.45f;
  std::array<float, 3> tint_before{1.0f, 0.28f, 0.28f};  // earlier frames: red
  std::array<float, 3> tint_after{0.3f, 0.55f, 1.0f};    // later frames: blue
  friend bool operator==(const OnionSettings&, const OnionSettings&) = default;
};

enum class OnionMarkerKind : std::uint8_t { Offset = 0, PinnedFrame = 1, PreviousKey = 2 };
struct OnionMarker {
  OnionMarkerKind kind = OnionMarkerKind::Offset;
  std::int64_t value = 0;  // the signed offset, or the pinned frame
  float opacity = 0.45f;
  friend bool operator==(const OnionMarker&, const OnionMarker&) = default;
};

// Where a cel is shown: from `frame` on, on the layer, until the layer's next exposure.
struct CelExposure {
  std::uint64_t layer_id = 0;
  std::uint32_t frame = 0;
  std::uint64_t cel_id = 0;
  friend bool operator==(const CelExposure&, const CelExposure&) = default;
};

struct AnimationCel {
  std::uint64_t id = 0;
  TileGrid tiles;  // empty for a cel of a layer only the history holds
};

struct AudioTrack {
  std::string name;       // embedded audio: the name of the file it came from
  std::string file_path;  // audio referred to by path (empty when embedded)
  std::shared_ptr<const std::vector<std::uint8_t>> embedded;
  std::int64_t start_frame = 0;  // negative: the sound starts before the first frame
  float trim_start = 0.0f, trim_end = 0.0f;  // seconds left out at the start and at the end
  float gain = 1.0f;  // 1 plays as recorded
  bool muted = false;
};

inline constexpr std::uint32_t kMinFrameRate = 1;
inline constexpr std::uint32_t kMaxFrameRate = 60;

// How playback goes on at the end of its range.
enum class PlaybackMode : std::uint8_t { Loop = 0, PingPong = 1, Once = 2 };

struct Timeline {
  std::uint32_t frame_count = 1;  // 1..kMaxTimelineFrames
  std::uint32_t active_frame = 0;  // the playhead, below frame_count
  std::uint32_t frame_rate = 12;   // kMinFrameRate..kMaxFrameRate
  std::uint8_t loop_mode = 0;  // a PlaybackMode
  // Run-time playback state: a loaded or new timeline starts stopped, moving forward.
  bool playing = false;
  std::int32_t pingpong_direction = 1;
  // Where the search for a fresh cel id starts, and the canvas grid's tile count (the slots
  // of a blank cel), stored again by every frame command.
  std::uint64_t next_cel_id = 1;
  std::uint64_t tiles_per_cel = 0;
  OnionSettings onion;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> play_range;  // inclusive, first <= last
  std::vector<std::pair<std::uint32_t, std::uint8_t>> tags;  // (frame, kind 1..6)
  std::vector<CelExposure> exposures;
  std::vector<AnimationCel> cels;
  KeyTrack camera;
  std::map<std::uint64_t, KeyTrack> layer_tracks;
  std::map<std::uint64_t, std::array<float, 2>> layer_pivots;
  std::map<std::uint64_t, std::vector<PropertyChannel>> property_channels;
  std::vector<OnionMarker> onion_markers;
  std::optional<AudioTrack> audio;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> layer_links;
};

}  // namespace quoril
