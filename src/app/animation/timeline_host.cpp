// The timeline host's core: its state, the frame-command transaction, the composite's animation
// inputs and the undo steps that swap the timeline. Navigation and playback, the held frames,
// the panel and the routes are the pieces beside it (timeline_host_parts.h names them).
#include "app/documents/document_tabs.h"
#include "app/animation/timeline_host.h"

#include <algorithm>
#include <string>

#include "animation/channel_eval.h"
#include "animation/frame_cels.h"
#include "animation/key_edits.h"
#include "animation/timeline_ops.h"
#include "app/animation/frame_cache.h"
#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/effects/adjustment_keys.h"
#include "app/live_document.h"
#include "app/animation/timeline_host_parts.h"
#include "app/workspace_state.h"
#include "canvas/compositor.h"
#include "canvas/cpu/compositor_inputs.h"
#include "canvas/tile_readback.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "tiles/tile_store.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "app/app_gpu.h"
#include "app/workspace_state.h"

namespace quoril {

// ============================================================================ state

TimelineHostState& timeline_state(AnimationPart& app) {
  if (!app.timeline) app.timeline = std::make_shared<TimelineHostState>();
  return *app.timeline;
}

bool timeline_active(DocumentsPart& app) { return app.live && app_document_mode(app) == DocumentMode::Animation; }

std::uint32_t current_frame(DocumentsPart& app) { return app.live ? app.live->content.timeline.current_frame : 0; }

std::uint64_t active_tab_id(const DocumentsPart& app) { return app.active_tab < app.tabs.size() ? app.tabs[app.active_tab].id : 0; }

void run_timeline_action(App& app, AppAction action) {
  run_app_action(app, std::move(action));
}

// ============================================================================ the frame-command transaction

void refresh_after_frame_change(AnimationPart& app, const std::optional<std::vector<std::uint64_t>>& changed) {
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

void store_frame(LoadedDocument& doc) {
  for (const std::uint64_t layer : store_frame_tiles(doc.timeline, doc.layers_state))
    if (doc.undo_history) join_new_cel_to_its_first_edit(*doc.undo_history, layer, doc.timeline.current_frame);
}

bool run_frame_command(AnimationPart& app, const FrameChange& change, WhilePlaying playing, const FrameCommandFailure* failure) {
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

void mark_sound_step(AnimationPart& app, std::uint64_t changes_before) {
  UndoHistory& h = *app.live->content.undo_history;
  if (h.change_counter == changes_before + 1 && !h.undo.empty())
    if (auto* step = h.undo.back().as<TimelineSnapshotEntry>()) step->sound_only = true;
  keep_frames_through_sound_change(app, changes_before);
}

bool set_timeline_audio(AnimationPart& app, std::optional<AudioTrack> track, const std::string* failure_title,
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

const AnimationInputs* timeline_composite_inputs(AnimationPart& app) {
  if (!timeline_active(app)) return nullptr;
  const LoadedDocument& doc = app.live->content;
  AnimationInputs& in = timeline_state(app).inputs;
  fill_animation_inputs(in, doc.timeline, doc.width, doc.height);
  const TimelineHostState& s = timeline_state(app);
  for (int side = 0; side < 2; ++side) in.ghost_placements[side] = s.ghost_shift[side];
  return &in;
}

std::optional<CameraSample> canvas_camera_view(AnimationPart& app) {
  if (!timeline_active(app)) return std::nullopt;
  const Timeline& t = app.live->content.timeline;
  if (!timeline_state(app).camera_view && !t.playing) return std::nullopt;
  // The view stays through the camera while a stroke is drawn: the pointer maps through it.
  return evaluate_camera_at(t, t.current_frame);
}

TimelineThumbnails& timeline_thumbnails(AnimationPart& app) { return timeline_state(app).thumbs; }
FrameCache& timeline_frame_cache(AnimationPart& app) { return timeline_state(app).frame_cache; }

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

void timeline_after_undo_step(AnimationPart& app, bool swapped) {
  if (!swapped || !app.live) return;
  LoadedDocument& doc = app.live->content;
  Timeline& t = doc.timeline;
  t.current_frame = std::min(t.current_frame, t.frame_count > 0 ? t.frame_count - 1 : 0);
  load_frame_into_layers(t, doc.layers_state);
  refresh_after_frame_change(app);
}

}  // namespace quoril
