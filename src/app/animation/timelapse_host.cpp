#include "app/animation/timelapse_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "io/timelapse/timelapse_export.h"
#include "io/timelapse/timelapse_recorder.h"
#include "app/animation/timelapse_capture.h"
#include "app/app.h"
#include "book/book_state.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "app/ui_access.h"
#include "app/live_document.h"
#include "canvas/compositor.h"
#include "edit/undo_history.h"
#include "ui/commands/dispatcher.h"
#include "ui/dialogs/prompts.h"
#include "ui/commands/handler_rules.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/gui/ui_context.h"
#include "ui/timeline/timelapse_panel.h"
#include "app/app_gpu.h"

namespace quoril {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

struct TimelapseHostState {
  // By document tab, and by page id with kBookPageRecorder set for the open Book's pages.
  std::map<std::uint64_t, TimelapseRecorder> recorders;
  TimelapseSettings settings;
  // The live recorder's canvas copies in flight (switching documents is refused while a
  // segment is open, so they always belong to the live one).
  TimelapseReadbacks readbacks;
  std::unique_ptr<TimelapseExportHandle> exporting;
  // What the edit and canvas-change triggers saw last.
  std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> history_seen{};
  std::uint64_t generation_seen = 0;
  // The recorder the start prompt was made for: it asks about that document only.
  std::optional<std::uint64_t> prompt_owner;

  // The program ends: a running export finishes first, then the segment files go (a saved
  // document holds its own copy).
  ~TimelapseHostState() {
    exporting.reset();
    readbacks = {};
    for (auto& [tab, recorder] : recorders) discard_timelapse_segment(recorder);
  }
};

namespace {

TimelapseHostState& tl_host(AnimationPart& app) {
  if (!app.timelapse) app.timelapse = std::make_shared<TimelapseHostState>();
  return *app.timelapse;
}

constexpr std::uint64_t kBookPageRecorder = std::uint64_t{1} << 63;

std::uint64_t tl_key(const AnimationPart& app) {
  if (app.book_open)
    if (const auto page = app.animation_asks.book_page(app)) return kBookPageRecorder | *page;
  return current_tab_id(app);
}

void tl_mark_changed(DocumentsPart& app) {
  if (app.live) app.live->side_changes = true;
}

Compositor* tl_compositor(AppCore& app) { return app.gpu && app.gpu->compositor ? app.gpu->compositor.get() : nullptr; }

// The composite's mip level a capture copies: the smallest still at least the size the
// segment fits the canvas into. A video frame is far smaller than a large canvas, and copying
// the whole canvas off the GPU and shrinking it on the main thread held the window for a
// second or more on each capture of a poster-sized document.
std::uint32_t tl_capture_level(const Compositor& c, const TimelapseRecorder& r) {
  if (!r.active || c.width == 0 || c.height == 0) return 0;
  const double k = std::min(double(r.active->width) / c.width, double(r.active->height) / c.height);
  if (!(k < 1.0)) return 0;
  const auto fitted = [k](std::uint32_t side) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(side * k)));
  };
  return composite_level_covering(c, fitted(c.width), fitted(c.height));
}

std::uint32_t tl_level_side(std::uint32_t side, std::uint32_t level) { return std::max(side >> level, 1u); }

