#include "app/frame/frame.h"
#include "app/live_document.h"

#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "app/animation/timelapse_host.h"
#include "app/commands/app_commands.h"
#include "app/canvas/canvas_touch_host.h"
#include "platform/pen_input.h"
#include "app/documents/canvas_preparation.h"
#include "app/effects/linked_layers_host.h"
#include "app/documents/document_save.h"
#include "app/documents/recovery.h"
#include "app/documents/export_job.h"
#include "app/frame/file_panel_answers.h"
#include "app/dialogs/proofing_host.h"
#include "app/animation/animation_export_host.h"
#include "app/animation/audio_player.h"
#include "app/book/book_host.h"
#include "app/frame/ui_host.h"
#include "app/tools/object_thumbnails.h"
#include "app/tools/vector_tools_host.h"
#include "platform/gpu/gpu.h"

namespace quoril {

namespace {

// What finished or answered in the background since the last frame: a save, a file panel, an
// export, the profile scan, the animation export, the audio player and the page thumbnails.
void poll_background_work(App& app) {
  report_save_outcome(app);
  poll_file_panel(app);
  (void)poll_image_export(app);
  (void)poll_profile_scan(app);
  (void)pump_animation_export(app);
  sync_audio_player(app);
  refresh_page_thumbnails(app);
}

constexpr FrameOutcome kFaulted{std::nullopt, kFrameGpuFault};

// Nothing on screen but the canvas can be stale when only the view moved: what a vector tool
// shows over the canvas follows the view, so it needs the whole frame.
bool canvas_only_frame_allowed(App& app) {
  return app.live && !app.job && !app.notice && !app.close_prompt && !app.file_dialog && !app.running_save &&
         app.commands.empty() && !vector_canvas_overlay_shown(app);
}

// What the interface's layout is made for: the document shown, the tab row and Home.
struct LaidOutDocuments {
  const OpenDocument* live = nullptr;
  std::size_t tabs = 0;
  bool home = false;
  bool operator==(const LaidOutDocuments&) const = default;
};

LaidOutDocuments laid_out_documents(const DocumentsPart& app) { return {app.live.get(), app.tabs.size(), app.home_visible}; }

// A frame that cannot be shown starts a pending save or export at once: the colour solves
// under way are waited for here, as no frame will show them land first.
void start_pending_save_with_colours(App& app) {
  if (app.job || app.export_after_solves) resolve_app_linked_layers(app);
  start_pending_save_or_export(app);
  (void)start_export_after_colour_solves(app);
}

}  // namespace

void record_frame_time(AppCore& app, float milliseconds) {
  app.frame_ms_average += (milliseconds - app.frame_ms_average) * 0.05f;
  app.frame_ms_peak = std::max(app.frame_ms_peak * 0.98f, milliseconds);
}

FrameOutcome update_frame(App& app, Instant now) {
  FrameBackend& backend = *app.frame;
  // 1, 2: a faulted store draws nothing; a missing surface is made again first.
  if (backend.tile_store_faulted()) return kFaulted;
  if (!backend.has_surface()) {
    if (auto failed = backend.recreate_surface()) return {std::nullopt, *failed};
  }

  // The canvas-only frame.
  const bool canvas_only = std::exchange(app.canvas_only_redraw, false);
  if (canvas_only && canvas_only_frame_allowed(app)) {
    if (!backend.composite_canvas(app)) return kFaulted;
    const std::uint8_t acquired = backend.acquire_frame();
    if (acquired != kFramePresented) return {std::nullopt, acquired};
    backend.render_and_present(app);
    ++app.frames_presented;
    app.last_frame_end = now;
    return {std::nullopt, kFramePresented};
  }

  // 5: background work.
  const auto started = std::chrono::steady_clock::now();
  poll_background_work(app);
  step_canvas_touch(app, input_clock_seconds());
  quiet_open_for_thumbnail(app, now);
  drain_home_thumbnails(app);
  run_periodic_backup(app, now);
  show_crash_report_prompt(app);
  if (backend.tile_store_faulted()) return kFaulted;
  refresh_object_thumbnails(app);  // just before the Objects rows are built

  // 7: the interface run.
  const LaidOutDocuments laid_out = laid_out_documents(app);
  UiFrameOutput ui = app.ui_hooks.run_ui_frame ? app.ui_hooks.run_ui_frame(app) : UiFrameOutput{};
  // The delay is asked from now; the rest of the frame's work spends part of it.
  const auto asked_delay = ui.repaint_delay;
  const Instant asked_at = std::chrono::steady_clock::now();
  auto delay_left = [&] {
    const Instant at = std::chrono::steady_clock::now();
    auto left = repaint_delay_left(asked_delay, asked_at, at);
    // Tiles standing aside for a coarse picture composite at the latest once they stop
    // waiting for it.
    if (const auto& until = app.canvas_preparation.stood_aside_until) {
      const auto wait = std::max<std::chrono::nanoseconds>(*until - at, std::chrono::nanoseconds::zero());
      if (!left || wait < *left) left = wait;
    }
    return left;
  };

  // 8: the frame's commands, keys and menus first, then the interface's, in order.
  std::vector<AppCommand> commands = std::exchange(app.commands, {});
  commands.insert(commands.end(), ui.actions.begin(), ui.actions.end());
  if (!run_app_commands(app, std::move(commands), [&] { return backend.tile_store_faulted(); })) return kFaulted;
  apply_recovery_decision(app);
  if (backend.tile_store_faulted()) return kFaulted;
  show_ui_host_pointer(app);

  // 9: upkeep.
  if (ui.canvas_area && ui.canvas_area != app.canvas_area) app.canvas_area = ui.canvas_area;
  if (app.live && !backend.composite_canvas(app)) return kFaulted;
  timelapse_frame_upkeep(app);  // the capture triggers read the canvas just composited
  if (backend.tile_store_faulted()) return kFaulted;
  // A command that opened, made, closed or switched a document ran after the interface laid
  // out the frame for the documents before it: shown, the new canvas would sit for one frame
  // in the room of the old layout (without the tab row that now comes, or with the one that
  // went) beside the old status bar. The next frame lays out for it and is drawn at once.
  if (laid_out_documents(app) != laid_out) return {std::chrono::nanoseconds::zero(), kFramePresented};

  // 10: the screen pass; a frame that cannot be shown starts a pending save now.
  if (!backend.has_surface()) {
    start_pending_save_with_colours(app);
    step_deferred_canvas_creation(app, false);
    return {delay_left(), kFrameNotShown};
  }
  const std::uint8_t acquired = backend.acquire_frame();
  if (acquired != kFramePresented) {
    start_pending_save_with_colours(app);
    step_deferred_canvas_creation(app, false);
    return {delay_left(), acquired};
  }
  backend.render_and_present(app);
  ++app.frames_presented;
  // Large GPU storage let go of (a closed document's canvas) is freed once a frame has drawn
  // past it: frames keep coming until it has gone, so an idle window does not hold it.
  if (app.device && app.device->large_releases_outstanding() > 0) request_app_redraw(app);

  // 11: the readout, then a save asked for in the previous frame.
  record_frame_time(
      app, std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - started).count());
  step_deferred_canvas_creation(app, true);  // a large Create runs after the frame that showed it
  (void)start_export_after_colour_solves(app);  // an export that waited for the colour solves
  if (app.job && colour_solves_running(app)) {
    // A colour layer is saved as solved from its hints: the save waits for a solve under way,
    // the window drawing and the solve's Cancel answering (a cancelled solve leaves the layer
    // with its last finished colours, which the save then keeps). The background poll lands
    // the solve and asks for the frame that starts the save: a frame asked for here, each
    // frame, would spin a core the solve needs for as long as it runs.
    app.job_armed = false;
  } else if (app.job) {
    if (app.job_armed) {
      app.job_armed = false;
      run_save_or_export(app);
    } else {
      app.job_armed = true;
      request_app_redraw(app);
    }
  }
  app.last_frame_end = now;
  return {delay_left(), kFramePresented};
}

}  // namespace quoril
