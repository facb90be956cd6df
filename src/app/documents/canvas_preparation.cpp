#include "app/documents/canvas_preparation.h"
#include "app/documents/picture_opening.h"


#include <algorithm>
#include <cmath>
#include <utility>

#include "app/app.h"
#include "app/documents/document_open.h"
#include "app/documents/document_tabs.h"
#include "app/app_gpu.h"
#include "canvas/cpu/render_list.h"
#include "platform/gpu/gpu.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {
namespace {

// The frame time the budget aims at, and the least time a frame gives to compositing. The
// cost of a tile is the composite's own time: the rest of the frame (the interface, the canvas
// view, the present) is paid whatever the budget, and on a software renderer it alone can pass
// the aim, which counted against the tiles would hold the budget at one tile a frame and make a
// large canvas take one full frame per tile. The budget at most doubles a frame, so a quick one
// that happened to do little work does not overshoot.
constexpr double kTargetFrameMs = 40.0;
constexpr double kLeastCompositeMs = 30.0;
constexpr std::uint64_t kMaxBudget = 4096;
// The first frame of a new or opened document: on a software renderer a tile of a few layers
// costs 10 to 40 ms, so the learned budget's 64 tiles held that frame for one to three seconds.
constexpr std::uint64_t kFirstFrameTiles = 4;

std::uint64_t next_tile_budget(std::uint64_t budget, std::uint64_t tiles_done, double composite_ms,
                               double frame_ms) {
  if (tiles_done == 0 || !(composite_ms > 0.0)) return budget;
  const double per_tile = composite_ms / double(tiles_done);
  const double rest = frame_ms > composite_ms ? frame_ms - composite_ms : 0.0;
  const double slice = std::max(kTargetFrameMs - rest, kLeastCompositeMs);
  const double wanted = std::floor(slice / per_tile);
  const double most = double(std::min(kMaxBudget, budget * 2));
  return std::uint64_t(std::clamp(wanted, 1.0, most));
}

// The tab Cancel would close: still live and unchanged. A stroke begun while the canvas
// prepares is a change from its press until its pixels land (the stamp worker finishes it
// after the release, then another worker merges it into its layer, and only the landing makes
// its undo step), and so is a shape it snapped to that waits to be placed: Cancel would throw
// them away.
std::optional<std::size_t> cancellable_tab(const App& app) {
  const auto& p = app.canvas_preparation;
  if (!p.cancel_tab || !app.live) return std::nullopt;
  if (app.drawing_since || app.documents_asks.brush_stroke_unlanded(app) || app.documents_asks.smart_shape_pending(app)) return std::nullopt;
  const auto index = tab_index_of(app, *p.cancel_tab);
  if (!index || *index != app.active_tab || document_tab_unsaved(app, *index)) return std::nullopt;
  return index;
}

// The sweep of a line whose work tells no fraction: once a second, to show it is alive.
float sweep_since(std::chrono::steady_clock::time_point since) {
  return float(std::fmod(std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count(), 1.0));
}

// A whole canvas to composite: one the learned budget composites in one frame is drawn whole as
// before (cut into frames, it would start a run whose slow first tiles teach a small budget,
// and "Every frame" playback would then put its pictures back in parts); a larger one starts
// with a few tiles, so a budget learned on a smaller canvas does not hold its first frame.
void begin_whole_canvas_run(DocumentsPart& app) {
  auto& p = app.canvas_preparation;
  if (!app.live) return;
  const std::uint64_t tiles = canvas_tile_total(app.live->content.width, app.live->content.height);
  if (tiles <= p.tile_budget) return;
  p.first_frame_tiles = kFirstFrameTiles;
  // The first frame draws the status bar before it composites: with nothing counted yet, the
  // painting's first tiles came without their progress line.
  p.total = p.left = tiles;
}

}  // namespace

bool composite_pauses_to_allocate(std::uint32_t width, std::uint32_t height) {
  return std::uint64_t{width} * height >= std::uint64_t{4096} * 4096;
}

