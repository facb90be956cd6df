// Drawing on held frames: a stroke, an edit of layer pixels or a live session's result on a
// frame that shows an earlier drawing gives the layer a drawing of its own there first, and
// one undo takes back the new drawing with the stroke on it.
#include "app/animation/timeline_host.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "animation/frame_cels.h"
#include "animation/timeline_ops.h"
#include "app/app.h"
#include "app/live_document.h"
#include "app/animation/timeline_host_parts.h"
#include "canvas/tile_readback.h"
#include "document/tile_grid.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "tiles/tile_store.h"
#include "tools/transform/live_layer_edit.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

bool begin_frame_drawing(AnimationPart& app) {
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
bool detach_held_frames(AnimationPart& app, std::span<const std::uint64_t> layer_ids) {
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

FrameEditPrep prepare_frame_edit(AnimationPart& app, std::span<const std::uint64_t> layer_ids) {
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

FrameEditPrep prepare_live_frame_edits(AnimationPart& app, std::span<const LiveLayerEdit* const> edits) {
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

FrameEditPrep prepare_live_frame_edit(AnimationPart& app, const LiveLayerEdit& edit) {
  const LiveLayerEdit* one = &edit;
  return prepare_live_frame_edits(app, std::span<const LiveLayerEdit* const>(&one, 1));
}

void fold_held_frame_stroke(AnimationPart& app) {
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

}  // namespace quoril