// Asks the GPU for a copy of the canvas composited this frame; a later frame collects it.
// With `wait`, a smaller level whose tiles show a look in place of their composite (a tab's
// kept levels magnified, a canvas still filling in) is left for a later frame, asked for again
// until it holds the composite: false then, and the trigger stays.
bool tl_capture(AnimationPart& app, TimelapseRecorder& r, bool wait = true) {
  Compositor* c = tl_compositor(app);
  if (wait && r.active && app.live && c && c->device) {
    const std::uint32_t level = tl_capture_level(*c, r);
    if (level > 0 && !composite_level_ready_to_keep(*c, level)) {
      request_app_redraw(app);
      return false;
    }
  }
  r.last_capture = SteadyClock::now();
  r.canvas_changed = false;
  if (!r.active || !app.live || !c || !c->device) return true;
  const std::uint32_t level = tl_capture_level(*c, r);
  if (level > 0) {
    auto encoder = c->device->create_command_encoder();
    if (update_composite_mips(*c, encoder, true, 1.0f / static_cast<float>(1u << level)))
      c->device->queue().submit(encoder.finish());
  }
  // Full size comes from the close level, which the window keeps whole while a recording reads
  // it (`close_level_wanted_whole`); a smaller level from the reduced chain.
  if (level == 0 && !close_level_complete(*c)) return true;
  (void)request_timelapse_capture(*c->device, level == 0 ? c->close.texture : c->reduced, level == 0 ? 0 : level - 1,
                                  tl_level_side(c->width, level), tl_level_side(c->height, level), tl_host(app).readbacks);
  return true;
}

// The finished copies, conformed to the segment's size, go to its encoder; with `wait`
// every copy in flight (a segment closes after its last frames went in).
void tl_collect(AnimationPart& app, TimelapseRecorder& r, bool wait) {
  TimelapseHostState& h = tl_host(app);
  Compositor* c = tl_compositor(app);
  if (h.readbacks.pending.empty() || !c || !c->device) return;
  const std::uint32_t level = tl_capture_level(*c, r);
  collect_timelapse_captures(*c->device, h.readbacks, tl_level_side(c->width, level), tl_level_side(c->height, level), wait,
                             [&r](std::vector<std::uint8_t> frame, std::uint32_t w, std::uint32_t hgt) {
                               (void)send_timelapse_capture(r, std::move(frame), w, hgt);
                             });
}

void tl_drain(AnimationPart& app, TimelapseRecorder& r) { tl_collect(app, r, true); }

void tl_capture_pending(AnimationPart& app, TimelapseRecorder& r) {
  if (r.active && (r.edit_pending || r.canvas_changed)) {
    // Pause and stop take the last edit now, as the canvas shows it.
    tl_capture(app, r, false);
    r.edit_pending = false;
  }
}

void tl_open_export_dialog(AnimationPart& app) {
  TimelapseRecorder* r = live_timelapse(app);
  if (!r || (!r->active && r->segments.empty())) return;
  (void)finish_pending_edits(app);
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  request.title = std::string(tr("timelapse.export.panel_title"));
  request.filters = {{std::string(tr("timelapse.export.filter")), {"mp4"}}};
  request.file_name = "timelapse.mp4";
  if (app.live && app.live->path && app.live->path->has_parent_path() && app.live->path->parent_path() != *app.live->path)
    request.folder = app.live->path->parent_path();
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  show_file_panel(app, PendingFileDialog::Purpose::ExportTimelapse, current_tab_id(app), request);
}

void tl_start_export(AnimationPart& app, fs::path destination) {
  TimelapseHostState& h = tl_host(app);
  if (h.exporting) {
    show_notice(app, std::string(tr("notice.timelapse.exporting.title")),
                std::string(tr("notice.timelapse.exporting.another")));
    return;
  }
  TimelapseRecorder* r = live_timelapse(app);
  if (!r) return;
  if (r->segments.empty()) {
    // Picking a file and then seeing nothing happen would look like a silent failure.
    show_notice(app, std::string(tr("notice.timelapse.nothing.title")), std::string(tr("timelapse.record_first")));
    return;
  }
  r->settings = h.settings;
  std::optional<WatermarkSettings> watermark;
  if (app.settings.watermark_enabled) watermark = app.settings.watermark.value_or(WatermarkSettings{});
  h.exporting = std::make_unique<TimelapseExportHandle>(
      build_timelapse_export_job(*r, std::move(destination), std::move(watermark)));
  show_status(app, std::string(tr("status.timelapse.exporting")), {}, false);
  request_app_redraw(app);
}