bool canvas_awaits_texture(const AppCore& app) {
  return app.gpu && app.gpu->compositor && app.gpu->compositor->awaited_composite != nullptr;
}

bool step_awaited_canvas(DocumentsPart& app) {
  if (!app.gpu || !app.gpu->compositor) return true;
  Compositor& c = *app.gpu->compositor;
  if (c.awaited_composite && !app.live) {
    // Its document closed: nothing waits for the texture (the worker frees it once made).
    reset_canvas(c, 1, 1);
    if (app.gpu->view) drop_canvas_view_groups(*app.gpu->view);
  }
  const bool awaited = c.awaited_composite != nullptr;
  if (!land_awaited_composite(c, false)) {
    request_app_redraw(app);  // frames go on, each with the line's sweep, until it is ready
    return false;
  }
  // The budget may have been learned on a small canvas: 64 of these tiles held a frame ~0.8 s.
  if (awaited) begin_whole_canvas_run(app);
  if (auto failed = bind_canvas_view(app); !failed)
    show_notice(app, std::string(tr("notice.canvas_not_prepared.title")), tr_error_text(failed.error()));
  return true;
}

void step_canvas_preparation(DocumentsPart& app, std::uint64_t before, std::uint64_t left, double composite_ms,
                             std::chrono::steady_clock::time_point now,
                             std::optional<std::chrono::steady_clock::time_point> stood_aside_until) {
  auto& p = app.canvas_preparation;
  p.work_before_composite_ms = 0;  // counted for this frame's composite only
  p.stood_aside_until = left > 0 ? stood_aside_until : std::nullopt;
  if (before > left && (left > 0 || p.left > 0)) {
    // The first frame of a run has no frame before it: its composite is all it tells.
    const double frame_ms = p.left > 0 && p.last_step
                                ? std::chrono::duration<double, std::milli>(now - *p.last_step).count()
                                : composite_ms;
    p.tile_budget = next_tile_budget(p.tile_budget, before - left, composite_ms, frame_ms);
  }
  p.first_frame_tiles = 0;
  if (left == 0) {
    // The frame that composited the last tiles drew its progress line before them: one more
    // frame takes the line away, else it stays at 99% until the next input.
    if (p.left > 0) request_app_redraw(app);
    p.total = p.left = 0;
    p.last_step.reset();
    p.cancel_tab.reset();
    return;
  }
  if (p.left == 0 || before > p.total) p.total = before;
  p.left = left;
  if (p.stood_aside_until) {
    // The wait is no frame time: the next frame's composite alone tells the budget.
    p.last_step.reset();
    return;
  }
  p.last_step = now;
  request_app_redraw(app);
}

void begin_canvas_preparation(DocumentsPart& app) {
  if (DocumentTab* tab = live_tab(app)) app.canvas_preparation.cancel_tab = tab->id;
  begin_whole_canvas_run(app);
}

std::uint64_t live_stroke_tile_budget(const DocumentsPart& app) {
  const auto& p = app.canvas_preparation;
  if (p.first_frame_tiles > 0) return std::min(p.tile_budget, p.first_frame_tiles);
  // A run about to start (more tiles to composite than the budget, none counted yet) may cost
  // far more a tile than those the budget was learned on: a painting of many layers opened, a
  // tab switched to, a layer change over a whole large canvas. Its first frame draws a few
  // tiles, from which the budget is learned; 64 tiles of nine layers held a frame 0.4 s.
  if (p.left == 0 && app.gpu && app.gpu->compositor && tiles_awaiting_composite(*app.gpu->compositor) > p.tile_budget)
    return std::min(p.tile_budget, kFirstFrameTiles);
  return p.tile_budget;
}

