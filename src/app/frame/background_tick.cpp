#include "app/tools/canvas_tool_input.h"
#include "app/frame/file_panel_answers.h"
#include "app/frame/background_tick.h"

#include <algorithm>

#include "app/animation/animation_export_host.h"
#include "app/animation/audio_player.h"
#include "app/app.h"
#include "app/panels/export_sets_host.h"
#include "app/animation/timelapse_host.h"
#include "app/book/book_host.h"
#include "app/canvas/canvas_view_input.h"
#include "app/canvas/large_edit.h"
#include "app/canvas/sharp_view_host.h"
#include "app/app_gpu.h"
#include "canvas/coarse_composite.h"
#include "app/dialogs/dialogs_host.h"
#include "app/effects/effects_host.h"
#include "app/effects/linked_layers_host.h"
#include "app/dialogs/proofing_host.h"
#include "app/documents/document_open.h"
#include "app/documents/document_save.h"
#include "app/documents/export_job.h"
#include "app/documents/file_panels.h"
#include "app/documents/home_thumbnails.h"
#include "app/documents/recovery.h"
#include "app/selection/selection_host.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/tools/smart_shape_host.h"
#include "app/tools/vector_tools_host.h"
#include "app/tools/vector_tools_state.h"
#include "app/tools/vectorize_host.h"
#include "tools/liquefy/liquefy_stroke.h"
#include "edit/undo_history.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace {

using namespace std::chrono_literals;

constexpr auto kHeldStrokeRest = 800ms;

bool backup_worker_running(const DocumentsPart& app) { return app.recovery && app.recovery->backup.worker; }

bool liquefy_repeat_due(const ToolsPart& app, Instant now) {
  // Samples are drawn only into a live document's layers (the frame's Liquefy step).
  if (!app.live || !app.raster_tools || !app.raster_tools->liquefy) return false;
  const auto& deadline = app.raster_tools->liquefy->stroke.repeat_deadline;
  return deadline && now >= *deadline;
}

// The oldest undo steps the live document's history dropped for memory, said once on the
// status line.
bool report_dropped_undo_steps(DocumentsPart& app) {
  if (!app.live || !app.live->content.undo_history) return false;
  const std::uint64_t dropped = take_dropped_undo_steps(*app.live->content.undo_history);
  if (dropped == 0) return false;
  show_status(app, std::string(tr("status.undo_trimmed.title")),
              tr_args("status.undo_trimmed.text",
                      {{"count", std::to_string(dropped)}, {"limit", std::to_string(kUndoByteCap / 1048576)}}),
              true);
  return true;
}

// The jobs' results, in a fixed order: the animation export's frame pump (which also collects
// its encoder's outcome), the audio player's source, Vectorize (the full trace before the
// preview), the Book export, the document save and the recovery backup, then the file panel,
// image export, colour profile scan, clipboard, the documents being opened and the raster
// tools' workers. True when the
// window shows something new.
bool poll_background_jobs(App& app) {
  const bool had_save = app.running_save != nullptr;
  const bool had_panel = app.file_dialog != nullptr;
  const bool had_export = app.running_export != nullptr || app.animation_export != nullptr;
  // Home thumbnails arriving from their loader are drained by the next frame.
  const bool thumbnails = app.home.channel != nullptr;
  (void)pump_animation_export(app);  // asks for its own redraws
  sync_audio_player(app);            // the sound track's decoded samples, once they arrive
  const bool timelapse = poll_timelapse_export(app);
  const bool traced = poll_vectorize_work(app);
  drive_book_export(app);         // asks for its own redraws
  refresh_page_thumbnails(app);  // the same
  report_save_outcome(app);
  finish_backup(app);
  poll_file_panel(app);
  (void)poll_image_export(app);
  const bool sets_exported = poll_export_sets(app);
  const bool profiles = poll_profile_scan(app);
  const bool clipboard = poll_selection_host(app);
  const bool opened = finish_document_openings(app);
  bool kept_size = false;
  const bool resized = finish_canvas_resize_run(app, &kept_size);
  // A canvas command that kept the canvas's size composites every tile again over the picture
  // before it, a band at a time: it is shown whole at the view's level first (a canvas of
  // another size is made anew and gets its first look as any canvas newly shown).
  if (kept_size && app.live) show_large_edit_whole(app, app.live->content.layers_state.tile_count);
  const bool coloured = land_colour_solves(app);
  const bool effects = land_layer_effects_render(app);
  const bool sharp = poll_sharp_view(app);  // a close view's picture of its graphic layers
  // A command, an undo or a layer change may have broken the isolated group's path.
  (void)validate_vector_isolation(app);
  const bool trimmed = report_dropped_undo_steps(app);
  return trimmed || opened || effects || (had_save && !app.running_save) || (had_panel && !app.file_dialog) ||
         (had_export && !app.running_export && !app.animation_export) || thumbnails || profiles || traced ||
         clipboard || raster_tools_want_frame(app) || timelapse || sets_exported || resized || coloured || sharp;
}

}  // namespace