void tl_start_recording(AnimationPart& app) {
  TimelapseRecorder* r = live_timelapse(app);
  if (!r || !app.live) {
    show_notice(app, std::string(tr("notice.timelapse.no_start.title")),
                std::string(tr("notice.timelapse.no_start.no_document")));
    return;
  }
  r->settings = tl_host(app).settings;
  if (auto started =
          start_timelapse_segment(*r, app.live->content.width, app.live->content.height, timelapse_segment_folder());
      !started)
    show_notice(app, std::string(tr("notice.timelapse.no_start.title")), tr_error_text(started.error()));
  request_app_redraw(app);
}

// Closes the open segment with the notice for stop and save copy; true when it closed well.
void tl_close_segment_reporting(DocumentsPart& app, TimelapseRecorder& r) {
  const std::uint32_t frames = r.active ? r.active->frames : 0;
  if (auto closed = finish_timelapse_segment(r); !closed)
    show_notice(app, std::string(tr("notice.timelapse.failed.title")),
                tr_args("notice.timelapse.failed.text", {{"error", tr_error_text(closed.error())}}));
  else if (frames > 0)
    tl_mark_changed(app);
}

// Stop and Save copy: unpaused, the last edit captured, the segment closed; then Save copy
// records on in a new segment. Both end in the export dialog.
void tl_end_segment(AnimationPart& app, bool record_on) {
  TimelapseRecorder* r = live_timelapse(app);
  if (!r || (record_on && !r->active)) return;
  if (r->active) {
    if (r->paused()) resume_timelapse_segment(*r, SteadyClock::now());
    tl_capture_pending(app, *r);
    tl_drain(app, *r);
    tl_close_segment_reporting(app, *r);
  }
  if (!record_on) release_timelapse_buffers(tl_host(app).readbacks);
  if (record_on) tl_start_recording(app);
  request_app_redraw(app);
  tl_open_export_dialog(app);
}

// A running export reads the segment files by name as it goes: they stay until it ends.
bool refuse_while_timelapse_exports(AnimationPart& app) {
  if (!app.timelapse || !app.timelapse->exporting) return false;
  show_notice(app, std::string(tr("notice.timelapse.exporting.title")), std::string(tr("notice.timelapse.exporting.hold")));
  return true;
}

void tl_discard_recording(AnimationPart& app) {
  TimelapseRecorder* r = live_timelapse(app);
  if (!r || (!r->active && r->segments.empty())) return;
  if (refuse_while_timelapse_exports(app)) return;
  if (r->active) {
    if (!r->paused()) pause_timelapse_segment(*r, SteadyClock::now());
    tl_drain(app, *r);
  }
  discard_timelapse_segment(*r);
  release_timelapse_buffers(tl_host(app).readbacks);
  r->edit_pending = r->canvas_changed = false;
  r->last_capture.reset();
  if (app.live) app.live->content.timelapse_segments.clear();
  tl_mark_changed(app);
  request_app_redraw(app);
}

}  // namespace

TimelapseRecorder* live_timelapse(AnimationPart& app) {
  if (!app.live) return nullptr;
  return &tl_host(app).recorders[tl_key(app)];
}

bool timelapse_reads_full_size(AnimationPart& app) {
  TimelapseRecorder* r = live_timelapse(app);
  Compositor* c = tl_compositor(app);
  return r && r->active && c && tl_capture_level(*c, *r) == 0;
}

bool timelapse_recording(const AnimationPart& app) {
  if (!app.timelapse || !app.live) return false;
  const auto it = app.timelapse->recorders.find(tl_key(app));
  return it != app.timelapse->recorders.end() && it->second.recording();
}

