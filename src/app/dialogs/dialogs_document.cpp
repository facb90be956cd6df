// The document side of the dialogs: the live document's canvas for the Image menu's
// dialogs, the two resizes as undo steps, and the Home thumbnail of the live document.
#include "app/dialogs/dialogs_host.h"
#include "app/documents/canvas_preparation.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <thread>

#include "app/app.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "app/documents/view_aids_state.h"
#include "document_commands/canvas_resize.h"
#include "document_commands/layer_commands.h"
#include "document_commands/resize_dialogs.h"
#include "document/view_aids.h"
#include "brush/preset_record.h"
#include "brush/recorded_strokes.h"
#include "tools/strokes/recorded_lines.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_restore_carried.h"
#include "records/brush_records.h"
#include "files/staged_write.h"
#include "io/native/save/save_outcome.h"
#include "io/raster/document_export.h"
#include "io/raster/export_encoders.h"
#include "io/raster/export_pixels.h"
#include "settings/settings.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {


// The document's recorded brush strokes moved with the canvas; the strokes as they were, or
// none when it holds none.
std::shared_ptr<const std::vector<VStrokeSet>> move_recorded_strokes(DocumentsPart& app, const CanvasMap& map, bool content_scaled) {
  std::shared_ptr<const CarriedRecords>& carried = app.live->content.carried;
  if (!carried || carried->record.vector_strokes.empty()) return nullptr;
  const std::vector<VStrokeSet>& sets = carried->record.vector_strokes;
  const std::vector<BrushPreset> brushes = line_brush_presets(carried->record.brushes, carried->record.auto_spacing);
  auto moved = std::make_shared<CarriedRecords>(*carried);
  std::size_t next = 0;
  while (auto result = transform_recorded_strokes(sets, next, map, content_scaled, brushes))
    moved->record.vector_strokes[next - 1] = std::move(result->set);
  auto before = std::make_shared<const std::vector<VStrokeSet>>(sets);
  carried = std::move(moved);
  return before;
}

// The artboards read from the file are carried unchanged to the next save, and a document
// whose artboards leave its canvas does not open again: each artboard must fit the new
// canvas where the map puts it and also where it stays.
bool carried_artboards_fit(const DocumentsPart& app, const CanvasMap& map, std::uint32_t width, std::uint32_t height) {
  if (!app.live || !app.live->content.carried) return true;
  const auto fits = [&](float x0, float y0, float x1, float y1) {
    const float lo_x = std::min(x0, x1), hi_x = std::max(x0, x1), lo_y = std::min(y0, y1), hi_y = std::max(y0, y1);
    return std::isfinite(lo_x) && std::isfinite(hi_x) && std::isfinite(lo_y) && std::isfinite(hi_y) && lo_x >= 0 &&
           lo_y >= 0 && hi_x <= static_cast<float>(width) && hi_y <= static_cast<float>(height) && hi_x - lo_x >= 1 &&
           hi_y - lo_y >= 1;
  };
  const auto mapped = [&](float x, float y) {
    const float u = map.swap_axes ? y : x, v = map.swap_axes ? x : y;
    return std::array<float, 2>{u * map.scale_x + map.offset_x, v * map.scale_y + map.offset_y};
  };
  for (const Artboard& a : app.live->content.carried->record.advanced.deliverables.artboards) {
    const auto [x0, y0] = mapped(a.rect[0], a.rect[1]);
    const auto [x1, y1] = mapped(a.rect[2], a.rect[3]);
    if (!fits(x0, y0, x1, y1) || !fits(a.rect[0], a.rect[1], a.rect[2], a.rect[3])) return false;
  }
  return true;
}

// Runs a canvas resize on the live document as one undo step; the GPU canvas follows. With
// `deferred` set, a resize that passes its checks is handed over there unstaged instead.
template <class F>
bool canvas_command(App& app, F&& run, std::shared_ptr<CanvasResizeJob>* deferred = nullptr) {
  if (!app.live) return false;
  LoadedDocument& doc = app.live->content;
  bool changed = false;
  run_layer_command(app, [&](LayerCommandContext& cmd) {
    DocumentCanvas canvas{doc.width, doc.height, doc.dpi};
    SharedRecord<Timeline> timeline = std::make_shared<const Timeline>(doc.timeline);
    CanvasResizeHooks hooks;
    hooks.settle_pending_work = [&app] {
      app.documents_asks.commit_every_session(app);
      app.documents_asks.settle_canvas_paint(app);
    };
    hooks.book_open = [&app] { return app.book_open; };
    hooks.artboards_fit = [&app](const CanvasMap& map, std::uint32_t width, std::uint32_t height) {
      return carried_artboards_fit(app, map, width, height);
    };
    hooks.transform_canvas_aids = [&app](const CanvasMap& map) -> std::optional<AidsUndo> {
      ViewAids* aids = live_view_aids(app);
      if (!aids) return std::nullopt;
      auto record = transform_view_aids_recorded(*aids, app.live->content.layers_state, map);
      store_view_aids(app);
      return record;
    };
    hooks.transform_recorded_strokes = [&app](const CanvasMap& map, bool content_scaled) {
      return move_recorded_strokes(app, map, content_scaled);
    };
    CanvasResizeContext ctx{cmd, canvas, timeline, hooks, deferred};
    changed = run(ctx);
    if (!changed || (deferred && *deferred)) return;
    doc.width = canvas.width;
    doc.height = canvas.height;
    doc.dpi = canvas.dpi;
    if (timeline) doc.timeline = *timeline;
  });
  return changed;
}