HeldStrokeState held_stroke_state(const ToolsPart& app) {
  HeldStrokeState s;
  const auto tool = canvas_tool(app);
  if (!tool) return s;  // no canvas: nothing is being drawn
  s.tool = *tool;
  s.stroke_in_progress = brush_stroke_in_progress(app);
  s.shape_pending = smart_shape_pending(app);
  if (app.raster_tools) s.resting_since = app.raster_tools->hold.anchor_time;
  return s;
}

bool held_stroke_snap_due(const HeldStrokeState& s, Instant now) {
  if (s.tool > tool::kAirbrush || !s.stroke_in_progress || s.shape_pending || !s.resting_since) return false;
  return now >= *s.resting_since && now - *s.resting_since >= kHeldStrokeRest;
}

bool liquefy_hold_repeat(ToolsPart& app, Instant now) {
  if (!liquefy_repeat_due(app, now)) return false;
  // The stroke keeps the grid, the cap and the samples' pressure and modifier.
  return liquefy_repeat_tick(app.raster_tools->liquefy->stroke, now);
}

bool background_tick(App& app, bool poll_due, Instant now, std::optional<Instant> input_read_until) {
  // What is due is decided first, before any step changes it. A held stroke is judged up to
  // where the input has been read: samples still waiting may show the pen moving on.
  const Instant hold_now = input_read_until ? std::min(now, *input_read_until) : now;
  const bool snap_due = held_stroke_snap_due(held_stroke_state(app), hold_now);
  const bool liquefy_due = liquefy_repeat_due(app, now);
  const auto backup_wait = next_backup_due(app, now);
  const bool backup_due = backup_wait && *backup_wait <= 0ns;

  bool redraw = false;
  if (snap_due) {
    (void)snap_held_stroke_to_shape(app, hold_now);  // looks at the hold again and may find no shape
    redraw = true;
  }
  if (liquefy_due) redraw |= liquefy_hold_repeat(app, now);
  if (backup_due) {
    // A due backup that cannot start now (a save or a dialog holds it) stays due; only a
    // backup that started or finished changes the window.
    const bool was_running = backup_worker_running(app);
    run_periodic_backup(app, now);
    redraw |= was_running != backup_worker_running(app);
  }
  // A fill's worker and a moved picture's wake the loop as they finish: their frame is due
  // then, not at the next poll.
  redraw |= fill_landed(app) || lift_picture_drawn(app);
  // So does a coarse picture the canvas's tiles stand aside for.
  redraw |= app.gpu && app.gpu->compositor && coarse_picture_ready(*app.gpu->compositor);
  if (!poll_due) return redraw;
  return poll_background_jobs(app) || redraw;
}

bool background_tick(App& app, bool poll_due) { return background_tick(app, poll_due, std::chrono::steady_clock::now()); }

}  // namespace quoril