void timelapse_frame_upkeep(AnimationPart& app) {
  TimelapseRecorder* r = live_timelapse(app);
  if (!r) return;
  // The start prompt shows the settings as they are now (its choices are actions too).
  if (auto& prompt = app_timelapse_start_prompt(app)) {
    // Another document came forward (restored copies open one after another): the question
    // was about the one behind it, whose recording waits in its panel.
    if (tl_host(app).prompt_owner && *tl_host(app).prompt_owner != tl_key(app)) {
      prompt.reset();
      tl_host(app).prompt_owner.reset();
      request_app_redraw(app);
    } else {
      TimelapsePanelView view = timelapse_panel_view(app);
      prompt->recording = std::move(view.options);
      prompt->watermark = std::move(view.watermark);
    }
  }
  TimelapseHostState& h = tl_host(app);
  // An edit landed when the history moved; the canvas changed when its tiles were marked.
  if (const auto* history = app.live->content.undo_history.get()) {
    const std::tuple seen{history->change_counter, std::uint64_t{history->undo.size()},
                          std::uint64_t{history->redo.size()}};
    if (seen != h.history_seen) r->edit_pending = true;
    h.history_seen = seen;
  }
  const std::uint64_t generation = app.gpu && app.gpu->compositor ? app.gpu->compositor->canvas_generation : 0;
  if (generation != h.generation_seen) r->canvas_changed = true;
  h.generation_seen = generation;

  const TimelapseCaptureMode mode = h.settings.capture_mode;
  bool captured = false, waits = false;
  if (r->active && !r->paused() && mode != TimelapseCaptureMode::Timed && r->edit_pending) {
    captured = tl_capture(app, *r);
    waits = !captured;
  }
  r->edit_pending = waits;
  tl_collect(app, *r, false);
  if (!r->active || captured || r->paused() || mode == TimelapseCaptureMode::EveryEdit || !r->canvas_changed) return;
  const float elapsed = r->last_capture ? std::chrono::duration<float>(SteadyClock::now() - *r->last_capture).count()
                                        : INFINITY;
  if (elapsed >= h.settings.capture_interval_s) tl_capture(app, *r);
}

bool poll_timelapse_export(AnimationPart& app) {
  if (!app.timelapse || !app.timelapse->exporting) return false;
  TimelapseHostState& h = *app.timelapse;
  auto outcome = h.exporting->poll();
  if (!outcome) return true;
  h.exporting.reset();
  if (app.status && app.status->title == tr("status.timelapse.exporting")) app.status.reset();
  if (outcome->crashed) {
    show_notice(app, std::string(tr("notice.timelapse.export_failed.title")),
                std::string(tr("notice.timelapse.export_failed.crashed")));
  } else if (!outcome->result) {
    show_notice(app, std::string(tr("notice.timelapse.export_failed.title")),
                tr_args("notice.timelapse.export_failed.text", {{"error", tr_error_text(outcome->result.error())}}));
  }
  if (!outcome->result || outcome->crashed) cancel_quit(app);
  request_app_redraw(app);
  return true;
}

bool timelapse_export_settling_for_quit(AnimationPart& app) {
  poll_timelapse_export(app);
  return app.timelapse && app.timelapse->exporting;
}

bool seal_timelapse_segment(AnimationPart& app) {
  TimelapseRecorder* r = live_timelapse(app);
  if (!r || !app.live || !r->active) return true;
  const bool was_paused = r->paused();
  tl_drain(app, *r);
  const std::uint32_t frames = r->active->frames;
  if (auto closed = finish_timelapse_segment(*r); !closed) {
    show_notice(app, std::string(tr("notice.timelapse.not_saved.title")),
                tr_args("notice.timelapse.not_saved.text", {{"error", tr_error_text(closed.error())}}));
    return false;
  }
  if (frames > 0) tl_mark_changed(app);
  r->settings = tl_host(app).settings;
  if (start_timelapse_segment(*r, app.live->content.width, app.live->content.height, timelapse_segment_folder()) &&
      was_paused)
    pause_timelapse_segment(*r, SteadyClock::now());
  return true;
}