std::uint64_t frame_tile_budget(const App& app) {
  std::uint64_t budget = live_stroke_tile_budget(app);
  if (app.documents_asks.brush_stroke_in_progress(app)) budget = std::max<std::uint64_t>(budget / 2, 1);
  // The release of a stroke across the largest canvas took 25 ms of patches and its finish
  // before a full slice of tiles: the frame passed 100 ms.
  const double work = app.canvas_preparation.work_before_composite_ms;
  if (work > kTargetFrameMs / 8) {
    const double left = std::max(kTargetFrameMs - work, kTargetFrameMs / 4) / kTargetFrameMs;
    budget = std::max<std::uint64_t>(std::uint64_t(std::floor(double(budget) * left)), 1);
  }
  return budget;
}

std::optional<std::uint64_t> idle_frame_tile_budget(const App& app, std::uint64_t budget, double slice_ms, double idle_ms) {
  const auto& p = app.canvas_preparation;
  if (!app.input_waiting || !app.live || !(slice_ms > 0.0) || !(idle_ms > slice_ms)) return std::nullopt;
  if (p.left == 0 || p.first_frame_tiles > 0 || p.work_before_composite_ms > kTargetFrameMs / 8) return std::nullopt;
  if (app.live->content.timeline.playing || app.documents_asks.brush_stroke_in_progress(app)) return std::nullopt;
  // The budget fills a slice of at least kLeastCompositeMs; the time bounds the frame anyway.
  const double scale = idle_ms / std::min(slice_ms, kLeastCompositeMs);
  return std::max(budget, std::uint64_t(std::min(std::ceil(double(budget) * scale), double(kMaxBudget))));
}

void note_work_before_composite(DocumentsPart& app, double ms) { app.canvas_preparation.work_before_composite_ms = ms; }

void create_after_progress_frame(DocumentsPart& app, std::uint32_t width, std::uint32_t height, std::function<void()> create) {
  auto& p = app.canvas_preparation;
  p.create_after_frame = std::move(create);
  p.create_armed = false;
  p.create_asked = std::chrono::steady_clock::now();
  p.composite_allocation = allocate_composite_off_thread(app, width, height);
  leave_home_for_progress(app);
  request_app_redraw(app);
}

void step_deferred_canvas_creation(DocumentsPart& app, bool frame_shown) {
  step_awaited_canvas(app);  // also when no composite runs: a closed document drops its wait
  auto& p = app.canvas_preparation;
  if (!p.create_after_frame) return;
  if (p.composite_allocation) {
    const auto state = p.composite_allocation->poll();
    // Frames go on, each with the line's sweep, until the worker is done.
    if (state == gpu::TextureAllocation::State::Allocating) return request_app_redraw(app);
    if (state == gpu::TextureAllocation::State::Ready && app.gpu) {
      app.gpu->made_composite = p.composite_allocation->texture();
      p.create_armed = true;  // the line has shown while it was made
    }
    p.composite_allocation.reset();  // failed: made on this thread, after the line has shown
  }
  // The frame that ran the command drew the interface before it: the next one shows the line.
  if (frame_shown && !p.create_armed) {
    p.create_armed = true;
    request_app_redraw(app);
    return;
  }
  const auto create = std::exchange(p.create_after_frame, nullptr);
  p.create_armed = false;
  create();
  // A creation that came to nothing leaves no 1.4 GB texture waiting for a canvas.
  if (app.gpu) app.gpu->made_composite.reset();
  return_home_unless_opened(app);
}

void leave_home_for_progress(DocumentsPart& app) {
  auto& p = app.canvas_preparation;
  if (!app.home_visible) return;
  if (!p.left_home) p.live_when_home_left = app.live.get();
  p.left_home = true;
  app.home_visible = false;
  request_app_redraw(app);
}

void return_home_unless_opened(DocumentsPart& app) {
  auto& p = app.canvas_preparation;
  if (!p.left_home || !p.openings.empty() || p.create_after_frame) return;
  p.left_home = false;
  if (app.live.get() == std::exchange(p.live_when_home_left, nullptr) && !app.home_visible) app.documents_asks.show_home_screen(app);
}

