// The bodies of the timeline's popups: the onion skin settings of the transport bar (ghost
// counts, opacity, tints and the marker list), the audio track panel with the audio row's
// settings and mute buttons that open it, the frame menu's key form and Timing submenu, and
// a layer row's Layer Keyframes popup. Like the rest of the panel they change nothing: every
// control appends an action.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Onion skin settings, the markers (pin the current frame, add an offset, each with its own
// opacity) of the timeline of `frame_count` frames at `current_frame`.
void onion_skin_popup(const OnionSettings& onion, const std::vector<OnionMarker>& markers, std::uint32_t frame_count,
                      std::uint32_t current_frame, std::vector<AppAction>& actions);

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

// What the Layer Keyframes popup shows of one layer.
struct LayerKeysView {
  std::uint64_t layer_index = 0;
  bool has_keys = false;       // any transform key
  bool key_here = false;       // a transform key at the current frame
  std::optional<std::uint64_t> parent_index;
  std::vector<std::pair<std::uint64_t, std::string>> candidates;  // (layer index, name) it may follow
};
// Add Key / Delete for the current frame, the layer it follows and Clear Keys.
void layer_keyframes_popup(const LayerKeysView& keys, std::uint32_t frame_count, std::uint32_t current_frame,
                           std::vector<AppAction>& actions);

}  // namespace quoril