bool prepare_timelapse_for_save(AnimationPart& app, std::uint64_t& left_out) {
  left_out = 0;
  if (!seal_timelapse_segment(app)) return false;
  TimelapseRecorder* r = live_timelapse(app);
  if (!r || !app.live) return true;
  // A document whose timelapse was never restored to files (or has none) keeps what it holds.
  if (r->segments.empty()) return true;
  TimelapseReadResult read = read_timelapse_segment(r->segments);
  left_out = read.left_out.size();
  if (left_out > 0)
    show_status(app, std::string(tr("status.timelapse.partial_save.title")),
                tr_args("status.timelapse.partial_save.text", {{"count", std::to_string(left_out)}}), true);
  app.live->content.timelapse_segments = std::move(read.segments);
  return true;
}

void show_timelapse_not_restored(AppCore& app, const std::string& error) {
  show_notice(app, std::string(tr("notice.timelapse.not_restored.title")),
              tr_args("notice.timelapse.not_restored.text", {{"error", tr_error_text(error)}}));
}

TimelapseRecorder* book_page_timelapse(AnimationPart& app, std::uint64_t page_id) {
  if (!app.timelapse) return nullptr;
  const auto it = app.timelapse->recorders.find(kBookPageRecorder | page_id);
  return it == app.timelapse->recorders.end() ? nullptr : &it->second;
}

std::optional<std::string> adopt_book_page_timelapse(AnimationPart& app) {
  if (!app.live || !app.book_open || app.live->content.timelapse_segments.empty()) return std::nullopt;
  TimelapseRecorder& r = *live_timelapse(app);
  // A page that was live before still has its files, newer than what the page stored.
  if (r.active || !r.segments.empty()) return std::nullopt;
  if (auto restored = restore_timelapse_segments(r, app.live->content.timelapse_segments, timelapse_segment_folder());
      !restored)
    return restored.error();
  return std::nullopt;
}

void forget_book_timelapse(AnimationPart& app) {
  if (!app.timelapse) return;
  auto& recorders = app.timelapse->recorders;
  for (auto it = recorders.begin(); it != recorders.end();) {
    if ((it->first & kBookPageRecorder) == 0) {
      ++it;
      continue;
    }
    discard_timelapse_segment(it->second);
    it = recorders.erase(it);
  }
}

std::optional<std::string> adopt_document_timelapse(AnimationPart& app) {
  if (!app.live || app.live->content.timelapse_segments.empty()) return std::nullopt;
  TimelapseRecorder& r = *live_timelapse(app);
  discard_timelapse_segment(r);
  // The document keeps its stored copy too: recovery copies and Book snapshots carry it.
  if (auto restored = restore_timelapse_segments(r, app.live->content.timelapse_segments, timelapse_segment_folder());
      !restored)
    return restored.error();
  // The document has a timelapse: offer to pick the recording up where it was left.
  TimelapseStartPrompt prompt;
  prompt.existing_frames = r.total_frames();
  app_timelapse_start_prompt(app) = std::move(prompt);
  tl_host(app).prompt_owner = tl_key(app);
  request_app_redraw(app);
  return std::nullopt;
}

void offer_timelapse_for_new_document(AnimationPart& app) {
  if (!app.live || app.book_open) return;
  // The fields are filled from the settings every frame (timelapse_frame_upkeep).
  app_timelapse_start_prompt(app) = TimelapseStartPrompt{};
  tl_host(app).prompt_owner = tl_key(app);
  request_app_redraw(app);
}

std::optional<std::vector<SavedTlSegment>> recovery_timelapse_segments(AnimationPart& app, const OpenDocument& doc) {
  if (!app.timelapse) return std::nullopt;
  std::optional<std::uint64_t> tab;
  if (&doc == app.live.get()) tab = tl_key(app);
  for (const DocumentTab& t : app.tabs)
    if (t.suspended.get() == &doc) tab = t.id;
  if (!tab) return std::nullopt;
  const auto it = app.timelapse->recorders.find(*tab);
  if (it == app.timelapse->recorders.end() || it->second.segments.empty()) return std::nullopt;
  return read_timelapse_segments(it->second.segments).segments;
}

