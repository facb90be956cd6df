// What the timeline panel shows, made from the document each frame: its rows of cels and
// keys, the audio row, the graph editor's curves and the onion markers, drawn by the panel.
#include "app/animation/timeline_host.h"

#include <map>
#include <span>
#include <unordered_map>

#include "animation/channel_eval.h"
#include "animation/key_edits.h"
#include "animation/timeline_ops.h"
#include "animation/timeline_rows.h"
#include "animation/timeline_rules.h"
#include "app/animation/animation_export_host.h"
#include "app/animation/animation_host.h"
#include "app/animation/audio_player.h"
#include "app/animation/frame_cache.h"
#include "app/animation/timeline_thumbnails.h"
#include "app/app.h"
#include "app/ui_access.h"
#include "app/live_document.h"
#include "app/animation/timeline_host_parts.h"
#include "canvas/cpu/onion_frames.h"
#include "color/adjustment_layer.h"
#include "edit/undo_history.h"
#include "tiles/tile_store.h"
#include "ui/commands/error_text.h"
#include "ui/gui/fonts.h"
#include "ui/gui/ui_context.h"
#include "ui/timeline/timeline_graph.h"
#include "ui/timeline/timeline_panel.h"

namespace quoril {

namespace {

// The frames holding a key on any of the channels, each with the interpolation the key at
// that frame reads as (Exponential when any channel's key there has it, else the first's).
std::vector<std::pair<std::uint32_t, std::uint8_t>> key_marks(std::span<const KeyChannel> channels) {
  constexpr auto kExponential = static_cast<std::uint8_t>(KeyInterpolation::Exponential);
  // The map keeps the frames in ascending order with one entry for each, so the marks come out
  // sorted and channels keyed on the same frame share a mark.
  std::map<std::uint32_t, std::uint8_t> frames;
  for (const KeyChannel& channel : channels) {
    for (const auto& [frame, key] : channel) {
      // try_emplace leaves an entry that is already there alone, so the first channel's
      // interpolation stands. If two channels have a key at frame 5 and the later one is
      // Exponential, the test below turns that mark Exponential whatever the first one had.
      const auto [at, fresh] = frames.try_emplace(frame, byte_of(key.interpolation));
      if (!fresh && key.interpolation == KeyInterpolation::Exponential) at->second = kExponential;
    }
  }
  return {frames.begin(), frames.end()};
}

// A layer without a transform track gives an empty list, the same as a track whose channels hold
// no keys.
std::vector<std::pair<std::uint32_t, std::uint8_t>> transform_key_marks(const Timeline& t, std::uint64_t layer_id) {
  const auto it = t.transform_tracks.find(layer_id);
  if (it == t.transform_tracks.end()) return {};
  return key_marks(it->second.channels);
}

// The frame range a menu command opened on `frame` acts on: the selection when it holds

std::optional<AudioTrackView> audio_track_view(AnimationPart& app) {
  // app.live is read without a test here: timeline_panel_body calls this after its timeline_active
  // check has passed.
  const auto& track = app.live->content.timeline.audio;
  if (!track) return std::nullopt;
  AudioTrackView v;
  // get_if gives null when the source is linked, and that null also decides the `embedded` flag
  // below. A linked track shows its path as the name.
  const auto* embedded = std::get_if<EmbeddedAudio>(&track->source);
  v.name = embedded ? embedded->name : std::get<LinkedAudio>(track->source).path;
  v.start_frame = track->start_frame;
  v.trim_start = track->trim_start;
  v.trim_end = track->trim_end;
  v.volume = track->gain;
  v.muted = track->muted;
  v.embedded = embedded != nullptr;
  v.scrub = app.settings.audio_scrub.value_or(true);
  // Without an animation host there is no player to ask, so the problem, decoding, waveform and
  // duration fields keep their defaults while the track's own settings are still shown.
  if (app.animation_host) {
    const AudioPlayer& player = app.animation_host->audio;
    // Why the sound cannot be used, else why nothing is heard (it still exports).
    if (const auto& why = player.source_message ? player.source_message : player.output_message)
      v.problem = tr_error_text(*why);
    v.decoding = player.decoding != nullptr;
    v.waveform = player.waveform;
    // The duration is in seconds: 96000 decoded frames at a sample rate of 48000 give 2.0. The
    // rate is tested first because it is the divisor.
    if (player.decoded && player.decoded->sample_rate > 0)
      v.duration = static_cast<float>(static_cast<double>(player.decoded->frames()) / player.decoded->sample_rate);
  }
  return v;
}


// The graph of the active layer's channels, or the camera's; none without a layer to show.
const GraphView* graph_view(DocumentsPart& app, TimelineHostState& s) {
  // Two kinds of data meet in this view. The curves are costly, one evaluation per frame for a
  // keyed channel, and stay cached in s.graph; the layer's name, the selected channel and the
  // current frame are cheap and filled in anew on each call.
  const LoadedDocument& doc = app.live->content;
  const Timeline& t = doc.timeline;
  const DocumentLayers& layers = doc.layers_state;
  GraphView g;
  g.camera = s.camera_lanes;
  g.selected = s.graph_channel;
  g.current_frame = t.current_frame;
  g.canvas_width = doc.width;
  g.canvas_height = doc.height;
  // Both stay unset for the camera, so choosing another layer while the camera's graph is shown
  // does not make its curves again.
  std::uint64_t owner_id = 0;
  std::optional<std::uint16_t> adjustment;
  // The active index can lie past the end of the list. The camera's graph is still shown then,
  // without a layer name; a layer's graph has nothing to show and returns null.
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
  // The curves are reused while all of these match. The frame count belongs here because a curve
  // holds one value per frame, and the adjustment kind because it decides which channels the owner
  // offers. A new input to the curves needs its own field in this test.
  if (!cache || cache->tab != active_tab_id(app) || cache->changes != changes || cache->owner != owner_id ||
      cache->frame_count != t.frame_count || cache->camera != g.camera || cache->adjustment != adjustment) {
    // The view starts empty and gets its curves alone here; the rest of it comes from `g` at the
    // end, for fresh and cached curves alike.
    TimelineHostState::GraphCache made{active_tab_id(app), changes, owner_id, t.frame_count, g.camera, adjustment, {}};
    std::vector<ChannelCurveView>& curves = made.view.curves;
    for (std::uint8_t type = 0; type <= kMaxChannelType; ++type) {
      if (!owner_offers_channel(owner, type, adjustment)) continue;
      ChannelCurveView curve;
      curve.channel = type;
      curve.default_value = channel_default(type);
      const KeyChannel* keys = key_list_for_channel(t, owner, owner_id, type);
      // A channel without keys keeps this flat line at its default, so its curve still has a value
      // for each frame.
      curve.values.assign(t.frame_count, curve.default_value);
      if (keys && !keys->empty()) {
        for (const auto& [frame, key] : *keys) curve.keys.push_back({frame, key.value, true, byte_of(key.interpolation)});
        // The default also stands in on a frame where the channel's evaluation gives no value.
        for (std::uint32_t f = 0; f < t.frame_count; ++f) curve.values[f] = evaluate_channel(*keys, f).value_or(curve.default_value);
      }
      curves.push_back(std::move(curve));
    }
    s.graph = std::move(made);
  }
  // The curves stay where they were made; only the rest changes from frame to frame.
  g.curves = std::move(s.graph->view.curves);
  // The curves must have been moved into `g` before this assignment, which replaces the stored
  // view whole; the other way round they would be lost. The pointer returned leads into s.graph,
  // so it is good until the cache is next replaced or cleared.
  s.graph->view = std::move(g);
  return &s.graph->view;
}

// The frames the onion markers ghost (offsets from the current frame, pinned frames, the
// active layer's last key before it), as the canvas resolves them; the ruler dots them.
std::vector<std::uint32_t> onion_marker_frames(const Timeline& t, const DocumentLayers& layers) {
  // A later match overwrites an earlier one. With keys listed at frames 2, 6 and 11 and the
  // playhead on 9, this ends at 6; a key on the current frame itself does not count.
  std::optional<std::uint32_t> pose;
  if (layers.active_layer < layers.layers.size())
    for (const std::uint32_t f : transform_key_frames(t, layers.layers[layers.active_layer].id))
      if (f < t.current_frame) pose = f;
  // The counts of frames before and after are zeroed on a copy, which leaves the marker settings
  // to pick the ghosts and the document's own onion settings untouched.
  OnionSettings markers_only = t.onion;
  markers_only.frames_before = markers_only.frames_after = 0;
  std::vector<std::uint32_t> frames;
  for (const OnionGhost& g : onion_ghost_frames(markers_only, t.onion_markers, t.current_frame, t.frame_count, pose))
    frames.push_back(g.frame);
  return frames;
}


}  // namespace

// Fills a fresh TimelinePanelView from the document and the host state, then hands it to
// draw_timeline_panel together with `actions`. The thumbnails are refreshed first, so that the
// textures gathered further down are the current ones.
void timeline_panel_body(App& app, const UiRect& area, std::vector<AppAction>& actions) {
  if (!timeline_active(app)) return;
  const LoadedDocument& doc = app.live->content;
  const Timeline& t = doc.timeline;
  TimelineHostState& s = timeline_state(app);
  const auto now = std::chrono::steady_clock::now();
  refresh_cel_thumbnails(app, s.thumbs, now);
  // Frame thumbnails are left as they are while the tile store is absent or reports a fault; the
  // cel thumbnails above do not wait on that test.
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
        // The flag is a bit inside the cache key, so a key carrying it is not a plain frame number
        // and must be skipped before the range comparison.
        if (frame & kOnionPicture) continue;  // the pictures with ghosts, which playback does not show
        // Both ends of the range count: for a range of 4 to 7, cached frames 4, 5, 6 and 7 add up
        // to 4.
        view.cached_frames += frame >= view.range.first && frame <= view.range.second ? 1 : 0;
        if (t.playing) view.ready_frames.push_back(frame);  // the frames playback has ready
      }
  }
  view.export_running = animation_export_running(app);
  view.export_status = view.export_running ? animation_export_progress(app).value_or(std::string())
                                           : animation_host(app).export_status;
  // shown_at holds the times of the frames shown within about the last second, and the rate is the
  // number of gaps between them: 13 times make 12 gaps, read as 12 frames a second. Fewer than two
  // times have no gap to count.
  if (t.playing && s.shown_at.size() >= 2) view.measured_rate = static_cast<float>(s.shown_at.size() - 1);
  const auto& layers = doc.layers_state.layers;
  // Parent links are stored as layer ids while the rows speak of layer indices; this map saves a
  // search through the layers for each linked row.
  std::unordered_map<std::uint64_t, std::uint64_t> index_of_id;
  for (std::size_t i = 0; i < layers.size(); ++i) index_of_id[layers[i].id] = i;
  // Folders get a row over their contents, which a collapsed folder leaves out.
  const auto selected_folder = doc.layers_state.selected_folder;
  for (const TimelineRowSlot& slot : timeline_row_slots(doc.layers_state)) {
    if (slot.folder_id) {
      for (const FolderNode& f : doc.layers_state.folders) {
        if (f.id != *slot.folder_id) continue;
        TimelineRowView folder_row;
        // The largest 64-bit value stands for "no layer", since index 0 would name a real one.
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
      // A folder slot ends here, even when no folder matched its id, so its layer_index is not
      // used to look up a layer.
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
      // Both lists have exactly one entry per frame, and frames before the first key stay Empty
      // with cel id 0. Layers that are not animated leave both lists empty.
      row.cells.assign(t.frame_count, TimelineCell::Empty);
      row.cel_ids.assign(t.frame_count, 0);
      const ExposureMap* keys = exposures_of_layer(t, layer.id);
      if (keys)
        for (auto key = keys->begin(); key != keys->end(); ++key) {
          const std::uint32_t from = key->first;
          // A key's drawing holds until the next key or the end of the timeline. With 10 frames
          // and keys at 2 and 6, frames 2 and 6 are Key, 3 to 5 and 7 to 9 are Held, and 0 and 1
          // stay Empty.
          const std::uint32_t to = std::next(key) != keys->end() ? std::next(key)->first : t.frame_count;
          // The second bound keeps a key at or past the frame count from writing beyond the end of
          // the two lists.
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
        // The inner `track` is an iterator into transform_tracks and hides the pointer above it;
        // the pivot is read from the stored track, not from the evaluated pose.
        if (const auto track = t.transform_tracks.find(layer.id); track != t.transform_tracks.end()) row.pivot = track->second.pivot;
      }
      // A parent id that matches no layer in the list leaves parent_index unset.
      if (const auto parent = transform_parent_of(t, layer.id))
        if (const auto it = index_of_id.find(*parent); it != index_of_id.end()) row.parent_index = it->second;
    }
    view.rows.push_back(std::move(row));
  }
  // The span covers just the first kCameraChannels entries of the array, so the marks come from
  // those channels alone.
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
  // A thumbnail without a texture yet gets no entry, so the panel is not given an id that has
  // nothing to draw.
  for (const auto& [cel, thumb] : s.thumbs.cels)
    if (thumb.texture) view.cel_thumbs.emplace(cel, TimelineThumbView{thumb.texture.id(), thumb.width, thumb.height});
  for (const auto& [frame, thumb] : s.thumbs.frames)
    if (thumb.texture) view.frame_thumbs.emplace(frame, TimelineThumbView{thumb.texture.id(), thumb.width, thumb.height});
  if (s.graph_shown) view.graph = graph_view(app, s);
  // The order matters: frame_chords is filled by position, so entry 0 holds the shortcut for
  // duplicating a frame and entry 4 the one for deleting it.
  static constexpr std::array kFrameCommands{CommandTag::anim_duplicate_frame, CommandTag::anim_clone_frame,
                                             CommandTag::anim_copy_frame, CommandTag::anim_paste_frame,
                                             CommandTag::anim_delete_frame};
  const BindingList& bindings = app_bindings(app);
  for (std::size_t i = 0; i < kFrameCommands.size(); ++i)
    view.frame_chords[i] = shortcut_label(bindings, CommandId::named(kFrameCommands[i]));
  view.new_frame_chord = shortcut_label(bindings, CommandId::named(CommandTag::anim_new_frame));
  if (UiContext* ui = ui_host_context(app)) view.semibold = ui->font(FontFamily::Semibold, kTextBody);
  // The view, with its pointer to the cached graph, lasts for this call; s.panel belongs to the
  // host state and carries over to the next one.
  draw_timeline_panel(area, view, s.panel, actions);
}

}  // namespace quoril
