// The timeline host's pieces' shared inside: the state the App keeps for the timeline and the
// helpers more than one piece runs (timeline_host*.cpp and timeline_*.cpp here). Not for other
// rooms: they use timeline_host.h.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_parts.h"
#include "animation/frame_cels.h"
#include "app/animation/frame_cache.h"
#include "app/animation/playback_priority.h"
#include "app/animation/playback_trace.h"
#include "app/animation/timeline_thumbnails.h"
#include "app/animation/timeline_host.h"
#include "canvas/cpu/compositor_inputs.h"
#include "platform/loop_event.h"
#include "ui/commands/app_action.h"
#include "ui/commands/dispatcher.h"
#include "ui/timeline/timeline_graph.h"
#include "ui/timeline/timeline_panel.h"
#include "ui/timeline/timeline_popups.h"

namespace quoril {

struct DocumentLayers;
class PlaybackHost;

// ============================================================================ state

struct TimelineHostState {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> selection;  // inclusive, lower first
  AnimationInputs inputs;
  // Playback rate meter: instants of frames shown in the last second, steps taken by the
  // playback clock, and how many of them were never shown.
  std::deque<Instant> shown_at;
  std::uint64_t steps = 0;
  std::uint64_t steps_seen = 0;
  std::uint32_t dropped = 0;
  // QUORIL_PLAYBACK_TRACE's record of each played redraw (looked for once).
  std::unique_ptr<PlaybackTrace> trace;
  bool trace_looked = false;
  // The window's threads raised while playback runs, where the system allowed it (tried once
  // as each playback starts).
  std::unique_ptr<RaisedWindowThreads> raised_priority;
  TimelinePanelMemory panel;
  std::optional<CopiedFrames> copied;  // the frame clipboard
  // The running audio edit (a drag or a run of typed values, one undo step): the document's
  // tab and its history's change count right after the step was recorded. Any other change
  // of the history, another document or a pointer press or release ends it.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> audio_edit;
  // The new drawing a stroke on a held frame started: the document's tab, the history's undo
  // depth right after its timeline snapshot, and the snapshot's timeline (which names the
  // step). While the stroke's own step is the only one recorded since, one undo takes back
  // both. A stroke's step is a group, which counts several changes: the step is known by the
  // depth, not by the change count.
  struct HeldFork {
    std::uint64_t tab = 0, changes = 0;
    std::size_t depth = 0;
    const Timeline* snapshot = nullptr;
  };
  std::optional<HeldFork> held_fork;
  // The running live key edit: a drag of one key's values, or a run of typed ones, is one
  // undo step. It holds what is edited, the document's tab and its history's change count
  // right after the last write; any other action, frame change, undo or document ends it.
  struct KeyEdit {
    ActionTag tag = ActionTag::SetChannelKey;
    std::uint64_t layer_id = 0;  // 0 for the camera
    std::uint8_t channel = 0;
    std::optional<std::uint32_t> frame;  // none for a pivot edit
    std::uint64_t tab = 0;
    std::uint64_t changes = 0;
    bool operator==(const KeyEdit&) const = default;
  };
  std::optional<KeyEdit> key_edit;
  // The panel's view switches, kept for the session and not saved with the document: the
  // canvas through the camera, the camera's key row, the graph editor row and its channel.
  bool camera_view = false;
  bool camera_track = false;
  bool graph_shown = false;
  bool audio_row_shown = true;
  // Where each side's onion ghosts are moved to trace over (before, after); never drawn or
  // saved, so it stays with the session like the switches above.
  std::array<GhostShift, 2> ghost_shift{kNoGhostShift, kNoGhostShift};
  std::uint8_t graph_channel = 0;
  bool camera_lanes = false;  // the graph shows the camera's channels
  // The graph's curves, made again only when the keys, the owner or the frame count change
  // (each curve holds one value per frame).
  struct GraphCache {
    std::uint64_t tab = 0, changes = 0, owner = 0;
    std::uint32_t frame_count = 0;
    bool camera = false;
    std::optional<std::uint16_t> adjustment;
    GraphView view;  // the curves, and the rest filled each frame
  };
  std::optional<GraphCache> graph;
  TimelineThumbnails thumbs;  // the cels' and the filmstrip's pictures
  FrameCache frame_cache;     // the frames "Every frame" playback has shown
};

// The App's timeline state, made on first use.
TimelineHostState& timeline_state(AnimationPart& app);

// ============================================================================ the frame-command transaction

inline constexpr const char* kChangeFailedKey = "tl_notice.change_failed";

// The common finish after the current frame or its cels changed: the canvas tiles given are
// composited again, or the whole canvas without a list.
void refresh_after_frame_change(AnimationPart& app, const std::optional<std::vector<std::uint64_t>>& changed = std::nullopt);

// Whether a timeline edit stops playback: frame commands do, as the frames move under it; a
// change of the audio track's placement or gain is heard while it plays.
enum class WhilePlaying : std::uint8_t { Stop, KeepPlaying };

// The notice a failed transaction shows in place of its own, for a command that has already
// done something outside the document (a file written) the user must hear about.
struct FrameCommandFailure {
  std::string title, body;
};

// Stores the frame's drawings in their cels; a drawing that made a new cel takes the cel into
// its first edit's undo step.
void store_frame(LoadedDocument& doc);

// The change a frame command makes, on the timeline while its drawings are in the cels (told
// whether the bottom layer is the paper).
using FrameChange = std::function<void(Timeline& t, DocumentLayers& layers, bool paper)>;

// The transaction every frame command runs in. The undo snapshot stays in the history whether
// or not `change` changed anything, as the command was asked for. False when the snapshot could
// not be taken and nothing changed.
bool run_frame_command(AnimationPart& app, const FrameChange& change, WhilePlaying playing = WhilePlaying::Stop,
                       const FrameCommandFailure* failure = nullptr);

// The step just taken changed only the sound: the frames made ready stay, now and when the
// step is undone or redone.
void mark_sound_step(AnimationPart& app, std::uint64_t changes_before);

// ============================================================================ small readers

std::uint32_t current_frame(DocumentsPart& app);
std::uint64_t active_tab_id(const DocumentsPart& app);

// The request a recorded action carries, or null.
template <class Request>
const Request* timeline_request(const AppAction& action) {
  const auto* record = action.get<RecordPayload>();
  return record ? record->get<Request>() : nullptr;
}

// ============================================================================ the pieces' entries

// Runs an action now through the dispatcher (its guards, its routes), as a key or a menu would.
void run_timeline_action(App& app, AppAction action);

// The frame pacer's view of the live timeline (timeline_navigation.cpp).
std::unique_ptr<PlaybackHost> make_app_playback(App& app);

// Adds one of the timeline's routes with the rules they all follow: held while an animation
// export steps the frames (for the actions that would move them), ending a live key edit (for
// every other action); a tag routed already keeps its route.
void add_timeline_route(AnimationPart& app, ActionRoutes& routes, ActionTag tag, ActionRoute route);
// The frame an action names (a 32- or 64-bit payload), the current one without a payload.
std::uint32_t timeline_action_frame(DocumentsPart& app, const AppAction& action);
// The id of the layer at `index` in Animation mode, or none.
std::optional<std::uint64_t> timeline_layer_at(DocumentsPart& app, std::uint64_t index);

// The frame commands and the drawings' timing (timeline_frame_routes.cpp), and the key edits of
// layers, camera and channels (timeline_key_routes.cpp).
void register_timeline_frame_routes(App& app, ActionRoutes& routes);
void register_timeline_key_routes(AnimationPart& app, ActionRoutes& routes);

}  // namespace quoril