void forget_tab_timelapse(AnimationPart& app, std::uint64_t tab_id) {
  if (!app.timelapse) return;
  const auto it = app.timelapse->recorders.find(tab_id);
  if (it == app.timelapse->recorders.end()) return;
  discard_timelapse_segment(it->second);
  app.timelapse->recorders.erase(it);
}

bool refuse_while_timelapse_records(AnimationPart& app) {
  if (refuse_while_timelapse_exports(app)) return true;
  if (!timelapse_recording(app)) return false;
  show_notice(app, std::string(tr("notice.timelapse.recording.title")),
              std::string(tr("notice.timelapse.recording.text")));
  return true;
}

TimelapsePanelView timelapse_panel_view(AnimationPart& app) {
  TimelapsePanelView v;
  TimelapseHostState& h = tl_host(app);
  const TimelapseSettings& s = h.settings;
  TimelapseRecorder* r = live_timelapse(app);
  v.recording = r && r->recording();
  v.paused = r && r->paused();
  v.frames = r ? r->total_frames() : 0;
  if (r && r->active) v.active_seconds = std::chrono::duration<double>(timelapse_active_time(*r->active, SteadyClock::now())).count();
  v.options.resolution = static_cast<TimelapseResolution>(std::min<std::uint8_t>(s.video_size_choice, 2));
  v.options.quality = static_cast<std::uint8_t>(std::clamp(s.quality, 12, 32));
  v.options.capture = static_cast<std::uint8_t>(s.capture_mode);
  v.options.interval_s = s.capture_interval_s;
  v.options.recorded_bytes = r ? r->recorded_bytes : 0;
  if (app.live) {
    v.options.canvas_width = app.live->content.width;
    v.options.canvas_height = app.live->content.height;
  }
  if (r && !r->segments.empty()) v.options.continuing = std::pair{r->segments.front().width, r->segments.front().height};
  v.watermark.settings = app.settings.watermark.value_or(WatermarkSettings{});
  v.watermark.enabled = app.settings.watermark_enabled;
  v.watermark.canvas_width = v.options.canvas_width;
  v.watermark.canvas_height = v.options.canvas_height;
  v.timing = static_cast<std::uint8_t>(s.timing);
  v.speed = s.speed;
  v.target_length_s = s.target_length_s;
  v.end_card_s = s.end_card_s;
  v.aspect = static_cast<std::uint8_t>(s.aspect);
  return v;
}

void timelapse_panel_body(AnimationPart& app, std::vector<AppAction>& actions) {
  if (UiContext* context = ui_host_context(app)) timelapse_panel(*context, timelapse_panel_view(app), actions);
}

std::optional<std::chrono::nanoseconds> timelapse_repaint_delay(AnimationPart& app) {
  if (app.timelapse && app.timelapse->exporting) return std::chrono::milliseconds(100);
  if (timelapse_recording(app) && !live_timelapse(app)->paused()) return std::chrono::milliseconds(350);
  return std::nullopt;
}

void export_timelapse_to(AnimationPart& app, fs::path chosen) {
  fs::path destination = chosen;
  std::string ext = destination.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext != ".mp4") {
    destination += ".mp4";
    // The panel asked before replacing the name it showed, not the one with the suffix.
    std::error_code ec;
    if (fs::exists(destination, ec)) {
      show_notice(app, std::string(tr("notice.timelapse.not_exported.title")),
                  tr_args("notice.timelapse.not_exported.exists", {{"name", destination.filename().string()}}));
      return;
    }
  }
  tl_start_export(app, std::move(destination));
}

