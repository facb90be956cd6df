// The document's animation model: frames and playback, onion skin, cels and where each
// layer exposes them, the camera and layer transform key tracks, adjustment channel tracks,
// onion markers, the audio track and transform parent links.
//
// Key tracks are channel maps (frame -> key); the camera has four (centre x, centre y, zoom,
// rotation), a layer transform track six (position x, position y, scale x, scale y,
// rotation, opacity). A document without animation has the default timeline: one frame,
// nothing else.
#pragma once

#include <array>
#include <iterator>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "document/tile_copy.h"

namespace quoril {

inline constexpr std::uint32_t kMaxTimelineFrames = 10000;

// How a key's value goes over to the next key's. Stored as its byte.
enum class KeyInterpolation : std::uint8_t { Hold = 0, Linear = 1, Smooth = 2, EaseIn = 3, EaseOut = 4, Exponential = 5 };

// A stored interpolation byte: one above Exponential reads as Linear.
constexpr KeyInterpolation key_interpolation_of(std::uint8_t stored) {
  return stored > static_cast<std::uint8_t>(KeyInterpolation::Exponential) ? KeyInterpolation::Linear
                                                                           : static_cast<KeyInterpolation>(stored);
}
constexpr std::uint8_t byte_of(KeyInterpolation i) { return static_cast<std::uint8_t>(i); }

// The keyed channels, stored as their byte: 0..5 the maps of a layer's key track in that
// order, 6..9 the camera's, 10..24 the parameters of adjustment layers.
enum class ChannelType : std::uint8_t {
  PositionX = 0, PositionY = 1, ScaleX = 2, ScaleY = 3, Rotation = 4, Opacity = 5,
  CenterX = 6, CenterY = 7, Zoom = 8, CameraRotation = 9,
  Brightness = 10, Contrast = 11,
  Exposure = 12, ExposureOffset = 13, ExposureGamma = 14,
  Hue = 15, Saturation = 16, Lightness = 17,
  LevelsInputBlack = 18, LevelsInputWhite = 19, LevelsGamma = 20, LevelsOutputBlack = 21, LevelsOutputWhite = 22,
  ThresholdLevel = 23, PosterizeLevels = 24,
};
constexpr std::uint8_t byte_of(ChannelType t) { return static_cast<std::uint8_t>(t); }

struct ChannelKey {
  float value = 0.0f;
  KeyInterpolation interpolation = KeyInterpolation::Linear;
  friend bool operator==(const ChannelKey&, const ChannelKey&) = default;
};
using KeyChannel = std::map<std::uint32_t, ChannelKey>;

inline constexpr std::size_t kKeyTrackChannels = 6;
inline constexpr std::size_t kCameraChannels = 4;

// A layer's keyed placement: position x, position y, scale x, scale y, rotation, opacity,
// turned and scaled about the pivot (fractions of the canvas width and height). A track
// whose six channels are all empty counts as no track.
struct LayerKeyTrack {
  std::array<KeyChannel, kKeyTrackChannels> channels;
  std::array<float, 2> pivot{0.5f, 0.5f};
  friend bool operator==(const LayerKeyTrack&, const LayerKeyTrack&) = default;
};

// The 2-D camera: centre x, centre y, zoom, rotation.
struct CameraTrack {
  std::array<KeyChannel, kCameraChannels> channels;
  friend bool operator==(const CameraTrack&, const CameraTrack&) = default;
};

// One keyed parameter of an adjustment layer.
struct ChannelTrack {
  ChannelType channel_type = ChannelType::PositionX;
  KeyChannel keys;
  friend bool operator==(const ChannelTrack&, const ChannelTrack&) = default;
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

enum class OnionMarkerKind : std::uint8_t { Offset = 0, Pinned = 1, PreviousKey = 2 };
struct OnionMarker {
  OnionMarkerKind kind = OnionMarkerKind::Offset;
  std::int64_t value = 0;  // the signed offset, or the pinned frame
  float opacity = 0.45f;
  friend bool operator==(const OnionMarker&, const OnionMarker&) = default;
};

// A cel's stored drawing: one slot per canvas tile, row-major, absent where it holds no
// pixels. Empty for the cel a layer shows at the current frame: its drawing lives in the
// layer's own tiles until the playhead leaves.
using CelPixels = TileGrid;

// A layer's exposure keys: from each key's frame on, the layer shows that cel until its next key.
using ExposureMap = std::map<std::uint32_t, std::uint64_t>;

// The cel of the greatest key at or before the frame; none before the first key.
inline std::optional<std::uint64_t> cel_keyed_at_or_before(const ExposureMap& keys, std::uint32_t frame) {
  const auto after = keys.upper_bound(frame);
  if (after == keys.begin()) return std::nullopt;
  return std::prev(after)->second;
}

// Audio referred to by path, read again when the document opens.
struct LinkedAudio {
  std::string path;
  friend bool operator==(const LinkedAudio&, const LinkedAudio&) = default;
};
// Audio held in the document: the name of the file it came from and its bytes, shared.
struct EmbeddedAudio {
  std::string name;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  friend bool operator==(const EmbeddedAudio&, const EmbeddedAudio&) = default;
};
using AudioSource = std::variant<LinkedAudio, EmbeddedAudio>;

struct AudioTrack {
  AudioSource source;
  std::int64_t start_frame = 0;  // negative: the sound starts before the first frame
  float trim_start = 0.0f, trim_end = 0.0f;  // seconds left out at the start and at the end
  float gain = 1.0f;  // 1 plays as recorded
  bool muted = false;
};

inline constexpr std::uint32_t kMinFrameRate = 1;
inline constexpr std::uint32_t kMaxFrameRate = 60;

// How playback goes on at the end of its range.
enum class PlaybackMode : std::uint8_t { Loop = 0, PingPong = 1, Once = 2 };

// Ordered maps throughout: saving, the undo estimate and every walk over the timeline see
// the same order on every run.
struct Timeline {
  std::vector<OnionMarker> onion_markers;
  OnionSettings onion;
  std::optional<AudioTrack> audio;
  std::map<std::uint64_t, ExposureMap> exposures;  // layer id -> its keys; no empty map
  std::map<std::uint64_t, CelPixels> cels;         // cel id -> its drawing
  std::map<std::uint32_t, std::uint8_t> tags;      // frame -> colour 1..6
  std::map<std::uint64_t, LayerKeyTrack> transform_tracks;
  std::map<std::uint64_t, std::vector<ChannelTrack>> channel_tracks;  // one per type, in creation order
  std::map<std::uint64_t, std::uint64_t> transform_parents;           // layer -> the layer it follows
  // The canvas grid's tile count (the slots of a blank cel), stored again by every frame
  // command, and where the search for a fresh cel id starts.
  std::uint64_t tiles_per_cel = 0;
  std::uint64_t next_cel_id = 1;
  CameraTrack camera;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> loop_range;  // inclusive, first <= last
  std::uint32_t frame_count = 1;    // 1..kMaxTimelineFrames
  std::uint32_t current_frame = 0;  // the playhead, below frame_count
  std::uint32_t frame_rate = 12;    // kMinFrameRate..kMaxFrameRate
  // Run-time playback state: a loaded or new timeline starts stopped, moving forward.
  std::int32_t pingpong_direction = 1;
  bool playing = false;
  PlaybackMode playback_mode = PlaybackMode::Loop;
};

}  // namespace quoril
