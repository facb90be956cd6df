// Index: state and small helpers; the frame-command transaction; navigation and playback;
// composite inputs and undo; the panel; the routes.
#include "app/panels/timeline_host.h"

#include <algorithm>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <unordered_map>

#include "animation/channel_eval.h"
#include "animation/frame_cels.h"
#include "animation/key_edits.h"
#include "animation/retiming.h"
#include "animation/timeline_ops.h"
#include "animation/timeline_rules.h"
#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/commands/app_commands.h"
#include "ui/commands/key_chord.h"
#include "app/effects/adjustment_keys.h"
#include "app/frame/app_gpu.h"
#include "app/animation/animation_export_host.h"
#include "app/animation/animation_host.h"
#include "app/animation/audio_player.h"
#include "app/animation/timeline_thumbnails.h"
#include "app/animation/frame_cache.h"
#include "animation/timeline_rows.h"
#include "app/frame/playback.h"
#include "app/frame/ui_host.h"
#include "app/live_document.h"
#include "app/panels/workspace_host.h"
#include "app/settings_capture.h"
#include "canvas/compositor.h"
#include "color/adjustment_layer.h"
#include "canvas/cpu/compositor_inputs.h"
#include "canvas/cpu/onion_frames.h"
#include "canvas/tile_readback.h"
#include "tiles/tile_store.h"
#include "document/tile_grid.h"
#include "tools/transform/live_layer_edit.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "ui/commands/error_text.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/localisation.h"
#include "ui/gui/fonts.h"
#include "ui/gui/ui_context.h"
#include "ui/main_ui.h"
#include "ui/timeline/timeline_graph.h"
#include "ui/timeline/timeline_grid.h"
#include "ui/timeline/timeline_panel.h"
#include "ui/timeline/timeline_popups.h"

namespace quoril {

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

void follow_timeline_frame(LoadedDocument& doc) {
  if (doc.undo_history) follow_edit_frame(*doc.undo_history, doc.timeline.frame_count, doc.timeline.current_frame);
}

namespace {

constexpr const char* kChangeFailedKey = "tl_notice.change_failed";

TimelineHostState& timeline_state(App& app) {
  if (!app.timeline) app.timeline = std::make_shared<TimelineHostState>();
  return *app.timeline;
}

// Frames copied at another canvas size cover other tiles: they are not pasted, and the user is
// told why.
void show_paste_size_refused(App& app) {
  const LoadedDocument& doc = app.live->content;
  show_notice(app, std::string(tr("tl_notice.paste_size_title")),
              tr_args("tl_notice.paste_size", {{"width", std::to_string(doc.width)}, {"height", std::to_string(doc.height)}}));
}

void show_frame_limit(App& app) {
  show_notice(app, std::string(tr("tl_keys.frame_limit_title")),
              tr_args("tl_notice.frame_limit", {{"limit", std::to_string(kMaxTimelineFrames)}}));
}

// The canvas tiles where some layer shows another tile than before; none when the whole
// canvas must be composited again (the layer list changed, or ghosts and keyed layers move
// with the frame).
std::optional<std::vector<std::uint64_t>> changed_canvas_tiles(const LayerTileIds& before, const DocumentLayers& doc,
                                                               const Timeline& t) {
  const bool ghosts = t.onion.enabled && !t.playing;
  const bool keyed = std::any_of(t.transform_tracks.begin(), t.transform_tracks.end(),
                                 [&](const auto& track) { return keyed_track_for_layer(t, track.first) != nullptr; });
  if (ghosts || keyed || before.size() != doc.layers.size()) return std::nullopt;
  return changed_cells(before, doc);
}

// The common finish after the current frame or its cels changed: the canvas tiles given are
// composited again, or the whole canvas without a list.
void refresh_after_frame_change(App& app, const std::optional<std::vector<std::uint64_t>>& changed = std::nullopt) {
  LoadedDocument& doc = app.live->content;
  timeline_state(app).key_edit.reset();
  apply_adjustment_keys_at_frame(app);
  note_structure_changed(doc.layers_state);
  if (changed && app.gpu && app.gpu->compositor) {
    // A step gives the layers the frame's drawings and writes no tile: the tiles' unchanged
    // bottom layers stay composited.
    mark_frame_tiles_dirty(*app.gpu->compositor, *changed);
  } else {
    app.canvas_needs_composite = true;
  }
  follow_timeline_frame(doc);
  request_app_redraw(app);
}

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
void store_frame(LoadedDocument& doc) {
  for (const std::uint64_t layer : store_frame_tiles(doc.timeline, doc.layers_state))
    if (doc.undo_history) join_new_cel_to_its_first_edit(*doc.undo_history, layer, doc.timeline.current_frame);
}

// The transaction every frame command runs in. `change` works on the timeline while its
// drawings are in the cels (told whether the bottom layer is the paper); the undo snapshot
// stays in the history whether or not it changed anything, as the command was asked for.
// False when the snapshot could not be taken and nothing changed.
template <class Change>
bool run_frame_command(App& app, Change&& change, WhilePlaying playing = WhilePlaying::Stop,
                       const FrameCommandFailure* failure = nullptr) {
  if (!timeline_active(app) || !app.store) return false;
  LoadedDocument& doc = app.live->content;
  if (!doc.undo_history) return false;
  const auto fail = [&](const std::string& message) {
    if (failure)
      show_notice(app, failure->title, failure->body);
    else
      show_notice(app, std::string(tr(kChangeFailedKey)), tr_error_text(message));
    return false;
  };
  settle_canvas_paint(app);
  if (auto synced = sync_all_tiles_to_cpu(*app.store); !synced) return fail(synced.error().message());
  if (tile_store_fault(*app.store)) return false;
  Timeline& t = doc.timeline;
  // Whether the bottom layer is the paper is decided while its tiles are still in it.
  const bool paper = bottom_layer_is_paper(doc.layers_state);
  store_frame(doc);
  auto snapshot = copy_timeline(t, app.store);
  if (!snapshot) {
    load_frame_into_layers(t, doc.layers_state);
    return fail(snapshot.error().message());
  }
  push_undo_entry(*doc.undo_history, TimelineSnapshotEntry{std::move(*snapshot)});
  if (playing == WhilePlaying::Stop) t.playing = false;
  change(t, doc.layers_state, paper);
  t.current_frame = std::min(t.current_frame, t.frame_count - 1);
  load_frame_into_layers(t, doc.layers_state);
  refresh_after_frame_change(app);
  return true;
}

std::uint32_t current_frame(App& app) { return app.live ? app.live->content.timeline.current_frame : 0; }

std::uint64_t active_tab_id(const App& app) { return app.active_tab < app.tabs.size() ? app.tabs[app.active_tab].id : 0; }

// A live key edit: the first action of a run takes the undo snapshot (`seed` keys the frame
// first where it must), and every action of the run writes its values with `update`, which
// counts as a change of the document without another undo step. A failed snapshot leaves the
// run unbegun, so the next action tries again.
template <class Seed, class Update>
void run_live_key_edit(App& app, TimelineHostState::KeyEdit edit, Seed&& seed, Update&& update) {
  LoadedDocument& doc = app.live->content;
  if (!doc.undo_history) return;
  TimelineHostState& s = timeline_state(app);
  edit.tab = active_tab_id(app);
  edit.changes = doc.undo_history->change_counter;
  if (!s.key_edit || *s.key_edit != edit) {
    bool began = false;
    run_frame_command(app, [&](Timeline& t, DocumentLayers&, bool) {
      began = true;
      seed(t);
    });
    if (!began) return;
  }
  if (update(doc.timeline)) mark_document_changed_outside_undo(*doc.undo_history);
  edit.changes = doc.undo_history->change_counter;
  s.key_edit = edit;
  request_app_redraw(app);
}

template <class Request>
const Request* request_of(const AppAction& action) {
  const auto* record = action.get<RecordPayload>();
  return record ? record->get<Request>() : nullptr;
}

bool camera_has_any_key(const Timeline& t) {
  return std::any_of(t.camera.channels.begin(), t.camera.channels.begin() + kCameraChannels,
                     [](const KeyChannel& c) { return !c.empty(); });
}

// A row the panel shows or hides makes the panel as much taller or shorter, never below 120
// points; the height the user dragged the panel to is where it starts.
void change_timeline_height(App& app, float row_height, bool turned_on) {
  if (MainUi* ui = ui_host_main_ui(app)) {
    const float base = ui->timeline_request.value_or(std::max(120.0f, ui->sizes.timeline));
    ui->timeline_request = std::max(base + (turned_on ? row_height : -row_height), 120.0f);
  }
  request_app_redraw(app);
}

float camera_track_row_height(const App& app) {
  switch (app.settings.anim_thumb_size.value_or(AnimThumbSize::Medium)) {
    case AnimThumbSize::Small: return 30.0f;
    case AnimThumbSize::Large: return 66.0f;
    case AnimThumbSize::Medium: break;
  }
  return 42.0f;
}

constexpr float kGraphEditorHeight = 158.0f;
constexpr float kAudioRowHeight = 42.0f;  // the row's 40 points and the 2 between rows

// The step just taken changed only the sound: the frames made ready stay, now and when the
// step is undone or redone.
void mark_sound_step(App& app, std::uint64_t changes_before) {
  UndoHistory& h = *app.live->content.undo_history;
  if (h.change_counter == changes_before + 1 && !h.undo.empty())
    if (auto* step = h.undo.back().as<TimelineSnapshotEntry>()) step->sound_only = true;
  keep_frames_through_sound_change(app, changes_before);
}

}  // namespace

bool set_timeline_audio(App& app, std::optional<AudioTrack> track, const std::string* failure_title,
                        const std::string* failure_body) {
  std::optional<FrameCommandFailure> failure;
  if (failure_title && failure_body) failure = FrameCommandFailure{*failure_title, *failure_body};
  const std::uint64_t before =
      app.live && app.live->content.undo_history ? app.live->content.undo_history->change_counter : 0;
  if (!run_frame_command(
          app, [&](Timeline& t, DocumentLayers&, bool) { set_audio_track(t, std::move(track)); }, WhilePlaying::Stop,
          failure ? &*failure : nullptr))
    return false;
  mark_sound_step(app, before);
  return true;
}

namespace {

// The frames holding a key on any of the channels, each with the interpolation the key at
// that frame reads as (Exponential when any channel's key there has it, else the first's).
std::vector<std::pair<std::uint32_t, std::uint8_t>> key_marks(std::span<const KeyChannel> channels) {
  constexpr auto kExponential = static_cast<std::uint8_t>(KeyInterpolation::Exponential);
  std::map<std::uint32_t, std::uint8_t> frames;
  for (const KeyChannel& channel : channels) {
    for (const auto& [frame, key] : channel) {
      const auto [at, fresh] = frames.try_emplace(frame, byte_of(key.interpolation));
      if (!fresh && key.interpolation == KeyInterpolation::Exponential) at->second = kExponential;
    }
  }
  return {frames.begin(), frames.end()};
}

std::vector<std::pair<std::uint32_t, std::uint8_t>> transform_key_marks(const Timeline& t, std::uint64_t layer_id) {
  const auto it = t.transform_tracks.find(layer_id);
  if (it == t.transform_tracks.end()) return {};
  return key_marks(it->second.channels);
}

// The frame range a menu command opened on `frame` acts on: the selection when it holds
// the frame, else the frame alone.
std::pair<std::uint32_t, std::uint32_t> range_at(App& app, std::uint32_t frame) {
  const auto& s = timeline_state(app).selection;
  if (s && s->first <= frame && frame <= s->second) return *s;
  return {frame, frame};
}

// ============================================================================ playback host

class AppPlayback final : public PlaybackHost {
 public:
  explicit AppPlayback(App& app) : app_(app) {}
  bool playback_allowed() override { return timeline_active(app_) && !app_.home_visible; }
  bool playing() override { return app_.live && app_.live->content.timeline.playing; }
  std::uint32_t frame_rate() override { return app_.live ? app_.live->content.timeline.frame_rate : 12; }
  std::int64_t current_frame() override { return quoril::current_frame(app_); }
  std::optional<PlaybackPolicy> policy() override { return app_.settings.playback_policy; }
  std::optional<std::int64_t> next_playback_frame() override {
    if (!app_.live) return std::nullopt;
    const auto next = quoril::next_playback_frame(app_.live->content.timeline);
    if (!next) return std::nullopt;
    return *next;
  }
  bool ping_pong() override {
    return app_.live && app_.live->content.timeline.playback_mode == PlaybackMode::PingPong;
  }
  void go_to_frame(std::int64_t frame) override {
    ++timeline_state(app_).steps;
    quoril::go_to_frame(app_, static_cast<std::uint32_t>(std::clamp<std::int64_t>(frame, 0, kMaxTimelineFrames)));
  }
  void stop_playback() override { quoril::stop_playback(app_); }
  void resync_playback_audio(std::int64_t) override { start_playback_audio(app_); }
  std::optional<AudioClock> audio_clock() override { return playback_audio_clock(app_); }
  void seek_audio(double position) override { seek_playback_audio(app_, position); }
  void stop_audio() override { stop_playback_audio(app_); }

