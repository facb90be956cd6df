// The bodies of the timeline's popups: the onion skin settings of the transport bar (ghost
// counts, opacity, tints and the marker list), the audio track panel with the audio row's
// settings and mute buttons that open it, the frame menu's key form and Timing submenu, and
// a layer row's Layer Keyframes popup. Like the rest of the panel they change nothing: every
// control appends an action.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "animation/channel_eval.h"
#include "animation/retiming.h"
#include "animation/timeline.h"
#include "ui/commands/app_action.h"
#include "ui/timeline/timeline_text.h"

namespace quoril {

// The payloads of the key and timing actions; layers are named by their index in the layer
// list, as the rows give it.
struct LayerKeyInterpolationRequest {
  std::uint64_t layer_index = 0;
  std::uint32_t frame = 0;
  std::uint8_t interpolation = 1;
};
struct RetimeRequest {
  std::uint64_t layer_index = 0;
  std::uint32_t frame = 0;  // the frame the menu opened on
  TimingKind kind = TimingKind::HoldFor;
  std::uint32_t amount = 0;
};
struct LayerParentRequest {
  std::uint64_t layer_index = 0;
  std::optional<std::uint64_t> parent_index;  // none: follow no layer
};
// How many frames the layer's drawing keyed at `frame` is held.
struct HoldLengthRequest {
  std::uint64_t layer_index = 0;
  std::uint32_t frame = 0;
  std::uint32_t length = 1;
};
// A whole transform key moved from one frame to another.
struct LayerKeyMoveRequest {
  std::uint64_t layer_index = 0;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};
// A drawing's first frame moved to another frame, with its drawing.
struct ExposureMoveRequest {
  std::uint64_t layer_index = 0;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
};
struct LayerPivotRequest {
  std::uint64_t layer_index = 0;
  float x = 0.5f;  // fractions of the canvas size
  float y = 0.5f;
};
// The values of a frame's transform or camera key while a field is dragged (channel units:
// canvas sizes, factors, radians, opacity 0..1).
struct LayerKeyValuesRequest {
  std::uint64_t layer_index = 0;
  std::uint32_t frame = 0;
  TrackSample values;
};
struct CameraKeyValuesRequest {
  std::uint32_t frame = 0;
  CameraSample values;
};
// One key of one channel: owner kind 1 is a layer (by index), any other value the camera.
struct ChannelKeyRef {
  std::uint64_t owner_kind = 1;
  std::uint64_t layer_index = 0;
  std::uint8_t channel = 0;
  std::uint32_t frame = 0;
};
struct ChannelKeyValueRequest {
  ChannelKeyRef key;
  float value = 0;
};
struct ChannelKeyMoveRequest {
  ChannelKeyRef key;  // its frame is where the key is now
  std::uint32_t to = 0;
};
struct ChannelKeyInterpolationRequest {
  ChannelKeyRef key;
  std::uint8_t interpolation = 1;
};

// Where one side's onion ghosts are shown, to line them up with the pose being drawn: a shift
// in canvas pixels, then a turn (radians) and a scale about the canvas centre. Index 0 is the
// ghosts before the current frame, 1 those after.
using GhostShift = std::array<float, 4>;  // x, y, rotation, scale
inline constexpr GhostShift kNoGhostShift{0, 0, 0, 1};
struct GhostShiftRequest {
  std::uint8_t side = 0;  // 1 the ghosts before the current frame, 0 those after
  GhostShift shift = kNoGhostShift;
};

// Onion skin settings, the markers (pin the current frame, add an offset, each with its own
// opacity) of the timeline of `frame_count` frames at `current_frame`, and the Shift and
// Trace rows that move each side's ghosts.
void onion_skin_popup(const OnionSettings& onion, const std::vector<OnionMarker>& markers, std::uint32_t frame_count,
                      std::uint32_t current_frame, const std::array<GhostShift, 2>& ghost_shift,
                      std::vector<AppAction>& actions);

// The audio track panel: without a track the Load button, with one its status, start frame,
// trims, volume, mute, the scrub preference and Replace / Remove. A press or release of the
// pointer in a frame the panel shows ends the running audio edit, so a drag is one undo step.
void audio_track_panel(std::uint32_t frame_count, const std::optional<AudioTrackView>& audio,
                       std::vector<AppAction>& actions);

// The audio row header's buttons: the settings popup (the panel above) and mute.
void audio_track_settings_button(std::uint32_t frame_count, const AudioTrackView& audio,
                                 std::vector<AppAction>& actions);

// The frame menu opened on a layer's transform key: the six interpolations (the key's own
// shown chosen) and Delete Key.
void layer_key_menu(std::uint64_t layer_index, std::uint32_t frame, std::uint8_t interpolation,
                    std::vector<AppAction>& actions);

// The frame menu's Timing submenu: a heading naming the frames and the layer, then the timing
// operations (a one-frame timeline leaves out those that need more frames).
void timing_submenu(const std::optional<std::pair<std::uint32_t, std::uint32_t>>& selection,
                    std::uint32_t frame_count, std::uint32_t frame, std::uint64_t layer_index,
                    const std::string& layer_name, std::vector<AppAction>& actions);

// The frame menu opened on a camera key: the same for the camera.
void camera_key_menu(std::uint32_t frame, std::uint8_t interpolation, std::vector<AppAction>& actions);
// The graph's menu on a frame of one channel. On a key (`interpolation` its own): the
// interpolations the channel keeps (Exponential only where the channel keeps it), then Delete
// Key. Elsewhere: Add Key at Frame N, keying the frame at `value` (the curve's value there),
// so the curve stays where it is.
void channel_key_menu(const ChannelKeyRef& key, std::optional<std::uint8_t> interpolation, float value,
                      std::vector<AppAction>& actions);

// What the Camera Keyframes popup shows: the camera at the current frame.
struct CameraKeysView {
  bool key_here = false;  // a camera key at the current frame
  CameraSample values;    // what the camera shows there (its rest without keys)
  bool track_shown = false;  // the camera's key row shows under the ruler
};
// Add Key / Delete for the current frame and the four camera values there; changing a value
// keys the frame (first with what it showed), one undo step per drag.
void camera_keys_popup(const CameraKeysView& camera, std::uint32_t frame_count, std::uint32_t current_frame,
                       std::vector<AppAction>& actions);

// What the Layer Keyframes popup shows of one layer.
struct LayerKeysView {
  std::uint64_t layer_index = 0;
  bool has_keys = false;       // any transform key
  bool key_here = false;       // a transform key at the current frame
  TrackSample pose;            // the layer's placement at the current frame
  std::array<float, 2> pivot{0.5f, 0.5f};
  std::optional<std::uint64_t> parent_index;
  std::vector<std::pair<std::uint64_t, std::string>> candidates;  // (layer index, name) it may follow
  std::uint32_t canvas_width = 1, canvas_height = 1;  // positions show in canvas pixels
};
// Add Key / Delete for the current frame, the six values there (changing one keys the frame,
// one undo step per drag) and the pivot, the layer it follows and Clear Keys.
void layer_keyframes_popup(const LayerKeysView& keys, std::uint32_t frame_count, std::uint32_t current_frame,
                           std::vector<AppAction>& actions);

}  // namespace quoril