std::optional<CanvasPreparationLine> canvas_preparation_line(const App& app) {
  if (app.canvas_preparation.create_after_frame) {
    // How far the allocation got is not known: the bar sweeps once a second to show it is alive.
    CanvasPreparationLine line;
    line.text = std::string(tr("canvas.creating"));
    line.done = sweep_since(app.canvas_preparation.create_asked);
    line.cancel = true;
    return line;
  }
  if (auto page = app.documents_asks.book_page_switch_line(app)) return page;
  if (const auto opening = document_opening_progress(app)) {
    // How far the reading got is not known (but for a picture decoded a strip at a time, which
    // tells): the bar sweeps once a second to show it is alive.
    CanvasPreparationLine line;
    line.text = tr_args("open.progress", {{"name", opening->name}});
    line.done = opening_picture_progress(app).value_or(float(std::fmod(opening->seconds, 1.0)));
    line.cancel = true;
    return line;
  }
  if (const auto resize = canvas_resize_run_progress(app)) {
    CanvasPreparationLine line;
    line.done = resize->done;
    line.text = tr_args(resize->resamples ? "resize.image.progress" : "resize.canvas.progress",
                        {{"percent", std::to_string(int(std::floor(line.done * 100.0f)))}});
    line.cancel = true;
    return line;
  }
  if (const auto seconds = app.documents_asks.layer_effects_preview_seconds(app)) {
    CanvasPreparationLine line;
    line.text = std::string(tr("effects.preview.progress"));
    line.done = float(std::fmod(*seconds, 1.0));
    line.cancel = true;
    return line;
  }
  const auto& p = app.canvas_preparation;
  if (canvas_awaits_texture(app) && app.live) {
    CanvasPreparationLine line;
    line.text = std::string(tr("canvas.preparing_texture"));
    line.done = sweep_since(p.texture_asked);
    line.cancel = cancellable_tab(app).has_value();
    return line;
  }
  if (p.left == 0 || p.total == 0 || !app.live) return std::nullopt;
  CanvasPreparationLine line;
  line.done = float(p.total - std::min(p.left, p.total)) / float(p.total);
  line.text = tr_args("canvas.preparing", {{"percent", std::to_string(int(std::floor(line.done * 100.0f)))}});
  line.cancel = cancellable_tab(app).has_value();
  return line;
}

void cancel_canvas_preparation(App& app) {
  if (app.canvas_preparation.create_after_frame) {
    app.canvas_preparation.create_after_frame = nullptr;
    app.canvas_preparation.create_armed = false;
    app.canvas_preparation.composite_allocation.reset();  // the worker frees it once made
    return_home_unless_opened(app);
    request_app_redraw(app);
    return;
  }
  if (!app.canvas_preparation.openings.empty()) return cancel_document_openings(app);
  if (canvas_resize_running(app)) return cancel_canvas_resize_run(app);
  if (app.documents_asks.layer_effects_preview_seconds(app)) return app.documents_asks.cancel_any_layer_effects_edit(app);
  const auto index = cancellable_tab(app);
  if (!index) return;
  const std::uint64_t id = app.tabs[*index].id;
  const std::uint64_t budget = app.canvas_preparation.tile_budget;
  app.canvas_preparation = {};
  app.canvas_preparation.tile_budget = budget;
  discard_document_tab(app, id);
}

bool canvas_resize_running(const DocumentsPart& app) { return app.canvas_preparation.resize != nullptr; }

void cancel_canvas_resize_run(DocumentsPart& app) {
  auto& p = app.canvas_preparation;
  if (!p.resize) return;
  // The worker stops at its next step; it is joined once it has, so Cancel never waits.
  cancel_canvas_resize(*p.resize->job);
  p.dropped_resizes.push_back(std::move(p.resize));
  request_app_redraw(app);
}

std::optional<CanvasResizeProgress> canvas_resize_run_progress(const DocumentsPart& app) {
  const auto& resize = app.canvas_preparation.resize;
  if (!resize) return std::nullopt;
  return CanvasResizeProgress{canvas_resize_progress(*resize->job), canvas_resize_resamples(*resize->job)};
}

}  // namespace quoril