 private:
  App& app_;
};

// Counts the frames shown while playing: steps the clock took between two shown frames
// beyond the first were never on screen.
void meter_shown_frame(App& app) {
  TimelineHostState& s = timeline_state(app);
  // A frame whose picture playback still waits for is not on the screen yet.
  if (s.steps == s.steps_seen || s.frame_cache.awaited) return;
  const auto now = std::chrono::steady_clock::now();
  s.dropped += static_cast<std::uint32_t>(std::min<std::uint64_t>(s.steps - s.steps_seen - 1, 1000));
  s.steps_seen = s.steps;
  s.shown_at.push_back(now);
  while (!s.shown_at.empty() && now - s.shown_at.front() > std::chrono::seconds(1)) s.shown_at.pop_front();
}

}  // namespace

constexpr std::chrono::nanoseconds kFramesAheadPoll = std::chrono::milliseconds(50);
constexpr std::chrono::nanoseconds kAwaitedFramePoll = std::chrono::milliseconds(4);

bool timeline_active(App& app) { return app.live && app_document_mode(app) == DocumentMode::Animation; }

// ============================================================================ navigation

void go_to_frame(App& app, std::uint32_t frame) {
  if (!app.live) return;
  LoadedDocument& doc = app.live->content;
  Timeline& t = doc.timeline;
  const std::uint32_t target = std::min(frame, t.frame_count > 0 ? t.frame_count - 1 : 0);
  if (target == t.current_frame) return;
  settle_canvas_paint(app);
  if (app.store && tile_store_fault(*app.store)) return;  // the frame stays
  const auto before = layer_tile_ids(doc.layers_state);
  store_frame(doc);
  t.current_frame = target;
  load_frame_into_layers(t, doc.layers_state);
  // A frame kept before comes back as it was composited (or, playing in real time, comes
  // from the workers making it).
  if (show_frame_from_cache(app, target)) {
    refresh_after_frame_change(app, std::vector<std::uint64_t>{});
    return;
  }
  // Only the canvas tiles whose drawings differ between the two frames are composited again.
  refresh_after_frame_change(app, changed_canvas_tiles(before, doc.layers_state, t));
}

void toggle_playback(App& app) {
  if (!app.live) return;
  Timeline& t = app.live->content.timeline;
  if (t.playing) return stop_playback(app);
  if (!timeline_active(app) || t.frame_count < 2) return;
  settle_canvas_paint(app);
  const auto [first, last] = playback_range(t);
  if (t.current_frame < first || t.current_frame > last) go_to_frame(app, first);
  t.playing = true;
  t.pingpong_direction = 1;
  app.last_step_at.reset();
  TimelineHostState& s = timeline_state(app);
  s.shown_at.clear();
  s.dropped = 0;
  s.steps_seen = s.steps;
  // The onion ghosts leave while playing; without them the canvas stays as it is (composited
  // again whole, the first played frame would come late and the next one be dropped).
  if (t.onion.enabled) app.canvas_needs_composite = true;
  start_playback_audio(app);
  request_app_redraw(app);
}

void stop_playback(App& app) {
  if (!app.live) return;
  Timeline& t = app.live->content.timeline;
  if (!t.playing) return;
  t.playing = false;
  stop_playback_audio(app);
  app.last_step_at.reset();
  if (t.onion.enabled) app.canvas_needs_composite = true;  // the onion ghosts come back
  request_app_redraw(app);
}

void reset_playback_state(App& app) {
  if (app.live && app.live->content.timeline.playing) {
    app.live->content.timeline.playing = false;
    stop_playback_audio(app);
  }
  app.last_step_at.reset();
  TimelineHostState& s = timeline_state(app);
  std::deque<Instant>().swap(s.shown_at);  // its storage goes too
  s.steps = s.steps_seen = 0;
  s.dropped = 0;
  clear_frame_cache(s.frame_cache);  // its pictures are of the document leaving
}

bool handle_timeline_key(App& app, std::string_view code) {
  if (!timeline_active(app)) return false;
  // Through the dispatcher, like every action: queued paint input lands on the frame it was
  // drawn on before the frame changes, and nothing steps mid-stroke.
  const Timeline& t = app.live->content.timeline;
  if (code == "Comma") run_app_action(app, make_action<ActionTag::PreviousFrame>());
  else if (code == "Period") run_app_action(app, make_action<ActionTag::NextFrame>());
  else if (code == "Home") run_app_action(app, AppAction{ActionTag::GoToFrame, std::uint32_t{0}});
  else if (code == "End") run_app_action(app, AppAction{ActionTag::GoToFrame, t.frame_count > 0 ? t.frame_count - 1 : 0});
  else if (code == "Enter" || code == "NumpadEnter") run_app_action(app, make_action<ActionTag::TogglePlayback>());
  else return false;
  return true;
}

bool extend_frame_selection(App& app, std::string_view code) {
  if (code != "Comma" && code != "Period") return false;
  if (!timeline_active(app) || app.live->content.timeline.frame_count < 2) return false;
  const std::uint32_t current = current_frame(app);
  std::optional<std::pair<std::uint32_t, std::uint32_t>>& selection = timeline_state(app).selection;
  // The end the playhead is not on stays put; a playhead inside or outside the selection
  // starts a new one from where it stands.
  std::uint32_t anchor = current;
  if (selection && selection->first < selection->second) {
    if (current == selection->second) anchor = selection->first;
    else if (current == selection->first) anchor = selection->second;
  }
  const std::uint32_t last = app.live->content.timeline.frame_count - 1;
  const std::uint32_t target = code == "Period" ? std::min(last, current + 1) : current > 0 ? current - 1 : 0;
  if (target != current) run_app_action(app, AppAction{ActionTag::GoToFrame, target});
  // The step goes through the dispatcher, which may hold it (an export running): the
  // selection follows the frame the playhead is on.
  const std::uint32_t reached = current_frame(app);
  timeline_state(app).selection = std::pair{std::min(reached, anchor), std::max(reached, anchor)};
  request_app_redraw(app);
  return true;
}

bool begin_frame_drawing(App& app) {
  if (!timeline_active(app) || !app.store) return true;
  LoadedDocument& doc = app.live->content;
  Timeline& t = doc.timeline;
  if (t.frame_count < 2) return true;
  stop_playback(app);
  DocumentLayers& layers = doc.layers_state;
  if (layers.active_layer >= layers.layers.size()) return true;
  const Layer& layer = layers.layers[layers.active_layer];
  if (!frame_is_held(t, layer, t.current_frame) || !doc.undo_history) return true;
  const std::uint64_t layer_id = layer.id;
  const std::string failed_title(tr("tl_notice.drawing_failed"));
  if (auto synced = sync_all_tiles_to_cpu(*app.store); !synced) {
    show_notice(app, failed_title, tr_error_text(synced.error().message()));
    return false;
  }
  store_frame(doc);
  const ExposureMap* keys = exposures_of_layer(t, layer_id);
  if (keys && keys->contains(t.current_frame)) {
    // The layer's pixels before its first drawing became a drawing of this frame.
    load_frame_into_layers(t, layers);
    refresh_after_frame_change(app);
    return true;
  }
  auto snapshot = copy_timeline(t, app.store);
  if (!snapshot) {
    load_frame_into_layers(t, layers);
    show_notice(app, failed_title, tr_error_text(snapshot.error().message()));
    return false;
  }
  const auto copied = start_own_drawing(t, layer_id, t.current_frame, app.settings.hold_fork_copies.value_or(false), app.store);
  if (!copied) {  // the copy failed before anything changed
    load_frame_into_layers(t, layers);
    show_notice(app, failed_title, tr_error_text(copied.error().message()));
    return false;
  }
  const Timeline* before = snapshot->get();
  push_undo_entry(*doc.undo_history, TimelineSnapshotEntry{std::move(*snapshot)});
  timeline_state(app).held_fork = TimelineHostState::HeldFork{active_tab_id(app), doc.undo_history->change_counter,
                                                              doc.undo_history->undo.size(), before};
  if (*copied) {
    show_status(app, std::string(tr("status.held_frame_copied.title")), std::string(tr("status.held_frame_copied.text")), false);
  } else {
    show_status(app, std::string(tr("status.held_frame_blank.title")), std::string(tr("status.held_frame_blank.text")), false);
  }
  load_frame_into_layers(t, layers);
  refresh_after_frame_change(app);
  return true;
}

namespace {

// Splits the hold of each listed layer held at the current frame; the splits are recorded in
// the open undo group. On a failure the frames split so far are joined again and nothing is
// recorded.
bool detach_held_frames(App& app, std::span<const std::uint64_t> layer_ids) {
  LoadedDocument& doc = app.live->content;
  Timeline& t = doc.timeline;
  DocumentLayers& layers = doc.layers_state;
  const std::uint32_t frame = t.current_frame;
  stop_playback(app);
  const auto fail = [&](const std::string& message) {
    show_notice(app, std::string(tr("notice.frame_edit_failed.title")), tr_error_text(message));
    return false;
  };
  if (auto synced = sync_all_tiles_to_cpu(*app.store); !synced) return fail(synced.error().message());
  std::vector<HeldCelSplitEntry> splits;
  // Layers that had no frames of their own until their split gave them a first one: a refused
  // split takes that frame away again, so the layer is left as it was found.
  std::vector<std::uint64_t> first_cels;
  for (const std::uint64_t id : layer_ids) {
    const auto index = layer_index_of(layers, id);
    if (!index) continue;
    Layer& layer = layers.layers[*index];
    if (!frame_is_held(t, layer, frame)) continue;
    if (!layer_has_exposures(t, id)) {
      (void)insert_new_cel(t, id, 0, TileGrid(layers.tile_count));
      first_cels.push_back(id);
    }
    auto split = split_held_cel(t, layer, frame, true, layers.tiles_across, app.store);
    if (!split) {
      for (auto it = splits.rbegin(); it != splits.rend(); ++it)
        if (const auto at = layer_index_of(layers, it->layer_id))
          (void)rejoin_held_cel(t, layers.layers[*at], frame, it->next_key != 0, layers.tile_count, layers.tiles_across);
      for (const std::uint64_t first : first_cels) remove_layer_exposures(t, first);
      refresh_after_frame_change(app);
      return fail(split.error().message());
    }
    if (*split) splits.push_back({id, frame, true, std::uint8_t((*split)->next_key_added ? 1 : 0)});
  }
  if (splits.empty()) return true;
  for (const HeldCelSplitEntry& e : splits) push_undo_entry(*doc.undo_history, e);
  refresh_after_frame_change(app);
  show_status(app, std::string(tr("status.frame_own_drawing.title")), std::string(tr("status.frame_own_drawing.text")),
              false);
  return true;
}

}  // namespace

FrameEditPrep prepare_frame_edit(App& app, std::span<const std::uint64_t> layer_ids) {
  if (!timeline_active(app) || !app.store || layer_ids.empty()) return FrameEditPrep::Go;
  LoadedDocument& doc = app.live->content;
  const Timeline& t = doc.timeline;
  if (t.frame_count < 2 || !doc.undo_history) return FrameEditPrep::Go;
  const DocumentLayers& layers = doc.layers_state;
  const bool any_held = std::any_of(layer_ids.begin(), layer_ids.end(), [&](std::uint64_t id) {
    const auto index = layer_index_of(layers, id);
    return index && frame_is_held(t, layers.layers[*index], t.current_frame);
  });
  if (!any_held) return FrameEditPrep::Go;
  UndoHistory& history = *doc.undo_history;
  if (history.group_depth > 0) return detach_held_frames(app, layer_ids) ? FrameEditPrep::Go : FrameEditPrep::Refused;
  begin_undo_group(history);
  if (detach_held_frames(app, layer_ids)) return FrameEditPrep::GoAndCloseGroup;
  end_undo_group(history);
  return FrameEditPrep::Refused;
}

FrameEditPrep prepare_live_frame_edits(App& app, std::span<const LiveLayerEdit* const> edits) {
  if (!app.live) return FrameEditPrep::Go;
  DocumentLayers& layers = app.live->content.layers_state;
  const Timeline& t = app.live->content.timeline;
  // Every layer is split at once, so a refused split leaves none of them split.
  std::vector<std::uint64_t> ids;
  struct Result {
    std::uint64_t layer_id, cell;
    TileRef tile;
  };
  std::vector<Result> results;
  for (const LiveLayerEdit* edit : edits) {
    ids.push_back(edit->layer_id);
    const auto index = layer_index_of(layers, edit->layer_id);
    if (!index || !frame_is_held(t, layers.layers[*index], t.current_frame)) continue;
    Layer& layer = layers.layers[*index];
    for (const std::uint64_t c : edit->touched) {
      if (c >= layer.tiles.size() || c >= edit->original.size()) continue;
      results.push_back({edit->layer_id, c, layer.tiles[c]});
      set_layer_cell(layer, c, edit->original[c]);
    }
  }
  const FrameEditPrep prep = prepare_frame_edit(app, ids);
  // The split leaves the layer's grid in place: the result goes back onto it.
  for (Result& r : results)
    if (const auto at = layer_index_of(layers, r.layer_id); at && r.cell < layers.layers[*at].tiles.size())
      set_layer_cell(layers.layers[*at], r.cell, std::move(r.tile));
  return prep;
}

FrameEditPrep prepare_live_frame_edit(App& app, const LiveLayerEdit& edit) {
  const LiveLayerEdit* one = &edit;
  return prepare_live_frame_edits(app, std::span<const LiveLayerEdit* const>(&one, 1));
}

// ============================================================================ composite and undo

void fill_animation_inputs(AnimationInputs& in, const Timeline& t, std::uint32_t width, std::uint32_t height) {
  in.animation_mode = true;
  in.frame_count = t.frame_count;
  in.current_frame = t.current_frame;
  in.playing = t.playing;
  in.onion = t.onion;
  in.onion_markers = t.onion_markers;
  in.timeline = &t;
  in.keyed_opacity.clear();
  in.any_transform_keys = false;
  for (const auto& [layer, track] : t.transform_tracks) {
    if (const auto opacity = evaluate_channel(track.channels[5], t.current_frame))
      in.keyed_opacity[layer] = clamp_channel_value(5, *opacity);
    for (std::size_t c = 0; c < 5; ++c) in.any_transform_keys = in.any_transform_keys || !track.channels[c].empty();
  }
  const float w = float(width), h = float(height);
  in.layer_transform = [&t, w, h](std::uint64_t layer, std::uint32_t frame) {
    return evaluate_layer_transform(t, layer, frame, w, h);
  };
  in.follow_chain = [&t](std::uint64_t layer) { return transform_parent_chain(t, layer); };
  in.key_frames = [&t](std::uint64_t layer) { return transform_key_frames(t, layer); };
}

const AnimationInputs* timeline_composite_inputs(App& app) {
  if (!timeline_active(app)) return nullptr;
  const LoadedDocument& doc = app.live->content;
  AnimationInputs& in = timeline_state(app).inputs;
  fill_animation_inputs(in, doc.timeline, doc.width, doc.height);
  const TimelineHostState& s = timeline_state(app);
  for (int side = 0; side < 2; ++side) in.ghost_placements[side] = s.ghost_shift[side];
  return &in;
}

std::optional<CameraSample> canvas_camera_view(App& app) {
  if (!timeline_active(app)) return std::nullopt;
  const Timeline& t = app.live->content.timeline;
  if (!timeline_state(app).camera_view && !t.playing) return std::nullopt;
  // The view stays through the camera while a stroke is drawn: the pointer maps through it.
  return evaluate_camera_at(t, t.current_frame);
}

TimelineThumbnails& timeline_thumbnails(App& app) { return timeline_state(app).thumbs; }
FrameCache& timeline_frame_cache(App& app) { return timeline_state(app).frame_cache; }

std::optional<std::chrono::nanoseconds> timeline_repaint_delay(App& app) {
  if (!timeline_active(app)) return std::nullopt;
  if (!app.live->content.timeline.playing) {
    // Pictures still to make come in the background, a few at each refresh; the frames a
    // step reaches are looked for again soon while they are being made.
    std::optional<std::chrono::nanoseconds> due =
        app.timeline ? timeline_thumbnails_due(app.timeline->thumbs, app.live->content.timeline.frame_count,
                                               std::chrono::steady_clock::now())
                     : std::nullopt;
    // The frame a step waits for is looked for sooner: it is on the canvas as soon as it comes.
    const auto poll = timeline_state(app).frame_cache.awaited ? kAwaitedFramePoll : kFramesAheadPoll;
    if (fill_frames_ahead(app)) due = std::min(due.value_or(poll), poll);
    return due;
  }
  meter_shown_frame(app);
  fill_frames_ahead(app);
  // The next redraw comes when the next frame is due, not a whole interval after this one.
  const std::uint32_t rate = app.live->content.timeline.frame_rate;
  if (const auto audio = playback_audio_clock(app))
    return audio_clock_repaint_delay(rate, audio->played_samples, audio->sample_rate, audio->start_offset,
                                     audio->start_frame, current_frame(app));
  return time_clock_repaint_delay(app.last_step_at, std::chrono::steady_clock::now(), rate);
}

void fold_held_frame_stroke(App& app) {
  if (!app.live || !app.live->content.undo_history || !app.timeline) return;
  UndoHistory& h = *app.live->content.undo_history;
  auto& fork = timeline_state(app).held_fork;
  const TimelineSnapshotEntry* forked =
      fork && fork->depth > 0 && fork->depth <= h.undo.size() ? h.undo[fork->depth - 1].as<TimelineSnapshotEntry>() : nullptr;
  const bool folds = fork && fork->tab == active_tab_id(app) && h.change_counter > fork->changes &&
                     h.undo.size() == fork->depth + 1 && h.open_group == std::nullopt && forked != nullptr &&
                     forked->timeline.get() == fork->snapshot && h.undo.back().as<TimelineSnapshotEntry>() == nullptr;
  fork.reset();
  if (!folds) return;
  // The snapshot holds the timeline from before the new drawing: undoing it takes the
  // drawing away with the stroke on it, and its redo brings both back.
  const bool saved_here = !has_unsaved_changes(h);
  h.undo_bytes -= std::min(h.undo_bytes, undo_entry_size(h.undo.back()));
  h.undo.pop_back();
  // A save after the stroke saved what the snapshot's redo brings back.
  if (saved_here) h.saved_position = count_document_changes(h.undo);
}

bool timeline_before_undo_step(App& app, const UndoEntry& entry) {
  if (!app.live) return false;
  LoadedDocument& doc = app.live->content;
  Timeline& t = doc.timeline;
  const bool swap = entry.as<TimelineSnapshotEntry>() != nullptr;
  if (!swap && t.frame_count < 2) return false;
  stop_playback(app);
  // An edit is undone on the frame it was made on, whose drawing it changed.
  if (const auto frame = undo_entry_target_frame(entry); frame && *frame < t.frame_count) go_to_frame(app, *frame);
  if (!swap) return false;
  store_frame(doc);
  return true;
}

void timeline_after_undo_step(App& app, bool swapped) {
  if (!swapped || !app.live) return;
  LoadedDocument& doc = app.live->content;
  Timeline& t = doc.timeline;
  t.current_frame = std::min(t.current_frame, t.frame_count > 0 ? t.frame_count - 1 : 0);
  load_frame_into_layers(t, doc.layers_state);
  refresh_after_frame_change(app);
}

// ============================================================================ panel

namespace {

std::optional<AudioTrackView> audio_track_view(App& app) {
  const auto& track = app.live->content.timeline.audio;
  if (!track) return std::nullopt;
  AudioTrackView v;
  const auto* embedded = std::get_if<EmbeddedAudio>(&track->source);
  v.name = embedded ? embedded->name : std::get<LinkedAudio>(track->source).path;
  v.start_frame = track->start_frame;
  v.trim_start = track->trim_start;
  v.trim_end = track->trim_end;
  v.volume = track->gain;
  v.muted = track->muted;
  v.embedded = embedded != nullptr;
  v.scrub = app.settings.audio_scrub.value_or(true);
  if (app.animation_host) {
    const AudioPlayer& player = app.animation_host->audio;
    // Why the sound cannot be used, else why nothing is heard (it still exports).
    if (const auto& why = player.source_message ? player.source_message : player.output_message)
      v.problem = tr_error_text(*why);
    v.decoding = player.decoding != nullptr;
    v.waveform = player.waveform;
    if (player.decoded && player.decoded->sample_rate > 0)
      v.duration = static_cast<float>(static_cast<double>(player.decoded->frames()) / player.decoded->sample_rate);
  }
  return v;
}

}  // namespace

namespace {

// The graph of the active layer's channels, or the camera's; none without a layer to show.
const GraphView* graph_view(App& app, TimelineHostState& s) {
  const LoadedDocument& doc = app.live->content;
  const Timeline& t = doc.timeline;
  const DocumentLayers& layers = doc.layers_state;
  GraphView g;
  g.camera = s.camera_lanes;
  g.selected = s.graph_channel;
  g.current_frame = t.current_frame;
  g.canvas_width = doc.width;
  g.canvas_height = doc.height;
  std::uint64_t owner_id = 0;
  std::optional<std::uint16_t> adjustment;
  if (layers.active_layer < layers.layers.size()) {
    const Layer& layer = layers.layers[layers.active_layer];
    g.layer_index = layers.active_layer;
    g.layer_name = layer.name;
    if (!g.camera) {
      owner_id = layer.id;
      if (layer.adjustment) adjustment = static_cast<std::uint16_t>(layer.adjustment->kind.index());
    }
  } else if (!g.camera) {
    return nullptr;
  }
  const KeyOwner owner = g.camera ? KeyOwner::Camera : KeyOwner::Layer;
  const std::uint64_t changes = doc.undo_history ? doc.undo_history->change_counter : 0;
  const auto& cache = s.graph;
  if (!cache || cache->tab != active_tab_id(app) || cache->changes != changes || cache->owner != owner_id ||
      cache->frame_count != t.frame_count || cache->camera != g.camera || cache->adjustment != adjustment) {
    TimelineHostState::GraphCache made{active_tab_id(app), changes, owner_id, t.frame_count, g.camera, adjustment, {}};
    std::vector<ChannelCurveView>& curves = made.view.curves;
    for (std::uint8_t type = 0; type <= kMaxChannelType; ++type) {
      if (!owner_offers_channel(owner, type, adjustment)) continue;
      ChannelCurveView curve;
      curve.channel = type;
      curve.default_value = channel_default(type);
      const KeyChannel* keys = key_list_for_channel(t, owner, owner_id, type);
      curve.values.assign(t.frame_count, curve.default_value);
      if (keys && !keys->empty()) {
        for (const auto& [frame, key] : *keys) curve.keys.push_back({frame, key.value, true, byte_of(key.interpolation)});
        for (std::uint32_t f = 0; f < t.frame_count; ++f) curve.values[f] = evaluate_channel(*keys, f).value_or(curve.default_value);
      }
      curves.push_back(std::move(curve));
    }
    s.graph = std::move(made);
  }
  // The curves stay where they were made; only the rest changes from frame to frame.
  g.curves = std::move(s.graph->view.curves);
  s.graph->view = std::move(g);
  return &s.graph->view;
}

// The frames the onion markers ghost (offsets from the current frame, pinned frames, the
// active layer's last key before it), as the canvas resolves them; the ruler dots them.
std::vector<std::uint32_t> onion_marker_frames(const Timeline& t, const DocumentLayers& layers) {
  std::optional<std::uint32_t> pose;
  if (layers.active_layer < layers.layers.size())
    for (const std::uint32_t f : transform_key_frames(t, layers.layers[layers.active_layer].id))
      if (f < t.current_frame) pose = f;
  OnionSettings markers_only = t.onion;
  markers_only.frames_before = markers_only.frames_after = 0;
  std::vector<std::uint32_t> frames;
  for (const OnionGhost& g : onion_ghost_frames(markers_only, t.onion_markers, t.current_frame, t.frame_count, pose))
    frames.push_back(g.frame);
  return frames;
}

}  // namespace

void timeline_panel_body(App& app, const UiRect& area, std::vector<AppAction>& actions) {
  if (!timeline_active(app)) return;
  const LoadedDocument& doc = app.live->content;
  const Timeline& t = doc.timeline;
  TimelineHostState& s = timeline_state(app);
  const auto now = std::chrono::steady_clock::now();
  refresh_cel_thumbnails(app, s.thumbs, now);
  if (app.store && !tile_store_fault(*app.store)) refresh_frame_thumbnails(app, s.thumbs, now);
  TimelinePanelView view;
  view.frame_count = t.frame_count;
  view.current_frame = t.current_frame;
  view.frame_rate = t.frame_rate;
  view.canvas_width = doc.width;
  view.canvas_height = doc.height;
  view.playing = t.playing;
  view.loop_mode = static_cast<std::uint8_t>(t.playback_mode);
  view.every_frame_policy = app.settings.playback_policy == PlaybackPolicy::EveryFrame;
  if (bottom_layer_is_paper(doc.layers_state))
    view.paper = doc.layers_state.layers.front().visible ? PaperState::Shown : PaperState::Hidden;
  view.onion = t.onion;
  view.onion_markers = t.onion_markers;
  view.onion_marker_frames = onion_marker_frames(t, doc.layers_state);
  view.selection = s.selection;
  view.range = playback_range(t);
  view.tags.assign(t.tags.begin(), t.tags.end());
  view.clipboard_frames = s.copied ? s.copied->frames.size() : 0;
  view.dropped = s.dropped;
  {
    // Only frames kept of this document as it stands count.
    const FrameCache& cache = s.frame_cache;
    const std::uint64_t changes = doc.undo_history ? doc.undo_history->change_counter : 0;
    if (cache.tab == active_tab_id(app) && cache.changes == changes)
      for (const auto& [frame, bytes] : cache.order) {
        if (frame & kOnionPicture) continue;  // the pictures with ghosts, which playback does not show
        view.cached_frames += frame >= view.range.first && frame <= view.range.second ? 1 : 0;
        if (t.playing) view.ready_frames.push_back(frame);  // the frames playback has ready
      }
  }
  view.export_running = animation_export_running(app);
  view.export_status = view.export_running ? animation_export_progress(app).value_or(std::string())
                                           : animation_host(app).export_status;
  if (t.playing && s.shown_at.size() >= 2) view.measured_rate = static_cast<float>(s.shown_at.size() - 1);
  const auto& layers = doc.layers_state.layers;
  std::unordered_map<std::uint64_t, std::uint64_t> index_of_id;
  for (std::size_t i = 0; i < layers.size(); ++i) index_of_id[layers[i].id] = i;
  // Folders get a row over their contents, which a collapsed folder leaves out.
  const auto selected_folder = doc.layers_state.selected_folder;
  for (const TimelineRowSlot& slot : timeline_row_slots(doc.layers_state)) {
    if (slot.folder_id) {
      for (const FolderNode& f : doc.layers_state.folders) {
        if (f.id != *slot.folder_id) continue;
        TimelineRowView folder_row;
        folder_row.layer_index = ~std::uint64_t{0};
        folder_row.folder_id = f.id;
        folder_row.name = f.name;
        folder_row.visible = f.visible;
        folder_row.animated = false;
        folder_row.collapsed = f.collapsed;
        folder_row.depth = slot.depth;
        folder_row.active = selected_folder && selected_folder->id == f.id;
        view.rows.push_back(std::move(folder_row));
      }
      continue;
    }
    const std::size_t i = slot.layer_index;
    const Layer& layer = layers[i];
    TimelineRowView row;
    row.depth = slot.depth;
    row.layer_index = i;
    row.layer_id = layer.id;
    row.name = layer.name;
    row.active = i == doc.layers_state.active_layer;
    row.visible = layer.visible;
    row.animated = is_animation_layer(layer);
    if (row.animated) {
      row.cells.assign(t.frame_count, TimelineCell::Empty);
      row.cel_ids.assign(t.frame_count, 0);
      const ExposureMap* keys = exposures_of_layer(t, layer.id);
      if (keys)
        for (auto key = keys->begin(); key != keys->end(); ++key) {
          const std::uint32_t from = key->first;
          const std::uint32_t to = std::next(key) != keys->end() ? std::next(key)->first : t.frame_count;
          for (std::uint32_t f = from; f < to && f < t.frame_count; ++f) {
            row.cells[f] = f == from ? TimelineCell::Key : TimelineCell::Held;
            row.cel_ids[f] = key->second;
          }
        }
      // A layer without keys yet shows its drawing on every frame until the first command.
      if (!keys && t.frame_count > 0) row.cells[0] = TimelineCell::Key;
      row.transform_keys = transform_key_marks(t, layer.id);
      if (const LayerKeyTrack* track = keyed_track_for_layer(t, layer.id)) {
        row.pose = evaluate_track(*track, t.current_frame).value_or(TrackSample{});
        if (const auto track = t.transform_tracks.find(layer.id); track != t.transform_tracks.end()) row.pivot = track->second.pivot;
      }
      if (const auto parent = transform_parent_of(t, layer.id))
        if (const auto it = index_of_id.find(*parent); it != index_of_id.end()) row.parent_index = it->second;
    }
    view.rows.push_back(std::move(row));
  }
  view.camera_keys = key_marks(std::span<const KeyChannel>(t.camera.channels.data(), kCameraChannels));
  view.camera = evaluate_camera_at(t, t.current_frame).value_or(CameraSample{});
  view.audio = audio_track_view(app);
  view.camera_view = s.camera_view;
  view.camera_track = s.camera_track;
  view.graph_shown = s.graph_shown;
  view.audio_row_shown = s.audio_row_shown;
  view.ghost_shift = s.ghost_shift;
  view.thumb_size = static_cast<std::uint8_t>(app.settings.anim_thumb_size.value_or(AnimThumbSize::Medium));
  view.filmstrip_shown = s.thumbs.filmstrip_shown;
  for (const auto& [cel, thumb] : s.thumbs.cels)
    if (thumb.texture) view.cel_thumbs.emplace(cel, TimelineThumbView{thumb.texture.id(), thumb.width, thumb.height});
  for (const auto& [frame, thumb] : s.thumbs.frames)
    if (thumb.texture) view.frame_thumbs.emplace(frame, TimelineThumbView{thumb.texture.id(), thumb.width, thumb.height});
  if (s.graph_shown) view.graph = graph_view(app, s);
  static constexpr std::array kFrameCommands{CommandTag::anim_duplicate_frame, CommandTag::anim_clone_frame,
                                             CommandTag::anim_copy_frame, CommandTag::anim_paste_frame,
                                             CommandTag::anim_delete_frame};
  for (std::size_t i = 0; i < kFrameCommands.size(); ++i)
    view.frame_chords[i] = shortcut_label(app_bindings(app), CommandId::named(kFrameCommands[i]));
  view.new_frame_chord = shortcut_label(app_bindings(app), CommandId::named(CommandTag::anim_new_frame));
  if (UiContext* ui = ui_host_context(app)) view.semibold = ui->font(FontFamily::Semibold, kTextBody);
  draw_timeline_panel(area, view, s.panel, actions);
}

// ============================================================================ routes

void register_timeline_routes(App& app, ActionRoutes& routes) {
  App* a = &app;
  if (!app.playback) app.playback = std::make_unique<AppPlayback>(app);
  // While an animation export runs it steps the live timeline frame by frame: what would
  // move the playhead or change the frames, their onion ghosts or the sound is ignored.
  auto add = [&](ActionTag tag, ActionRoute route) {
    static constexpr std::array kHeldByExport{
        ActionTag::NewFrame,      ActionTag::InsertHeldFrame, ActionTag::GoToFrame,       ActionTag::ScrubToFrame,
        ActionTag::NextFrame,     ActionTag::PreviousFrame,   ActionTag::SelectFrameCel,  ActionTag::DeleteFrame,
        ActionTag::DuplicateFrame, ActionTag::CloneFrame,     ActionTag::MoveFrame,       ActionTag::CopyFrame,
        ActionTag::PasteFrame,    ActionTag::TogglePlayback,  ActionTag::ToggleOnionSkin, ActionTag::SetAudioStartFrame,
        ActionTag::SetAudioTrim,  ActionTag::SetAudioGain,    ActionTag::ToggleAudioMute, ActionTag::AddTransformKey,
        ActionTag::DeleteLayerKey, ActionTag::SetLayerKeyInterpolation, ActionTag::ClearTransformKeys,
        ActionTag::RetimeDrawings, ActionTag::SetLayerParent, ActionTag::MoveLayerKey, ActionTag::SetLayerPivot,
        ActionTag::SetLayerKeyValues, ActionTag::AddCameraKey, ActionTag::DeleteCameraKey, ActionTag::MoveCameraKey,
        ActionTag::SetCameraKeyInterpolation, ActionTag::SetCameraKeyValues, ActionTag::SetChannelKey,
        ActionTag::SetChannelKeyInterpolation, ActionTag::MoveChannelKey, ActionTag::DeleteChannelKey,
        ActionTag::SetHoldLength, ActionTag::MoveExposureKey, ActionTag::InsertBlankFrame,
        ActionTag::InsertLinkedFrameCopy, ActionTag::SetChannelValue, ActionTag::ExtendFrameRange,
        ActionTag::ResetOnionOffset, ActionTag::ReplaceAudio,
    };
    // The live key edits continue only into themselves (a graph key's drag also into its
    // move): every other action ends a run.
    static constexpr std::array kLiveKeyEdits{ActionTag::SetLayerKeyValues, ActionTag::SetLayerPivot,
                                              ActionTag::SetCameraKeyValues, ActionTag::SetChannelKey,
                                              ActionTag::MoveChannelKey};
    if (routes.has(tag)) return;
    if (std::find(kHeldByExport.begin(), kHeldByExport.end(), tag) != kHeldByExport.end()) {
      route = [a, inner = std::move(route)](AppAction&& action) {
        if (!animation_export_running(*a)) inner(std::move(action));
      };
    }
    if (std::find(kLiveKeyEdits.begin(), kLiveKeyEdits.end(), tag) == kLiveKeyEdits.end()) {
      route = [a, inner = std::move(route)](AppAction&& action) {
        timeline_state(*a).key_edit.reset();
        inner(std::move(action));
      };
    }
    routes.add(ActionOwner::Animation, tag, std::move(route));
  };
  auto frame_of = [a](const AppAction& action) {
    if (const auto* f = action.get<std::uint32_t>()) return *f;
    if (const auto* f = action.get<std::uint64_t>()) return static_cast<std::uint32_t>(std::min<std::uint64_t>(*f, kMaxTimelineFrames));
    return current_frame(*a);
  };
  // Stepping by hand plays the frame's sound (the scrub preference).
  auto step_to = [a](std::uint32_t frame) {
    if (!timeline_active(*a)) return;
    go_to_frame(*a, frame);
    scrub_playback_audio(*a, current_frame(*a));
  };
  add(ActionTag::GoToFrame, [step_to, frame_of](AppAction&& action) { step_to(frame_of(action)); });
  add(ActionTag::ScrubToFrame, [step_to, frame_of](AppAction&& action) { step_to(frame_of(action)); });
  add(ActionTag::NextFrame, [a, step_to](AppAction&&) { step_to(current_frame(*a) + 1); });
  add(ActionTag::PreviousFrame, [a, step_to](AppAction&&) {
    step_to(current_frame(*a) > 0 ? current_frame(*a) - 1 : 0);
  });
  add(ActionTag::TogglePlayback, [a](AppAction&&) { toggle_playback(*a); });
  add(ActionTag::StopPlayback, [a](AppAction&&) { stop_playback(*a); });
  add(ActionTag::SelectFrameCel, [a](AppAction&& action) {
    const auto* cell = action.get<payload::U64U32>();
    if (!cell || !timeline_active(*a)) return;
    DocumentLayers& layers = a->live->content.layers_state;
    if (cell->a < layers.layers.size() && cell->a != layers.active_layer) {
      select_single_layer(layers, cell->a);
      request_app_redraw(*a);
    }
    go_to_frame(*a, cell->b);
  });
  add(ActionTag::SelectFrameRange, [a](AppAction&& action) {
    auto& selection = timeline_state(*a).selection;
    if (const auto* r = action.get<payload::U64x2>()) {
      const auto lo = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::min(r->a, r->b), kMaxTimelineFrames));
      const auto hi = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(r->a, r->b), kMaxTimelineFrames));
      selection = std::pair{lo, hi};
    } else {
      selection.reset();
    }
    request_app_redraw(*a);
  });
  // A Shift-click's reach: the selection (or the current frame alone) grows to take in `frame`.
  add(ActionTag::ExtendFrameRange, [a, frame_of](AppAction&& action) {
    if (!timeline_active(*a) || a->live->content.timeline.frame_count == 0) return;
    const std::uint32_t last = a->live->content.timeline.frame_count - 1;
    const std::uint32_t frame = std::min(frame_of(action), last);
    auto& selection = timeline_state(*a).selection;
    const auto [lo, hi] = selection.value_or(std::pair{current_frame(*a), current_frame(*a)});
    selection = std::pair{std::min(lo, frame), std::max(hi, frame)};
    request_app_redraw(*a);
  });
  add(ActionTag::SetFrameTag, [a](AppAction&& action) {
    const auto* tag = action.get<payload::U64U8>();
    if (!tag || !timeline_active(*a) || tag->a >= a->live->content.timeline.frame_count) return;
    set_frame_tag(a->live->content.timeline, static_cast<std::uint32_t>(tag->a), tag->b);
    a->live->side_changes = true;
    request_app_redraw(*a);
  });
  // The playback / export range: a start past the end stays at the end, an end stays
  // between the start and the last frame.
  add(ActionTag::SetPlaybackStart, [a, frame_of](AppAction&& action) {
    if (!timeline_active(*a)) return;
    Timeline& t = a->live->content.timeline;
    const std::uint32_t last = t.frame_count - 1;
    const std::uint32_t end = t.loop_range && t.loop_range->second <= last ? t.loop_range->second : last;
    t.loop_range = std::pair{std::min(frame_of(action), end), end};
    a->live->side_changes = true;
    request_app_redraw(*a);
  });
  add(ActionTag::SetPlaybackEnd, [a, frame_of](AppAction&& action) {
    if (!timeline_active(*a)) return;
    Timeline& t = a->live->content.timeline;
    const std::uint32_t start = std::min(t.loop_range ? t.loop_range->first : 0, t.frame_count - 1);
    t.loop_range = std::pair{start, std::clamp(frame_of(action), start, t.frame_count - 1)};
    a->live->side_changes = true;
    request_app_redraw(*a);
  });
  add(ActionTag::SetFrameRate, [a](AppAction&& action) {
    const auto* rate = action.get<std::uint32_t>();
    if (!rate || !a->live) return;
    a->live->content.timeline.frame_rate = std::clamp(*rate, kMinFrameRate, kMaxFrameRate);
    a->live->side_changes = true;
  });
  add(ActionTag::SetLoopMode, [a](AppAction&& action) {
    const auto* mode = action.get<std::uint8_t>();
    if (!mode || !a->live || *mode > 2) return;
    a->live->content.timeline.playback_mode = static_cast<PlaybackMode>(*mode);
    a->live->side_changes = true;
    // Ping Pong cannot play the sound backwards: the audio follows the new mode.
    if (a->live->content.timeline.playing) start_playback_audio(*a);
  });
  add(ActionTag::ToggleOnionSkin, [a](AppAction&& action) {
    if (!a->live) return;
    OnionSettings& onion = a->live->content.timeline.onion;
    const auto* on = action.get<std::uint8_t>();
    onion.enabled = on ? *on != 0 : !onion.enabled;
    a->live->side_changes = true;
    a->canvas_needs_composite = true;
    request_app_redraw(*a);
  });
  // The onion settings and markers: changed through the model's rules, then held as the
  // loader would keep them, the canvas composited again.
  auto onion_edit = [a](auto&& change) {
    if (!a->live) return;
    Timeline& t = a->live->content.timeline;
    change(t);
    sanitize_onion_settings(t.onion);
    sanitize_onion_markers(t.onion_markers);
    a->live->side_changes = true;
    a->canvas_needs_composite = true;
    request_app_redraw(*a);
  };
  auto onion_count = [onion_edit](bool before) {
    return [onion_edit, before](AppAction&& action) {
      const auto* n = action.get<std::uint32_t>();
      if (!n) return;
      onion_edit([&](Timeline& t) {
        set_onion_frames(t.onion, before ? *n : t.onion.frames_before, before ? t.onion.frames_after : *n);
      });
    };
  };
  add(ActionTag::SetOnionBefore, onion_count(true));
  add(ActionTag::SetOnionAfter, onion_count(false));
  add(ActionTag::SetOnionOpacity, [onion_edit](AppAction&& action) {
    if (const auto* v = action.get<float>()) onion_edit([&](Timeline& t) { set_onion_opacity(t.onion, *v); });
  });
  auto onion_tint = [onion_edit](std::array<float, 3> OnionSettings::*field) {
    return [onion_edit, field](AppAction&& action) {
      const auto* record = action.get<RecordPayload>();
      const auto* tint = record ? record->get<std::array<float, 3>>() : nullptr;
      if (tint) onion_edit([&](Timeline& t) { t.onion.*field = *tint; });
    };
  };
  add(ActionTag::SetOnionTintBefore, onion_tint(&OnionSettings::tint_before));
  add(ActionTag::SetOnionTintAfter, onion_tint(&OnionSettings::tint_after));
  // A marker the full list refused says so; removing one says nothing.
  auto marker_list_full = [a]() {
    show_status(*a, std::string(tr("tl_onion.markers_full_title")),
                tr_args("tl_onion.markers_full", {{"count", std::to_string(kMaxOnionMarkers)}}), true);
  };
  add(ActionTag::PinOnionFrame, [a, onion_edit, marker_list_full](AppAction&& action) {
    const auto* frame = action.get<std::uint32_t>();
    if (!frame || !a->live || *frame >= a->live->content.timeline.frame_count) return;
    bool refused = false;
    onion_edit([&](Timeline& t) {
      const bool pinned = toggle_pinned_marker(t, *frame);
      const bool listed = std::any_of(t.onion_markers.begin(), t.onion_markers.end(), [&](const OnionMarker& m) {
        return m.kind == OnionMarkerKind::Pinned && m.value == static_cast<std::int64_t>(*frame);
      });
      refused = !pinned && !listed && t.onion_markers.size() >= kMaxOnionMarkers;
    });
    if (refused) marker_list_full();
  });
  add(ActionTag::GhostPreviousKey, [a, onion_edit, marker_list_full](AppAction&&) {
    if (!a->live) return;
    bool refused = false;
    onion_edit([&](Timeline& t) {
      // Only a ghost the full list could not take is refused; taking it off says nothing.
      const auto is_ghost = [](const OnionMarker& m) { return m.kind == OnionMarkerKind::PreviousKey; };
      const bool had = std::any_of(t.onion_markers.begin(), t.onion_markers.end(), is_ghost);
      refused = !toggle_previous_key_marker(t) && !had;
    });
    if (refused) marker_list_full();
  });
  add(ActionTag::AddOnionMarker, [a, onion_edit](AppAction&& action) {
    const auto* offset = action.get<std::int32_t>();
    if (!offset || !a->live) return;
    if (!add_offset_marker(a->live->content.timeline, *offset)) {
      show_status(*a, std::string(tr("tl_onion.offset_refused_title")), std::string(tr("tl_onion.offset_refused")), true);
      return;
    }
    onion_edit([](Timeline&) {});
  });
  add(ActionTag::SetOnionMarkerOpacity, [onion_edit](AppAction&& action) {
    const auto* p = action.get<payload::U32F32>();
    if (!p) return;
    onion_edit([&](Timeline& t) { set_onion_marker_opacity(t, p->a, p->b); });
  });
  add(ActionTag::RemoveOnionMarker, [onion_edit](AppAction&& action) {
    const auto* slot = action.get<std::uint32_t>();
    if (!slot) return;
    onion_edit([&](Timeline& t) { remove_onion_marker(t, *slot); });
  });

  add(ActionTag::SetPlaybackPolicy, [a](AppAction&& action) {
    const auto* p = action.get<std::uint8_t>();
    if (!p || *p > 1) return;
    const PlaybackPolicy policy = *p == 1 ? PlaybackPolicy::EveryFrame : PlaybackPolicy::RealTime;
    if (a->settings.playback_policy.value_or(PlaybackPolicy::RealTime) == policy) return;
    stop_playback_audio(*a);
    a->settings.playback_policy = policy;
    // The clock starts again under the new policy. The kept pictures stay: both policies show
    // the same whole frames, and making them again is the wait the cache is there to spare.
    a->last_step_at.reset();
    if (a->live && a->live->content.timeline.playing) start_playback_audio(*a);
    (void)capture_settings_from_app(*a);  // quietly: a failed save keeps the policy for this session
    request_app_redraw(*a);
  });
  add(ActionTag::ToggleFramePaper, [a](AppAction&&) {
    if (!timeline_active(*a) || !bottom_layer_is_paper(a->live->content.layers_state)) return;
    run_app_action(*a, make_action<ActionTag::ToggleLayerVisibility>(std::uint64_t{0}));
  });

  // ---- the panel's view switches: no undo step, the document stays as saved
  add(ActionTag::ToggleCameraView, [a](AppAction&&) {
    if (!a->live) return;
    TimelineHostState& s = timeline_state(*a);
    s.camera_view = !s.camera_view;
    request_app_redraw(*a);
  });
  add(ActionTag::ToggleCameraTrack, [a](AppAction&&) {
    if (!a->live) return;
    TimelineHostState& s = timeline_state(*a);
    s.camera_track = !s.camera_track;
    change_timeline_height(*a, camera_track_row_height(*a), s.camera_track);
  });
  add(ActionTag::ToggleGraphEditor, [a](AppAction&&) {
    if (!a->live) return;
    TimelineHostState& s = timeline_state(*a);
    s.graph_shown = !s.graph_shown;
    change_timeline_height(*a, kGraphEditorHeight, s.graph_shown);
  });
  // Shift and Trace: each side's ghosts placed anew; the drawings and the file stay as they are.
  auto set_ghost_shift = [a](std::size_t index, GhostShift shift) {
    TimelineHostState& s = timeline_state(*a);
    if (s.ghost_shift[index] == shift) return;
    s.ghost_shift[index] = shift;
    a->canvas_needs_composite = true;
    request_app_redraw(*a);
  };
  add(ActionTag::SetGhostShift, [set_ghost_shift](AppAction&& action) {
    const auto* request = request_of<GhostShiftRequest>(action);
    if (!request) return;
    const auto [x, y, rotation, scale] = request->shift;
    const GhostTransform held = clamp_ghost_transform(x, y, rotation, scale);
    set_ghost_shift(request->side == 1 ? 0 : 1, GhostShift{held.x, held.y, held.rotation, held.scale});
  });
  add(ActionTag::ResetAllOnionOffsets, [set_ghost_shift](AppAction&&) {
    set_ghost_shift(0, kNoGhostShift);
    set_ghost_shift(1, kNoGhostShift);
  });
  // One side's ghosts back in place: 1 those before the current frame, 0 those after.
  add(ActionTag::ResetOnionOffset, [set_ghost_shift](AppAction&& action) {
    if (const auto* side = action.get<std::uint8_t>(); side && *side <= 1) set_ghost_shift(*side == 1 ? 0 : 1, kNoGhostShift);
  });
  // The grid's zoom, 1 for columns of the base width, held to what the zoom buttons reach.
  add(ActionTag::SetTimelineZoom, [a](AppAction&& action) {
    const auto* zoom = action.get<float>();
    if (!zoom) return;
    timeline_state(*a).panel.column_width = clamp_timeline_zoom(*zoom) * kBaseColumnWidth;
    request_app_redraw(*a);
  });
  add(ActionTag::ToggleFilmstrip, [a](AppAction&&) {
    if (!timeline_active(*a)) return;
    TimelineThumbnails& thumbs = timeline_state(*a).thumbs;
    thumbs.filmstrip_shown = !thumbs.filmstrip_shown;
    // Off, its pictures go; on, they are made again from the first frame.
    clear_timeline_thumbnails(thumbs, true);
    thumbs.frames_reset = thumbs.filmstrip_shown;
    const auto size = static_cast<std::uint8_t>(a->settings.anim_thumb_size.value_or(AnimThumbSize::Medium));
    change_timeline_height(*a, timeline_filmstrip_height(size) + 2, thumbs.filmstrip_shown);
  });
  add(ActionTag::ToggleAudioRow, [a](AppAction&&) {
    if (!a->live || !a->live->content.timeline.audio) return;
    TimelineHostState& s = timeline_state(*a);
    s.audio_row_shown = !s.audio_row_shown;
    change_timeline_height(*a, kAudioRowHeight, s.audio_row_shown);
  });
  add(ActionTag::SelectGraphChannel, [a](AppAction&& action) {
    const auto* channel = action.get<std::uint8_t>();
    if (!channel) return;
    TimelineHostState& s = timeline_state(*a);
    s.graph_channel = *channel;
    s.camera_lanes = *channel >= 6 && *channel <= 9;  // the camera's four channels
    request_app_redraw(*a);
  });

  // ---- the audio track: a drag or a run of typed values is one undo step
  auto audio_edit = [a](auto&& change) {
    if (!timeline_active(*a) || !a->live->content.timeline.audio) return;
    LoadedDocument& doc = a->live->content;
    TimelineHostState& s = timeline_state(*a);
    const std::uint64_t tab = a->active_tab < a->tabs.size() ? a->tabs[a->active_tab].id : 0;
    const bool running = s.audio_edit && doc.undo_history && s.audio_edit->first == tab &&
                         s.audio_edit->second == doc.undo_history->change_counter;
    if (running) {
      change(doc.timeline);
      a->live->side_changes = true;
      request_app_redraw(*a);
      return;
    }
    const std::uint64_t before = doc.undo_history ? doc.undo_history->change_counter : 0;
    if (run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { change(t); }, WhilePlaying::KeepPlaying))
      mark_sound_step(*a, before);
    if (doc.undo_history) s.audio_edit = std::pair{tab, doc.undo_history->change_counter};
  };
  add(ActionTag::SetAudioStartFrame, [audio_edit](AppAction&& action) {
    if (const auto* f = action.get<std::int32_t>())
      audio_edit([&](Timeline& t) { set_audio_start_frame(t, *f); });
  });
  add(ActionTag::SetAudioTrim, [audio_edit](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* trims = record ? record->get<std::array<float, 2>>() : nullptr;
    if (trims) audio_edit([&](Timeline& t) { set_audio_trims(t, (*trims)[0], (*trims)[1]); });
  });
  add(ActionTag::SetAudioGain, [audio_edit](AppAction&& action) {
    if (const auto* g = action.get<float>()) audio_edit([&](Timeline& t) { set_audio_gain(t, *g); });
  });
  add(ActionTag::ToggleAudioMute, [a, audio_edit](AppAction&& action) {
    const auto* muted = action.get<std::uint8_t>();
    if (!muted) return;
    timeline_state(*a).audio_edit.reset();  // a click of its own
    audio_edit([&](Timeline& t) { set_audio_muted(t, *muted != 0); });
    timeline_state(*a).audio_edit.reset();
  });
  add(ActionTag::SetAudioScrub, [a](AppAction&& action) {
    const auto* on = action.get<std::uint8_t>();
    if (!on || a->settings.audio_scrub.value_or(true) == (*on != 0)) return;
    a->settings.audio_scrub = *on != 0;
    (void)capture_settings_from_app(*a);
    request_app_redraw(*a);
  });
  add(ActionTag::EndAnimationEdit, [a](AppAction&&) { timeline_state(*a).audio_edit.reset(); });

  // ---- frame commands
  // A blank frame after the current one; an inserted one after the frame it names (the
  // current one without a payload), the playhead going there first.
  auto new_frame = [a](std::optional<std::uint32_t> after) {
    if (!timeline_active(*a)) return;
    if (a->live->content.timeline.frame_count >= kMaxTimelineFrames) return show_frame_limit(*a);
    if (after && *after != current_frame(*a)) go_to_frame(*a, *after);
    // A new frame is drawn on a layer, never on the paper: with the paper active, a new
    // layer comes first (its own undo step).
    const DocumentLayers& before = a->live->content.layers_state;
    if (before.active_layer == 0 && bottom_layer_is_paper(before)) run_app_action(*a, make_action<ActionTag::NewLayer>());
    run_frame_command(*a, [&](Timeline& t, DocumentLayers& layers, bool paper) { add_blank_frame(t, layers, paper); });
  };
  add(ActionTag::NewFrame, [new_frame](AppAction&&) { new_frame(std::nullopt); });
  add(ActionTag::InsertBlankFrame, [new_frame, frame_of](AppAction&& action) { new_frame(frame_of(action)); });
  add(ActionTag::InsertHeldFrame, [a, frame_of](AppAction&& action) {
    if (!timeline_active(*a)) return;
    if (a->live->content.timeline.frame_count >= kMaxTimelineFrames) return show_frame_limit(*a);
    const std::uint32_t frame = frame_of(action);
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { add_held_frame(t, frame); });
  });
  add(ActionTag::DuplicateFrame, [a, frame_of](AppAction&& action) {
    if (!timeline_active(*a)) return;
    if (a->live->content.timeline.frame_count >= kMaxTimelineFrames) return show_frame_limit(*a);
    const std::uint32_t frame = frame_of(action);
    std::optional<GpuTileError> failed;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers& layers, bool paper) {
      auto done = duplicate_frame(t, layers, paper, frame, a->store);
      if (!done) failed = done.error();
    });
    if (failed) show_notice(*a, std::string(tr(kChangeFailedKey)), tr_error_text(failed->message()));
  });
  // A linked copy: the layer's very cel shown again on a new frame after it.
  const auto clone_frame = [a](AppAction&& action) {
    if (!timeline_active(*a)) return;
    // (frame, layer id); without a payload the current frame of the active layer.
    std::uint32_t frame = current_frame(*a);
    std::uint64_t layer = 0;
    const DocumentLayers& layers = a->live->content.layers_state;
    if (layers.active_layer < layers.layers.size()) layer = layers.layers[layers.active_layer].id;
    if (const auto* p = action.get<payload::U64x2>()) {
      frame = static_cast<std::uint32_t>(std::min<std::uint64_t>(p->a, kMaxTimelineFrames));
      layer = p->b;
    }
    if (a->live->content.timeline.frame_count >= kMaxTimelineFrames) return show_frame_limit(*a);
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { clone_frame_linked(t, layer, frame); });
  };
  add(ActionTag::CloneFrame, clone_frame);
  add(ActionTag::InsertLinkedFrameCopy, clone_frame);
  add(ActionTag::DeleteFrame, [a, frame_of](AppAction&& action) {
    if (!timeline_active(*a) || a->live->content.timeline.frame_count < 2) return;
    const auto [first, last] = range_at(*a, frame_of(action));
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { delete_frame_range(t, first, last); });
    timeline_state(*a).selection.reset();
  });
  add(ActionTag::CopyFrame, [a, frame_of](AppAction&& action) {
    if (!timeline_active(*a) || !a->store) return;
    const auto [first, last] = range_at(*a, frame_of(action));
    LoadedDocument& doc = a->live->content;
    const bool paper = bottom_layer_is_paper(doc.layers_state);
    settle_canvas_paint(*a);
    if (auto synced = sync_all_tiles_to_cpu(*a->store); !synced) return show_notice(*a, std::string(tr(kChangeFailedKey)), tr_error_text(synced.error().message()));
    store_frame(doc);
    auto copied = copy_frames(doc.timeline, frame_layers(doc.layers_state, paper), first, last, a->store);
    load_frame_into_layers(doc.timeline, doc.layers_state);
    refresh_after_frame_change(*a);
    if (!copied) return show_notice(*a, std::string(tr(kChangeFailedKey)), tr_error_text(copied.error().message()));
    timeline_state(*a).copied = std::move(*copied);  // a failed copy keeps the clipboard as it was
  });
  add(ActionTag::PasteFrame, [a, frame_of](AppAction&& action) {
    const auto& copied = timeline_state(*a).copied;
    if (!timeline_active(*a) || !copied || copied->frames.empty() || !a->store) return;
    LoadedDocument& doc = a->live->content;
    if (copied->tile_count != doc.layers_state.tile_count) return show_paste_size_refused(*a);
    if (!frames_fit(doc.timeline, copied->frames.size())) return show_frame_limit(*a);
    const std::uint32_t after = frame_of(action);
    auto paste = prepare_paste(*copied, frame_layers(doc.layers_state, bottom_layer_is_paper(doc.layers_state)), a->store);
    if (!paste) return show_notice(*a, std::string(tr(kChangeFailedKey)), tr_error_text(paste.error().message()));
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { paste_frames(t, std::move(*paste), after); });
    timeline_state(*a).selection.reset();
  });
  add(ActionTag::MoveFrame, [a](AppAction&& action) {
    const auto* p = action.get<payload::U64x2>();
    if (!p || p->a == p->b || !timeline_active(*a) || a->live->content.timeline.frame_count < 2) return;
    const auto from = static_cast<std::uint32_t>(std::min<std::uint64_t>(p->a, kMaxTimelineFrames));
    const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(p->b, kMaxTimelineFrames));
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { move_frame(t, from, to); });
  });

  // ---- transform keys, the layer followed and timing: the model's edits, each one undo step
  // and only when the model says it changes something
  auto layer_at = [a](std::uint64_t index) -> std::optional<std::uint64_t> {
    if (!timeline_active(*a)) return std::nullopt;
    const auto& layers = a->live->content.layers_state.layers;
    if (index >= layers.size()) return std::nullopt;
    return layers[index].id;
  };
  add(ActionTag::AddTransformKey, [a, layer_at](AppAction&& action) {
    const auto* index = action.get<std::uint64_t>();
    const auto id = index ? layer_at(*index) : std::nullopt;
    if (!id || a->live->content.timeline.frame_count < 2) return;
    const std::uint32_t frame = current_frame(*a);
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { add_layer_key(t, *id, frame); });
  });
  add(ActionTag::DeleteLayerKey, [a, layer_at](AppAction&& action) {
    const auto* p = action.get<payload::U64U32>();
    const auto id = p ? layer_at(p->a) : std::nullopt;
    if (!id || !layer_key_deletable(a->live->content.timeline, *id, p->b)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { delete_layer_key(t, *id, p->b); });
  });
  add(ActionTag::SetLayerKeyInterpolation, [a, layer_at](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* p = record ? record->get<LayerKeyInterpolationRequest>() : nullptr;
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    if (!id || !layer_key_interpolation_settable(a->live->content.timeline, *id, p->frame, p->interpolation)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) {
      set_layer_key_interpolation(t, *id, p->frame, p->interpolation);
    });
  });
  add(ActionTag::ClearTransformKeys, [a, layer_at](AppAction&& action) {
    const auto* index = action.get<std::uint64_t>();
    const auto id = index ? layer_at(*index) : std::nullopt;
    if (!id || !a->live->content.timeline.transform_tracks.contains(*id)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { t.transform_tracks.erase(*id); });
  });
  add(ActionTag::SetLayerParent, [a, layer_at](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* p = record ? record->get<LayerParentRequest>() : nullptr;
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    if (!id) return;
    std::optional<std::uint64_t> parent;
    if (p->parent_index && !(parent = layer_at(*p->parent_index))) return;
    const Timeline& now = a->live->content.timeline;
    if (!transform_parent_settable(now, *id, parent)) {
      // Choosing the layer already followed changes nothing; anything else was refused.
      if (transform_parent_of(now, *id) != parent)
        show_status(*a, std::string(tr("tl_keys.parent_refused_title")), std::string(tr("tl_keys.parent_refused")), true);
      return;
    }
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { set_transform_parent(t, *id, parent); });
  });
  add(ActionTag::RetimeDrawings, [a, layer_at](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const auto* p = record ? record->get<RetimeRequest>() : nullptr;
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    if (!id || p->kind == TimingKind::Separator) return;
    auto& selection = timeline_state(*a).selection;
    const bool from_selection = selection && selection->first <= p->frame && p->frame <= selection->second;
    const auto [first, last] = range_at(*a, p->frame);
    const Timeline& now = a->live->content.timeline;
    if (!predict_retimed_frame_count(now, *id, first, last, p->kind, p->amount)) {
      show_notice(*a, std::string(tr("tl_keys.frame_limit_title")),
                  tr_args("tl_keys.retime_limit", {{"limit", std::to_string(kMaxTimelineFrames)}}));
      return;
    }
    if (!plan_retime(now, *id, first, last, p->kind, p->amount)) {
      show_status(*a, std::string(tr("tl_keys.nothing_to_retime_title")), std::string(tr("tl_keys.nothing_to_retime")), false);
      return;
    }
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) {
      const auto change = apply_retime(t, *id, first, last, p->kind, p->amount);
      if (!change) return;
      const std::uint32_t end = t.frame_count - 1;
      if (from_selection) {
        const std::int64_t length = std::max<std::int64_t>(std::int64_t{last} - first + 1 + *change, 1);
        selection = std::pair{std::min(first, end),
                              static_cast<std::uint32_t>(std::min<std::int64_t>(first + length - 1, end))};
      }
    });
  });

  add(ActionTag::SetHoldLength, [a, layer_at](AppAction&& action) {
    const auto* p = request_of<HoldLengthRequest>(action);
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    if (!id || a->live->content.timeline.frame_count < 2) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { set_hold_length(t, *id, p->frame, p->length); });
  });

  // A drawing dragged to another frame takes its cel along; a drawing there gives way.
  add(ActionTag::MoveExposureKey, [a, layer_at](AppAction&& action) {
    const auto* p = request_of<ExposureMoveRequest>(action);
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    if (!id || p->from == p->to) return;
    const std::uint32_t frames = a->live->content.timeline.frame_count;
    if (frames < 2 || p->to >= frames) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { move_exposure_key(t, *id, p->from, p->to); });
  });

  // ---- moving whole keys, the pivot, and the camera's keys
  add(ActionTag::MoveLayerKey, [a, layer_at](AppAction&& action) {
    const auto* p = request_of<LayerKeyMoveRequest>(action);
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    // A key past the last frame could never be seen or reached again.
    if (!id || p->to >= a->live->content.timeline.frame_count) return;
    if (!layer_key_movable(a->live->content.timeline, *id, p->from, p->to)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { move_layer_key(t, *id, p->from, p->to); });
  });
  add(ActionTag::SetLayerPivot, [a, layer_at](AppAction&& action) {
    const auto* p = request_of<LayerPivotRequest>(action);
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    if (!id || !layer_pivot_settable(a->live->content.timeline, *id)) return;
    run_live_key_edit(
        *a, {.tag = ActionTag::SetLayerPivot, .layer_id = *id}, [](Timeline&) {},
        [&](Timeline& t) {
          set_layer_pivot(t, *id, p->x, p->y);
          a->canvas_needs_composite = true;
          return true;
        });
  });
  add(ActionTag::SetLayerKeyValues, [a, layer_at](AppAction&& action) {
    const auto* p = request_of<LayerKeyValuesRequest>(action);
    const auto id = p ? layer_at(p->layer_index) : std::nullopt;
    if (!id || a->live->content.timeline.frame_count < 2) return;
    run_live_key_edit(
        *a, {.tag = ActionTag::SetLayerKeyValues, .layer_id = *id, .frame = p->frame},
        [&](Timeline& t) {
          // A frame without a key is first keyed with the pose it shows, so Undo takes the
          // whole drag back to the picture before it.
          const LayerKeyTrack* track = keyed_track_for_layer(t, *id);
          if (!track || !track_has_key_at(*track, p->frame)) add_layer_key(t, *id, p->frame);
        },
        [&](Timeline& t) {
          if (!write_layer_key_values(t, *id, p->frame, p->values)) return false;
          a->canvas_needs_composite = true;
          return true;
        });
  });
  auto camera_guard = [a]() { return timeline_active(*a) && a->live->content.timeline.frame_count >= 2; };
  add(ActionTag::AddCameraKey, [a, camera_guard](AppAction&&) {
    if (!camera_guard()) return;
    const std::uint32_t frame = current_frame(*a);
    // The camera's first key shows the canvas through it; later keys leave the switch as the
    // user set it.
    const bool first = !camera_has_any_key(a->live->content.timeline);
    bool done = false;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) {
      add_camera_key(t, frame);
      done = true;
    });
    if (first && done && camera_has_any_key(a->live->content.timeline)) timeline_state(*a).camera_view = true;
  });
  add(ActionTag::DeleteCameraKey, [a, camera_guard, frame_of](AppAction&& action) {
    const std::uint32_t frame = frame_of(action);
    if (!camera_guard() || !camera_key_deletable(a->live->content.timeline, frame)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { delete_camera_key(t, frame); });
  });
  add(ActionTag::MoveCameraKey, [a, camera_guard](AppAction&& action) {
    const auto* p = action.get<payload::U64x2>();
    if (!p || !camera_guard()) return;
    const Timeline& now = a->live->content.timeline;
    if (p->b >= now.frame_count || p->a >= now.frame_count) return;
    const auto from = static_cast<std::uint32_t>(p->a), to = static_cast<std::uint32_t>(p->b);
    if (!camera_key_movable(now, from, to)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { move_camera_key(t, from, to); });
  });
  add(ActionTag::SetCameraKeyInterpolation, [a, camera_guard](AppAction&& action) {
    const auto* p = action.get<payload::U64U8>();
    if (!p || !camera_guard() || p->a >= a->live->content.timeline.frame_count) return;
    const auto frame = static_cast<std::uint32_t>(p->a);
    if (!camera_key_interpolation_settable(a->live->content.timeline, frame, p->b)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) { set_camera_key_interpolation(t, frame, p->b); });
  });
  add(ActionTag::SetCameraKeyValues, [a, camera_guard](AppAction&& action) {
    const auto* p = request_of<CameraKeyValuesRequest>(action);
    if (!p || !camera_guard()) return;
    run_live_key_edit(
        *a, {.tag = ActionTag::SetCameraKeyValues, .frame = p->frame},
        [&](Timeline& t) {
          if (camera_has_key_at(t, p->frame)) return;
          const bool first = !camera_has_any_key(t);
          add_camera_key(t, p->frame);
          if (first) timeline_state(*a).camera_view = true;
        },
        [&](Timeline& t) { return write_camera_key_values(t, p->frame, p->values); });
  });

  // ---- single channel keys: a layer's transform or adjustment channel, or the camera's
  // The owner a key reference names: a layer by its index (owner kind 1) or the camera.
  auto owner_of = [layer_at](const ChannelKeyRef& key) -> std::optional<std::pair<KeyOwner, std::uint64_t>> {
    if (key.owner_kind != 1) return std::pair{KeyOwner::Camera, std::uint64_t{0}};
    const auto id = layer_at(key.layer_index);
    if (!id) return std::nullopt;
    return std::pair{KeyOwner::Layer, *id};
  };
  // A key's value at a frame: a drag of the graph (one step for the run) or a typed value.
  const auto set_channel_key_value = [a, owner_of](AppAction&& action) {
    const auto* p = request_of<ChannelKeyValueRequest>(action);
    const auto owner = p ? owner_of(p->key) : std::nullopt;
    if (!owner || a->live->content.timeline.frame_count < 2) return;
    const std::uint8_t channel = p->key.channel;
    std::optional<std::uint16_t> adjustment;
    if (owner->first == KeyOwner::Layer) {
      const Layer& layer = a->live->content.layers_state.layers[p->key.layer_index];
      if (layer.adjustment) adjustment = static_cast<std::uint16_t>(layer.adjustment->kind.index());
    }
    if (!owner_offers_channel(owner->first, channel, adjustment)) return;
    const Timeline& now = a->live->content.timeline;
    const std::uint32_t frame = std::min(p->key.frame, now.frame_count - 1);
    run_live_key_edit(
        *a, {.tag = ActionTag::SetChannelKey, .layer_id = owner->second, .channel = channel, .frame = frame},
        [](Timeline&) {},
        [&](Timeline& t) {
          if (!set_channel_key(t, owner->first, owner->second, channel, frame, p->value)) return false;
          if (channel >= 10) apply_adjustment_keys_at_frame(*a);
          if (owner->first == KeyOwner::Layer) a->canvas_needs_composite = true;
          return true;
        });
  };
  add(ActionTag::SetChannelKey, set_channel_key_value);
  add(ActionTag::SetChannelValue, set_channel_key_value);
  add(ActionTag::SetChannelKeyInterpolation, [a, owner_of](AppAction&& action) {
    const auto* p = request_of<ChannelKeyInterpolationRequest>(action);
    const auto owner = p ? owner_of(p->key) : std::nullopt;
    if (!owner || !timeline_active(*a)) return;
    const ChannelKeyRef& k = p->key;
    if (!channel_key_interpolation_settable(a->live->content.timeline, owner->first, owner->second, k.channel, k.frame,
                                            p->interpolation))
      return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) {
      set_channel_key_interpolation(t, owner->first, owner->second, k.channel, k.frame, p->interpolation);
    });
  });
  add(ActionTag::MoveChannelKey, [a, owner_of](AppAction&& action) {
    const auto* p = request_of<ChannelKeyMoveRequest>(action);
    const auto owner = p ? owner_of(p->key) : std::nullopt;
    if (!owner || !timeline_active(*a)) return;
    const ChannelKeyRef& k = p->key;
    if (!channel_key_movable(a->live->content.timeline, owner->first, owner->second, k.channel, k.frame, p->to)) return;
    // The end of a drag that set this key's value: the move joins that drag's undo step.
    TimelineHostState& s = timeline_state(*a);
    UndoHistory* history = a->live->content.undo_history.get();
    const TimelineHostState::KeyEdit dragged{ActionTag::SetChannelKey, owner->second, k.channel, k.frame,
                                            active_tab_id(*a), history ? history->change_counter : 0};
    if (history && s.key_edit && *s.key_edit == dragged) {
      move_channel_key(a->live->content.timeline, owner->first, owner->second, k.channel, k.frame, p->to);
      mark_document_changed_outside_undo(*history);
      s.key_edit.reset();
      if (k.channel >= 10) apply_adjustment_keys_at_frame(*a);
      a->canvas_needs_composite = true;
      request_app_redraw(*a);
      return;
    }
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) {
      move_channel_key(t, owner->first, owner->second, k.channel, k.frame, p->to);
    });
  });
  add(ActionTag::DeleteChannelKey, [a, owner_of](AppAction&& action) {
    const auto* p = request_of<ChannelKeyRef>(action);
    const auto owner = p ? owner_of(*p) : std::nullopt;
    if (!owner || !timeline_active(*a)) return;
    if (!channel_key_deletable(a->live->content.timeline, owner->first, owner->second, p->channel, p->frame)) return;
    run_frame_command(*a, [&](Timeline& t, DocumentLayers&, bool) {
      delete_channel_key(t, owner->first, owner->second, p->channel, p->frame);
    });
  });
}

}  // namespace quoril