void register_timelapse_routes(AnimationPart& app, ActionRoutes& routes) {
  AnimationPart* a = &app;
  using T = ActionTag;
  constexpr ActionOwner kJob = ActionOwner::Job;
  routes.add(kJob, T::StartTimelapse, [a](AppAction&&) { tl_start_recording(*a); });
  routes.add(kJob, T::StopTimelapse, [a](AppAction&&) { tl_end_segment(*a, false); });
  routes.add(kJob, T::SaveTimelapseCopy, [a](AppAction&&) { tl_end_segment(*a, true); });
  routes.add(kJob, T::ExportTimelapse, [a](AppAction&&) { tl_open_export_dialog(*a); });
  // The byte says which way: 1 resumes, 0 pauses.
  routes.add(kJob, T::PauseTimelapse, [a](AppAction&& action) {
    const auto* resume = action.get<std::uint8_t>();
    TimelapseRecorder* r = live_timelapse(*a);
    if (!resume || !r) return;
    if (*resume == 0) {
      tl_capture_pending(*a, *r);
      pause_timelapse_segment(*r, SteadyClock::now());
    } else {
      resume_timelapse_segment(*r, SteadyClock::now());
    }
    request_app_redraw(*a);
  });
  routes.add(kJob, T::AskDeleteTimelapse, [a](AppAction&&) {
    TimelapseRecorder* r = live_timelapse(*a);
    if (r && (r->active || !r->segments.empty())) open_discard_timelapse_prompt(*a, r->recording());
  });
  routes.add(kJob, T::DeleteTimelapse, [a](AppAction&&) { tl_discard_recording(*a); });
  auto setting = [a](auto change) {
    return [a, change](AppAction&& action) {
      change(tl_host(*a).settings, action);
      request_app_redraw(*a);
    };
  };
  routes.add(kJob, T::SetTimelapseResolution, setting([](TimelapseSettings& s, AppAction& x) {
               if (const auto* v = x.get<std::uint8_t>(); v && *v <= 2) s.video_size_choice = *v;
             }));
  routes.add(kJob, T::SetTimelapseQuality, setting([](TimelapseSettings& s, AppAction& x) {
               if (const auto* v = x.get<std::int32_t>()) s.quality = std::clamp(*v, 12, 32);
             }));
  routes.add(kJob, T::SetTimelapseCaptureMode, setting([](TimelapseSettings& s, AppAction& x) {
               if (const auto* v = x.get<std::uint8_t>(); v && *v <= 2) s.capture_mode = static_cast<TimelapseCaptureMode>(*v);
             }));
  routes.add(kJob, T::SetTimelapseInterval, setting([](TimelapseSettings& s, AppAction& x) {
               if (const auto* v = x.get<float>())
                 s.capture_interval_s = timelapse_speed_from(timelapse_interval_from(*v, s.capture_interval_s), s.capture_interval_s);
             }));
  // The capture interval under its other name: held within 0.2 .. 10 seconds.
  routes.add(kJob, T::SetTimelapseSpeed, setting([](TimelapseSettings& s, AppAction& x) {
               if (const auto* v = x.get<float>()) s.capture_interval_s = timelapse_speed_from(*v, s.capture_interval_s);
             }));
  routes.add(kJob, T::SetTimelapseExportOption, setting([](TimelapseSettings& s, AppAction& x) {
               if (const auto* v = x.get<std::uint8_t>(); v && *v <= 2) s.timing = static_cast<TimelapseTiming>(*v);
             }));
  routes.add(kJob, T::SetTimelapseExportRate, setting([](TimelapseSettings& s, AppAction& x) {
               if (const auto* v = x.get<float>()) s.speed = timelapse_export_rate_from(*v, s.speed);
             }));
  routes.add(kJob, T::SetTimelapseTargetLength, setting([](TimelapseSettings& s, AppAction& x) {
               if (const auto* v = x.get<float>()) s.target_length_s = timelapse_target_length_from(*v, s.target_length_s);
             }));
  routes.add(kJob, T::SetTimelapseCaptureOption, setting([](TimelapseSettings& s, AppAction& x) {
               if (const auto* v = x.get<std::uint8_t>(); v && *v <= 3) s.aspect = static_cast<TimelapseAspect>(*v);
             }));
  routes.add(kJob, T::SetTimelapseEndCard, setting([](TimelapseSettings& s, AppAction& x) {
               if (const auto* v = x.get<float>()) s.end_card_s = timelapse_end_card_from(*v, s.end_card_s);
             }));
}

}  // namespace quoril
