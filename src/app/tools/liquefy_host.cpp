// Liquefy strokes in the live document.
#include "app/workspace_state.h"
#include "app/tools/liquefy_host.h"
#include "app/tools/stroke_lines_host.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/effects/effects_host.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/layers_panel_state.h"
#include "app/animation/timeline_host.h"
#include "app/effects/linked_layers_host.h"
#include "app/effects/live_effects_check.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/selection/selection_host.h"
#include "app/tools/tool_host.h"
#include "animation/timeline.h"
#include "canvas/compositor.h"
#include "document/layers.h"
#include "edit/selection_mask.h"
#include "edit/undo_history.h"
#include "tools/liquefy/liquefy_session.h"
#include "ui/commands/localisation.h"
#include "ui/tools/tool_settings.h"
#include "app/app_gpu.h"

namespace quoril {

namespace {

// Whether a layer's transform track moves it at the frame: the keys on either side of the
// frame are compared with the identity (offset 0, scale 1, rotation 0), so a frame between an
// identity key and a moved one counts as moved.
bool transform_keyed_at(const LayerKeyTrack& track, std::uint32_t frame) {
  constexpr float kIdentity[5] = {0, 0, 1, 1, 0};
  for (std::size_t c = 0; c < 5; ++c) {
    const KeyChannel& keys = track.channels[c];
    if (keys.empty()) continue;
    // Finds the key at the frame or the next one after it. With scale keys 1 at frame 10 and 2 at
    // frame 20, frame 15 meets the 2 and counts as moved, while frame 5 meets the 1 and does not.
    auto after = keys.lower_bound(frame);
    if (after != keys.end() && after->second.value != kIdentity[c]) return true;
    // Past the last key, this earlier key alone decides; the test against begin keeps std::prev
    // within the map.
    if (after != keys.begin() && std::prev(after)->second.value != kIdentity[c]) return true;
  }
  return false;
}

LiquefyStartContext start_context(SelectionPart& app) {
  const LoadedDocument& doc = app.live->content;
  const DocumentLayers& layers = doc.layers_state;
  LiquefyStartContext ctx;
  ctx.width = doc.width;
  ctx.height = doc.height;
  ctx.mask_editing = painting_on_layer_mask(app);
  const SelectionMask* selection = live_selection_mask(app);
  ctx.has_selection = selection != nullptr && selection->non_empty;
  const Timeline& timeline = doc.timeline;
  ctx.animation = app_animation_mode(app) && timeline.frame_count >= 2;
  // Outside animation the keyed fields keep their defaults, so transform tracks have no say in
  // which layers may be warped.
  if (!ctx.animation) return ctx;
  const std::uint32_t frame = timeline.current_frame;
  for (const auto& [id, track] : timeline.transform_tracks)
    if (transform_keyed_at(track, frame)) ctx.transform_keyed.push_back(id);
  if (layers.active_layer < layers.layers.size()) {
    const std::uint64_t id = layers.layers[layers.active_layer].id;
    ctx.active_transform_keyed = std::find(ctx.transform_keyed.begin(), ctx.transform_keyed.end(), id) !=
                                 ctx.transform_keyed.end();
    const auto keys = timeline.exposures.find(id);
    // True when a key sits exactly on this frame; a drawing held over from an earlier frame does
    // not count.
    ctx.active_has_key = keys != timeline.exposures.end() && keys->second.contains(frame);
  }
  return ctx;
}

void set_session_open(ToolsPart& app, bool open) {
  // This flag mirrors whether RasterToolsState holds a liquefy session, so the two must change
  // together: press sets it after storing the session, and the ending paths clear it after the
  // reset.
  app_tool_settings(app).liquefy_session_open = open;
  if (!open) end_live_preview(app);
  request_app_redraw(app);
}

void mark_dirty(AppCore& app, const std::vector<std::uint64_t>& cells) {
  if (!cells.empty() && app.gpu && app.gpu->compositor) mark_tiles_dirty(*app.gpu->compositor, cells);
  request_app_redraw(app);
}

// The canvas point of a window point, clamped to the canvas.
std::optional<LiquefyPoint> liquefy_point(const CanvasPart& app, const CanvasPointerEvent& e) {
  const auto p = app_window_to_canvas(app, e.x, e.y);
  if (!p) return std::nullopt;
  const auto& doc = app.live->content;
  return LiquefyPoint{std::clamp((*p)[0], 0.0f, float(doc.width)), std::clamp((*p)[1], 0.0f, float(doc.height)),
                      e.pressure};
}

// The start rules, each refusal as its notice; true when a stroke may start.
bool begin_liquefy(ToolsPart& app) {
  // Without an undo history a stroke could not be committed, so it is refused before it starts.
  if (!app.live || !app.store || !app.live->content.undo_history) return false;
  const LiquefyStartContext ctx = start_context(app);
  const DocumentLayers& layers = app.live->content.layers_state;
  if (auto refused = liquefy_layer_refusal(layers, ctx)) {
    show_notice(app, std::string(tr(refused->title_key)), std::string(tr(refused->body_key)));
    return false;
  }
  // The live-effects check goes before the memory estimate: a layer whose effects cannot be
  // drawn live is refused for that, whatever the canvas size.
  const std::vector<std::uint64_t> targets = liquefy_target_layers(layers, ctx.transform_keyed);
  if (!check_live_effects_preview(app, targets, false, "Liquefy")) return false;
  if (auto refused = liquefy_memory_refusal(ctx, targets.size(), app_tool_settings(app).liquefy_size)) {
    show_notice(app, std::string(tr(refused->title_key)), std::string(tr(refused->body_key)));
    return false;
  }
  return true;
}

void press(App& app, RasterToolsState& st, const CanvasPointerEvent& e) {
  // A session can still be open here, and committing it may fail to close it, when the frame split
  // is refused or a layer is missing. The next line therefore tests st.liquefy again and starts
  // nothing over it.
  if (st.liquefy) commit_liquefy(app);
  if (st.liquefy || st.transform || !begin_liquefy(app)) return;
  const auto at = liquefy_point(app, e);
  if (!at) return;
  take_pending_layer_region(app);  // the layers settled before they are copied
  process_fill_clicks(app);
  LoadedDocument& doc = app.live->content;
  // Settling the pending region and the fill clicks may have changed the layers since
  // begin_liquefy looked at them, so the context, the targets and the live-effects check are
  // worked out again.
  const LiquefyStartContext ctx = start_context(app);
  const auto targets = liquefy_target_layers(doc.layers_state, ctx.transform_keyed);
  if (!check_live_effects_preview(app, targets, false, "Liquefy")) return;
  const ToolSettings& ts = app_tool_settings(app);
  LiquefyPress p;
  p.size = ts.liquefy_size;
  p.strength = ts.liquefy_strength;
  // The stored number is capped before the cast, so a setting of 7 becomes mode 3.
  p.mode = static_cast<LiquefyMode>(std::min<std::uint8_t>(ts.liquefy_mode, 3));
  p.reverse = ts.liquefy_reverse;
  p.alt = app.alt;
  p.at = *at;
  p.view_x = float(e.x);
  p.view_y = float(e.y);
  p.now = LiquefyClock::now();
  auto session = open_liquefy_session(doc.layers_state, app.store, doc.width, doc.height, targets, start_liquefy_stroke(p));
  // On failure st.liquefy stays empty, and the moves and release that follow are ignored. A tile
  // fault is recorded on the store; any other failure is shown as the memory notice.
  if (!session) {
    if (session.error().fault) {
      record_tile_fault(*app.store, *session.error().fault);
    } else {
      show_notice(app, std::string(tr("liquefy.memory.title")), std::string(tr("liquefy.memory.text")));
    }
    return;
  }
  st.liquefy = std::move(*session);
  set_session_open(app, true);
}

}  // namespace

// Answers for one layer what start_context gathers for all tracks, under the same conditions:
// animation mode and at least two frames. The align and distribute test in layer_bounds.cpp relies
// on it.
bool layer_transform_keyed_now(DocumentsPart& app, std::uint64_t layer_id) {
  if (!app.live || !app_animation_mode(app)) return false;
  const Timeline& timeline = app.live->content.timeline;
  if (timeline.frame_count < 2) return false;
  const auto track = timeline.transform_tracks.find(layer_id);
  return track != timeline.transform_tracks.end() && transform_keyed_at(track->second, timeline.current_frame);
}

void liquefy_tool_event(App& app, const CanvasPointerEvent& e) {
  if (!app.live) return;
  RasterToolsState& st = raster_tools_state(app);
  if (e.phase == kPointerDown) {
    press(app, st, e);
    return;
  }
  // Moves and releases after a refused press end here, since no session was opened.
  if (!st.liquefy) return;
  if (e.phase == kPointerMoved) {
    // A position that cannot be mapped to the canvas is skipped, and the stroke goes on from its
    // last point.
    if (const auto at = liquefy_point(app, e))
      liquefy_move(st.liquefy->stroke, *at, float(e.x), float(e.y), app.alt, LiquefyClock::now());
    request_app_redraw(app);
  } else {
    // Any phase other than down or moved ends the stroke by committing it.
    commit_liquefy(app);
  }
}

// Pointer events just feed the stroke; the pixels are worked out here. The changed cells are shown
// in the layers, marked for the compositor, and passed on to the live-effects preview of each
// target.
void update_liquefy(ToolsPart& app) {
  if (!app.raster_tools || !app.raster_tools->liquefy || !app.live) return;
  LiquefySession& s = *app.raster_tools->liquefy;
  // Any number of pointer moves and held-still repeats since the last frame cost one pass here.
  if (render_liquefy_dabs(s)) {
    const auto cells = show_liquefy_changes(s, app.live->content.layers_state, app.store);
    mark_dirty(app, cells);
    for (const LiquefyTarget& t : s.targets)
      request_live_effects_preview(app, LiveEffectsPreviewTarget::Liquefy, t.edit.layer_id, cells);
  }
  // A held brush repeats on the clock, so frames keep coming while the stroke is open.
  if (s.stroke.repeat_deadline) request_app_redraw(app);
}

// Turns the open session into one undo step and closes it. Two paths return with the session still
// open, a refused frame split and a missing layer, so a caller must test st.liquefy afterwards
// before assuming it is gone.
void commit_liquefy(ToolsPart& app) {
  if (!app.raster_tools || !app.raster_tools->liquefy) return;
  RasterToolsState& st = *app.raster_tools;
  if (!app.live || !app.live->content.undo_history) {
    // With no document or history there is nowhere to record the result, so the session is
    // cancelled.
    end_liquefy_session(app);
    return;
  }
  LoadedDocument& doc = app.live->content;
  UndoHistory& history = *doc.undo_history;
  // On a held animation frame each changed layer's result goes to a drawing of this frame's
  // own, in the same undo step; a refused split leaves every layer unsplit and the session open.
  begin_undo_group(history);
  if (st.liquefy->changed) {
    std::vector<const LiveLayerEdit*> edits;
    // Targets the stroke never touched are left out, so they get no drawing of their own on this
    // frame.
    for (const LiquefyTarget& t : st.liquefy->targets)
      if (!t.edit.touched.empty()) edits.push_back(&t.edit);
    if (!edits.empty() && prepare_live_frame_edits(app, edits) == FrameEditPrep::Refused) {
      // The group opened above must be closed on this early return too, or later edits would join
      // it.
      end_undo_group(history);
      return;
    }
  }
  const auto result = commit_liquefy_session(*st.liquefy, doc.layers_state, history, app.store);
  end_undo_group(history);
  mark_dirty(app, result.cells);
  switch (result.outcome) {
    case LiquefyCommit::LayerMissing: return;  // a later commit or a cancel settles it
    case LiquefyCommit::SnapshotFailed:
      // A failed snapshot still falls through to the new stamp and revision, so whatever compares
      // them, such as the key in cached_movable_chosen_raster_layers, looks at the layers again.
      if (result.fault) record_tile_fault(*app.store, *result.fault);
      show_notice(app, std::string(tr("liquefy.not_applied.title")), std::string(tr("liquefy.not_applied.text")));
      [[fallthrough]];
    case LiquefyCommit::Committed:
      doc.layers_state.change_stamp = draw_layer_change_stamp();
      ++doc.layers_state.revision;
      break;
    case LiquefyCommit::Nothing: break;
  }
  st.liquefy.reset();
  set_session_open(app, false);
}

// Drops the stroke without an undo step. The result tells the caller whether a session was open to
// cancel.
bool end_liquefy_session(ToolsPart& app) {
  if (!app.raster_tools || !app.raster_tools->liquefy) return false;
  RasterToolsState& st = *app.raster_tools;
  // Cancelling returns the cells it affected so that they are drawn again; without a document
  // there are no layers to restore and the session is just released.
  if (app.live) mark_dirty(app, cancel_liquefy_session(*st.liquefy, app.live->content.layers_state));
  st.liquefy.reset();
  set_session_open(app, false);
  return true;
}

void draw_liquefy_overlay(ToolsPart& app) {
  if (!app.live || canvas_tool(app).value_or(tool::kBrush) != tool::kLiquefy) return;
  if (!canvas_point_to_window(app, Vec2{0, 0})) return;
  const float scale = canvas_view_scale(app);
  // During a stroke the ring follows the stroke's own radius, not the size setting. The radius is
  // in canvas pixels, so 50 at a view scale of 2 is drawn as 100.
  const float radius = app.raster_tools && app.raster_tools->liquefy ? app.raster_tools->liquefy->stroke.radius
                                                                    : liquefy_radius(app_tool_settings(app).liquefy_size);
  const ImVec2 at = ImGui::GetIO().MousePos;
  if (!ImGui::IsMousePosValid(&at)) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The wider dark ring goes down first and shows on both sides of the light one, which keeps the
  // outline visible over light and dark pictures.
  list->AddCircle(at, radius * scale, IM_COL32(20, 20, 20, 200), 64, 3.0f);
  list->AddCircle(at, radius * scale, IM_COL32(255, 255, 255, 230), 64, 1.5f);
}

}  // namespace quoril