// A canvas command whose pixel work goes to a worker when a window is there to keep drawing;
// without one (or with a resize already under way) it runs at once as before.
template <class F>
bool canvas_command_on_worker(App& app, F&& run) {
  if (canvas_resize_running(app)) return false;
  DocumentTab* tab = live_tab(app);
  if (!app.main_window || !tab) return canvas_command(app, std::forward<F>(run));
  std::shared_ptr<CanvasResizeJob> job;
  const bool started = canvas_command(app, std::forward<F>(run), &job);
  if (!job) return started;
  auto resize = std::make_shared<CanvasResizeRun>();
  resize->job = job;
  resize->tab = tab->id;
  resize->worker = std::thread([job, &staged = resize->staged] {
    stage_canvas_resize(*job);
    staged.store(true);
  });
  app.canvas_preparation.resize = std::move(resize);
  request_app_redraw(app);
  return true;
}

}  // namespace

bool finish_canvas_resize_run(App& app, bool* kept_size) {
  std::erase_if(app.canvas_preparation.dropped_resizes, [](const auto& run) { return run->staged.load(); });
  auto& resize = app.canvas_preparation.resize;
  if (!resize) return false;
  if (!resize->staged.load()) {
    request_app_redraw(app);  // the status line's progress moves on
    return false;
  }
  const std::shared_ptr<CanvasResizeRun> run = std::move(resize);
  run->worker.join();
  // The document the resize began in is still the live one: held meanwhile, it is unchanged.
  const DocumentTab* tab = live_tab(app);
  if (tab && tab->id == run->tab && app.live) {
    const std::uint32_t width = app.live->content.width, height = app.live->content.height;
    const bool finished =
        canvas_command(app, [&](CanvasResizeContext& ctx) { return finish_canvas_resize(ctx, *run->job); });
    if (kept_size)
      *kept_size = finished && app.live && app.live->content.width == width && app.live->content.height == height;
  }
  request_app_redraw(app);
  return true;
}

std::optional<DocumentCanvas> live_document_canvas(const DocumentsPart& app) {
  if (!app.live) return std::nullopt;
  const LoadedDocument& doc = app.live->content;
  return DocumentCanvas{doc.width, doc.height, doc.dpi};
}

bool live_document_holds_work(const DocumentsPart& app) {
  if (!app.live) return false;
  const OpenDocument& doc = *app.live;
  if (document_unsaved(doc) || (doc.content.undo_history && !doc.content.undo_history->undo.empty())) return true;
  const auto& layers = doc.content.layers_state.layers;
  return std::any_of(layers.begin(), layers.end(), [](const Layer& l) { return l.occupancy.present > 0; });
}

bool apply_image_size_to_live(App& app, const ApplyImageSize& apply) {
  return canvas_command_on_worker(app, [&](CanvasResizeContext& ctx) { return apply_image_size(ctx, apply); });
}

bool resize_live_canvas(App& app, const ResizeCanvasAction& resize) {
  return canvas_command_on_worker(app, [&](CanvasResizeContext& ctx) { return apply_resize_canvas(ctx, resize); });
}

bool crop_live_canvas(App& app, std::uint32_t width, std::uint32_t height, float offset_x, float offset_y) {
  return canvas_command_on_worker(app, [&](CanvasResizeContext& ctx) {
    return resize_canvas(ctx, DocumentCanvas{width, height, ctx.canvas.dpi}, CanvasMap{1, 1, offset_x, offset_y, false});
  });
}

bool reorient_live_canvas(App& app, std::uint8_t kind) {
  return canvas_command_on_worker(app, [&](CanvasResizeContext& ctx) { return reorient_canvas(ctx, kind); });
}

}  // namespace quoril
