// The timeline panel: the transport bar (frame stepping, play and stop, frame rate, the
// measured rate, loop mode, playback policy, onion skin and its settings, the paper, the
// frame and time readout), the view bar under it (add and delete a frame, the playback
// range's In and Out, the grid's zoom, the camera view and the camera's keys, the graph
// editor, the audio row and the audio track's settings, the timeline options, Export and a
// running export's Cancel) over a grid of
// one column per frame: the ruler (click to go, drag to scrub, Shift-drag to select,
// Alt-drag to move a frame column), one row per layer, top layer first, whose cells show
// where a drawing starts and how long it is held, and the audio track's row with its
// settings and mute buttons. A secondary click on a cell opens the frame menu (on a transform
// key, the key's interpolations and Delete Key), whose Layer Keyframes submenu adds keys and
// sets their values; a key dragged along its row moves to another frame. The camera's key
// row (shown from the transport bar) does the same for the camera. The panel changes nothing
// itself: every gesture becomes an action.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "animation/channel_eval.h"
#include "animation/timeline.h"
#include "ui/commands/app_action.h"
#include "ui/gui/ui_rect.h"
#include "ui/timeline/timeline_graph.h"
#include "ui/timeline/timeline_grid.h"
#include "ui/timeline/timeline_popups.h"
#include "ui/timeline/timeline_text.h"

struct ImFont;

namespace quoril {

enum class TimelineCell : std::uint8_t { Empty, Key, Held };

// A thumbnail's texture (null while it is not made yet) and its pixel size.
struct TimelineThumbView {
  void* texture = nullptr;
  std::uint32_t width = 0, height = 0;
};

struct TimelineRowView {
  std::uint64_t layer_index = 0;  // position in the layer list
  std::uint64_t layer_id = 0;
  std::string name;
  bool active = false;
  bool visible = true;
  bool animated = true;            // an adjustment layer shows no cels
  std::vector<TimelineCell> cells;  // one per frame
  std::vector<std::uint64_t> cel_ids;  // per frame, the cel shown there (0: none)
  // The layer's transform keys (frame, interpolation), ascending, and the layer it follows.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> transform_keys;
  std::optional<std::uint64_t> parent_index;
  TrackSample pose;  // its placement at the current frame
  std::array<float, 2> pivot{0.5f, 0.5f};
  std::uint8_t depth = 0;                 // how many folders it sits in
  std::optional<std::uint64_t> folder_id;  // a folder's row (no cells) instead of a layer's
  bool collapsed = false;                  // a folder row: its contents are not listed
};

// Whether the document's bottom layer is a paper, and whether it shows.
enum class PaperState : std::uint8_t { None, Hidden, Shown };

struct TimelinePanelView {
  std::uint32_t frame_count = 1;
  std::uint32_t current_frame = 0;
  std::uint32_t frame_rate = 12;
  std::uint32_t canvas_width = 1, canvas_height = 1;
  bool playing = false;
  std::uint8_t loop_mode = 0;
  bool every_frame_policy = false;  // the playback policy is Every frame
  PaperState paper = PaperState::None;
  OnionSettings onion;
  std::vector<OnionMarker> onion_markers;
  std::vector<std::uint32_t> onion_marker_frames;  // the frames the markers ghost
  std::array<GhostShift, 2> ghost_shift{kNoGhostShift, kNoGhostShift};  // before, after
  std::optional<std::pair<std::uint32_t, std::uint32_t>> selection;
  std::pair<std::uint32_t, std::uint32_t> range{0, 0};
  std::vector<std::pair<std::uint32_t, std::uint8_t>> tags;  // (frame, colour 1..6)
  std::size_t clipboard_frames = 0;  // frames on the frame clipboard
  std::optional<float> measured_rate;  // while playing, once measured
  std::uint32_t dropped = 0;
  std::uint32_t cached_frames = 0;  // frames of the playback range "Every frame" playback keeps
  std::vector<std::uint32_t> ready_frames;  // while playing, the frames kept, marked under the ruler
  bool export_running = false;  // an animation export job or its worker is busy
  std::string export_status;    // the running export's progress, else the last export's outcome
  // The frame menu's shortcut texts: duplicate, clone, copy, paste, delete.
  std::array<std::string, 5> frame_chords;
  std::string new_frame_chord;  // the Add Frame button's
  std::vector<TimelineRowView> rows;  // top to bottom
  // The camera's keys (frame, interpolation), ascending, and the camera at the current frame.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> camera_keys;
  CameraSample camera;
  std::optional<AudioTrackView> audio;  // the document's audio track
  bool camera_view = false;   // the canvas shows the frame through the camera
  bool camera_track = false;  // the camera's key row shows
  bool graph_shown = false;   // the graph editor row shows
  bool audio_row_shown = true;  // the audio row under the layer rows shows (with a track)
  std::uint8_t thumb_size = 1;  // the stored thumbnail size: 0 Small, 1 Medium, 2 Large
  bool filmstrip_shown = false;  // the filmstrip row over the ruler shows
  std::unordered_map<std::uint64_t, TimelineThumbView> cel_thumbs;    // by cel id
  std::unordered_map<std::uint32_t, TimelineThumbView> frame_thumbs;  // by frame
  const GraphView* graph = nullptr;  // its channels, while it shows (the host keeps them)
  ImFont* semibold = nullptr;        // the face the active layer's name is set in, when loaded
};

// What the panel keeps between frames: the column width, an Alt-drag's target column, the
// cell the frame menu was opened on and where a drag of the audio clip began.
struct TimelinePanelMemory {
  float column_width = kBaseColumnWidth;
  float list_width = 182.0f;  // the layer list's width, 182 points at the least
  std::optional<std::uint32_t> move_target;
  std::uint32_t pressed_on = 0;  // the ruler column a drag began on
  std::uint32_t menu_frame = 0;
  std::uint64_t menu_layer_id = 0;
  std::uint64_t menu_layer_index = 0;
  std::string menu_layer_name;
  std::optional<std::uint8_t> menu_key;  // opened on a transform or camera key: its interpolation
  bool menu_camera = false;              // opened on the camera row
  // A drag of a key along its row: the row (a layer id, or none for the camera) and the
  // key's frame, and the column it would land on.
  std::optional<std::pair<std::optional<std::uint64_t>, std::uint32_t>> key_drag;
  std::optional<std::uint32_t> key_target;
  // A drag of a held drawing's end: the layer and the drawing's first frame, and the end it
  // would take.
  std::optional<std::pair<std::uint64_t, std::uint32_t>> hold_drag;
  std::uint32_t hold_end = 0;
  // A drag of a drawing's first frame to another frame: the layer and the frame.
  std::optional<std::pair<std::uint64_t, std::uint32_t>> exposure_drag;
  // The grid's vertical scroll, which the layer names follow, and the layer whose row was
  // last scrolled into view when it became the active one.
  float scroll_y = 0;
  std::optional<std::uint64_t> revealed_layer;
  // The grid's sideways scroll and visible width as the last frame left them, the frame the
  // view last followed, and when the artist last moved the view (it is left alone meanwhile).
  float scroll_x = 0;
  float visible_width = 0;
  std::optional<std::uint32_t> followed_frame;
  std::optional<float> requested_scroll_x;
  double artist_scrolled_at = -1e9;
  // A press on the audio row: the frame it began on, and whether it has become a drag.
  std::optional<std::uint32_t> audio_drag_from;
  bool audio_dragged = false;
};

void draw_timeline_panel(const UiRect& area, const TimelinePanelView& view, TimelinePanelMemory& memory,
                         std::vector<AppAction>& actions);


}  // namespace quoril
