#include "app/tools/canvas_tool_input.h"
#include "app/ui_access.h"

#include "animation/camera_framing.h"
#include "app/animation/timeline_host.h"
#include "app/app_gpu.h"
#include "app/canvas/brush_cursor_host.h"
#include "app/canvas/stroke_merge_job.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/canvas_preparation.h"
#include "app/effects/effects_host.h"
#include "app/effects/filter_host.h"
#include "app/effects/linked_layers_host.h"
#include "app/layers_panel_state.h"
#include "app/live_document.h"
#include "app/selection/selection_host.h"
#include "app/tools/aid_tools_host.h"
#include "app/tools/mask_paint.h"
#include "app/tools/panel_tool_host.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/retouch_host.h"
#include "app/tools/smart_shape_host.h"
#include "app/tools/stroke_lines_host.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/text_tool_host.h"
#include "app/tools/tool_host.h"
#include "app/tools/vector_tools_host.h"
#include "brush/brush_preset.h"
#include "canvas/canvas_view.h"
#include "canvas/compositor.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "platform/gpu/gpu.h"
#include "tiles/tile_store.h"
#include "tools/paint_engine.h"
#include "tools/stroke_commit.h"
#include "tools/tool_dispatch.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/error_text.h"
#include "vector/vector_mask.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include "app/canvas/canvas_paint.h"
#include "app/canvas/canvas_view_input.h"

namespace quoril {

namespace {

// ---------------------------------------------------------------------------------------
// The painting state of the canvas input

gpu::TextureDesc stroke_texture_desc(std::uint32_t w, std::uint32_t h) {
  return {"stroke", {w, h, 1}, 1, gpu::TextureDimension::D2, gpu::TextureFormat::Rgba8Unorm,
          gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst, {}};
}

// Zeroes a rectangle of a canvas-sized texture on the GPU (a canvas-wide stroke's rectangle
// uploaded as zeros held the frame for a quarter second at the largest size).
void clear_texture_rect(gpu::Queue& queue, const std::shared_ptr<gpu::Texture>& texture, const PixelRect& r) {
  queue.clear_texture({texture, 0, {std::uint32_t(r.x0), std::uint32_t(r.y0), 0}},
                      {std::uint32_t(r.x1 - r.x0 + 1), std::uint32_t(r.y1 - r.y0 + 1), 1});
}

// The selection's edits take a stroke in plain rows: the stroke's rectangle is laid out so
// for them on a canvas-sized zero-page copy (written only where the stroke has pixels, and let
// go at once), and with `write_back` what they changed goes back into the engine's copy.
template <typename F>
void with_stroke_in_rows(PaintEngine& e, const PixelRect& rect, bool write_back, F&& edit) {
  if (e.width == 0 || e.height == 0 || rect.x0 >= e.width || rect.y0 >= e.height) return;
  const PixelRect r{rect.x0, rect.y0, std::min<std::uint64_t>(rect.x1, e.width - 1),
                    std::min<std::uint64_t>(rect.y1, e.height - 1)};
  const PixelLayout rows = PixelLayout::rows(e.width, e.height);
  ZeroPageVector<std::uint8_t> flat;
  fresh_zero_pages(flat, rows.pixels() * 4);
  for_each_run(e.stroke_layout, r, [&](std::uint64_t x, std::uint64_t y, std::size_t at, std::size_t n) {
    const std::uint8_t* from = e.stroke_pixels.data() + at * 4;
    if (std::any_of(from, from + n * 4, [](std::uint8_t b) { return b != 0; }))
      std::copy_n(from, n * 4, flat.data() + rows.at(x, y) * 4);
  });
  edit(std::span<std::uint8_t>(flat.data(), flat.size()));
  if (!write_back) return;
  for_each_run(e.stroke_layout, r, [&](std::uint64_t x, std::uint64_t y, std::size_t at, std::size_t n) {
    std::uint8_t* to = e.stroke_pixels.data() + at * 4;
    const std::uint8_t* from = flat.data() + rows.at(x, y) * 4;
    if (!std::equal(from, from + n * 4, to)) std::copy_n(from, n * 4, to);
  });
}

// Brings a brush stroke that is open or still being finished into the document.
void settle_brush_stroke(PaintEngine& engine) {
  if (!engine.worker) return;
  if (engine.stroke_in_progress && !engine.wait.deadline) {
    end_paint_stroke(engine, engine.last_point);  // commit what was drawn, as a release would
  }
  wait_for_stamp_worker(engine);
}


class CanvasViewInput final : public CanvasPaintInput {
 public:
  explicit CanvasViewInput(App& app) : app_(app) {}

  void route_canvas_pointer_event(const CanvasPointerEvent& e) override {
    if (e.hover) {
      update_pointer_hover(e.x, e.y);
      if (paint_.tool == tool::kPanel) update_panel_hover(app_, e.x, e.y);
      vector_tool_hover(app_, paint_.tool, e.x, e.y);
      return;
    }
    // While a calibration is open the pen only feeds it samples (not from over its window or
    // a panel, nor a release); nothing paints.
    if (app_.canvas_brush.pressure_calibration_open(app_) && (e.phase == kPointerUp || pointer_blocked_from_canvas(e.x, e.y))) return;
    CanvasPointerEvent mapped = e;
    const auto pressure = app_.canvas_brush.route_pen_pressure(app_, e.pressure, static_cast<std::uint16_t>(e.device));
    if (!pressure) return;
    mapped.pressure = *pressure;
    dispatch_tool_event(mapped);
  }

  void dispatch_tool_event(const CanvasPointerEvent& e) override {
    note_canvas_pointer(app_, e.phase != kPointerUp, e.x, e.y, e.pressure);
    count_drawing_time(e);
    // The filter dialog's preview stands in for the layer's pixels until it closes; a resize
    // being staged holds the document until it lands.
    if (!app_.live || !app_.gpu || filter_dialog_open(app_) || canvas_resize_running(app_) ||
        layer_effects_applying(app_) ||
        app_.canvas_brush.pressure_calibration_open(app_))
      return;
    if (paint_.tool == tool::kZoom) return zoom_tool_event(e);
    if (smart_shape_pointer(app_, paint_.tool, e)) return;  // a pending Smart Shape takes the pointer
    if (paint_.tool == tool::kOperate && stroke_object_tool_event(app_, e)) return;  // lines of a stroke layer
    if (paint_.tool == tool::kLineEdit && stroke_line_edit_event(app_, e)) return;
    if (vector_tool_event(app_, paint_.tool, e)) return;   // the vector tools take their own, Alt included
    // The brush in use decides too: a blending preset on a painting tool smudges.
    ToolDispatchContext ctx;
    ctx.paint_transparently = paint_.tool != tool::kEraser && tool_stroke_erases(app_, paint_.tool);
    // Alt picks the colour under the pointer, Control+Alt the layer; an armed gradient stop
    // takes the colour under a press instead of the tool's gesture.
    if (pointer_pick_event(app_, paint_.tool, e)) return;
    if (refuse_paint_on_text_layer(app_, paint_.tool, e)) return;
    const ToolApplier applier = tool_applier(paint_.tool, app_.canvas_brush.current_preset(app_), ctx);
    // On a held animation frame the layer first gets a drawing of its own.
    const bool paints = applier == ToolApplier::Brush || applier == ToolApplier::Eraser ||
                        applier == ToolApplier::Smudge || applier == ToolApplier::Blur;
    if (e.phase == kPointerDown && paints && !begin_frame_drawing(app_)) return;
    if (e.phase == kPointerDown) paint_above_paper_base(app_, applier);
    switch (applier) {
      case ToolApplier::Brush:
      case ToolApplier::Eraser: brush_tool_event(e); break;
      case ToolApplier::Smudge: retouch_tool_event(app_, tool::kSmudge, e); break;
      case ToolApplier::Blur: retouch_tool_event(app_, tool::kBlur, e); break;
      case ToolApplier::CloneHeal:
      case ToolApplier::Eyedropper: retouch_tool_event(app_, paint_.tool, e); break;
      default:
        // The aid tools and the selection tools take their own; the other raster tools the rest.
        if (aid_tool_event(app_, paint_.tool, e)) break;
        if (text_tool_event(app_, paint_.tool, e)) break;
        if (type_tool_event(app_, paint_.tool, e)) break;
        if (!selection_tool_event(app_, paint_.tool, e)) raster_tool_event(app_, paint_.tool, e);
        break;
    }
  }

  // The Stats panel's drawing time: from each press on the canvas to its release, as the
  // system took them (a release read late behind a busy frame was not drawing).
  void count_drawing_time(const CanvasPointerEvent& e) {
    const auto now = pointer_sample_instant(e.time);
    if (e.phase == kPointerDown && app_.live) {
      app_.drawing_since = now;
    } else if (e.phase == kPointerUp && app_.drawing_since) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *app_.drawing_since).count();
      app_.drawing_ms += static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0));
      ++app_.strokes_drawn;
      app_.drawing_since.reset();
    }
  }

  // The vector tools follow a hovering mouse as they follow a hovering pen: the Pen's rubber
  // band, the object under the pointer and the Pen's label.
  void update_pointer_hover(double x, double y) override {
    note_canvas_pointer(app_, false, x, y, 0.0f);
    vector_tool_hover(app_, paint_.tool, x, y);
  }
  void clear_hover() override {
    leave_canvas_pointer(app_);
    vector_tool_hover(app_, paint_.tool, std::nan(""), std::nan(""));
  }
  bool pointer_blocked_from_canvas(double x, double y) override { return ui_host_takes_pointer(app_, x, y); }

  void zoom_view_about_point(double factor, double x, double y) override {
    if (!app_.live || !app_.gpu) return;
    const auto& config = app_.gpu->surface.configuration;
    const auto layout = fit_document_canvas(config.width, config.height, app_.live->content.width,
                                            app_.live->content.height, app_.canvas_area);
    const double center_x = (layout.placement[0] + 1.0) * 0.5 * config.width;
    const double center_y = (1.0 - layout.placement[1]) * 0.5 * config.height;
    app_.live->view = zoom_view_about(app_.live->view, factor, x, y, center_x, center_y);
    moved();
  }

  // The Zoom tool: a click zooms in by 1.5 about the point (out by 2/3 with Alt) and brings
  // the point to the middle of the canvas area; a drag past 6 pixels both ways zooms to its
  // box, which then fills the area with a margin.
  void zoom_tool_event(const CanvasPointerEvent& e) {
    if (e.phase == kPointerDown) {
      zoom_box_ = std::array<double, 4>{e.x, e.y, e.x, e.y};
      return;
    }
    if (!zoom_box_) return;
    (*zoom_box_)[2] = e.x;
    (*zoom_box_)[3] = e.y;
    request_app_redraw(app_);
    if (e.phase != kPointerUp || !app_.gpu) return;
    const auto [x0, y0, x1, y1] = *zoom_box_;
    zoom_box_.reset();
    const auto& config = app_.gpu->surface.configuration;
    const std::array<float, 4> area =
        app_.canvas_area.value_or(std::array<float, 4>{0, 0, float(config.width), float(config.height)});
    const double cx = area[0] + area[2] * 0.5, cy = area[1] + area[3] * 0.5;
    const double w = std::abs(x1 - x0), h = std::abs(y1 - y0);
    if (w > 6 && h > 6) {
      if (!(area[2] > 0) || !(area[3] > 0)) return;
      double f = std::min(area[2] / w, area[3] / h);
      if (std::isnan(f)) f = area[2] / w;
      const double mx = std::min(x0, x1) + w * 0.5, my = std::min(y0, y1) + h * 0.5;
      zoom_view_about_point(f * 0.92, mx, my);
      pan_view_by(cx - mx, cy - my);
    } else {
      zoom_view_about_point(app_.alt ? 2.0 / 3.0 : 1.5, x0, y0);
      pan_view_by(cx - x0, cy - y0);
    }
    app_.view_changed = true;
  }

  const std::optional<std::array<double, 4>>& zoom_box() const override { return zoom_box_; }

  void pan_view_by(double dx, double dy) override {
    if (!app_.live || !std::isfinite(dx) || !std::isfinite(dy)) return;
    app_.live->view.pan_x += static_cast<float>(dx);
    app_.live->view.pan_y += static_cast<float>(dy);
    moved();
  }

  void rotate_view_by(double radians) override {
    change_view_turn(app_, [radians](ViewRotation& v) { turn_view_by_gesture(v, static_cast<float>(radians)); });
  }

  // The turn and the mirrors stay: fitting only sizes and centres the canvas.
  void reset_view() override {
    if (!app_.live) return;
    app_.live->view.zoom = 1.0f;
    app_.live->view.pan_x = app_.live->view.pan_y = 0.0f;
    moved();
  }

  void resize_canvas_view(std::uint32_t, std::uint32_t) override {}

  PaintState& paint() override { return paint_; }
  App& app() { return app_; }

  // The engine and the stroke's tiles follow the live document's canvas size.
  bool ensure_paint_canvas() {
    if (!app_.live || !app_.gpu || !app_.device) return false;
    const std::uint32_t w = app_.live->content.width, h = app_.live->content.height;
    if (w == 0 || h == 0) return false;
    StrokeTexture& t = paint_.texture;
    if (t.tiles.width() != w || t.tiles.height() != h) t.tiles.reset(w, h);
    if (paint_.engine.worker && paint_.engine.width == w && paint_.engine.height == h) return true;
    paint_.engine.wait_limit = kStrokeWaitLimit;
    paint_.engine.hooks = hooks();
    start_paint_engine(paint_.engine, w, h);
    return true;
  }

  // A lifted vector object draws into canvas-sized textures of its own, made when first lent
  // on a canvas of this size.
  std::optional<StrokeTextures> lend_stroke_textures() override {
    if (!ensure_paint_canvas()) return std::nullopt;
    settle_brush();
    StrokeTexture& t = paint_.texture;
    const std::uint32_t w = app_.live->content.width, h = app_.live->content.height;
    if (t.width != w || t.height != h) drop_lift_textures(w, h);
    if (!t.texture) {
      t.texture = app_.device->create_texture(stroke_texture_desc(w, h));
      t.view = t.texture->create_view();
      clear_texture_rect(app_.device->queue(), t.texture, {0, 0, w - 1, h - 1});
    }
    if (!t.coverage) {
      // Read only where the lending stroke wrote it, so it needs no clearing.
      t.coverage = app_.device->create_texture({"stroke coverage", {t.width, t.height, 1}, 1, gpu::TextureDimension::D2,
                                                gpu::TextureFormat::R8Unorm,
                                                gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst, {}});
      t.coverage_view = t.coverage->create_view();
    }
    return StrokeTextures{t.texture, t.coverage, t.view, t.coverage_view};
  }

  bool prepare_mixing_stroke() override {
    if (!ensure_paint_canvas()) return false;
    settle_brush();
    return true;
  }

 private:
  // Lets go of the lift's textures (their memory goes before new ones are made) for a canvas
  // of w x h.
  void drop_lift_textures(std::uint32_t w, std::uint32_t h) {
    StrokeTexture& t = paint_.texture;
    t.texture = t.coverage = nullptr;
    t.view = t.coverage_view = nullptr;
    t.width = w;
    t.height = h;
  }

  PaintHooks hooks() {
    PaintHooks h;
    // The live stroke shows again on the tiles a patch wrote, not on every tile of its
    // bounding box.
    h.upload_patch = [this](const StrokeResult::Patch& p) {
      written_.clear();
      paint_.texture.tiles.write(*app_.device, {p.x, p.y, std::uint64_t{p.x} + p.width - 1, std::uint64_t{p.y} + p.height - 1},
                                 p.pixels, std::size_t{p.width} * 4, &written_);
      paint_.live_cells.insert(written_.begin(), written_.end());
    };
    h.clear_rect = [this](const PixelRect& r) { paint_.texture.tiles.clear(*app_.device, r); };
    // The engine words its notices in English; they are shown in the interface's language.
    h.show_notice = [this](std::string title, std::string body) {
      show_notice(app_, tr_error_text(title), tr_error_text(body));
    };
    h.finish_stroke = [this](const StrokeCommitKey& key, StrokeResult::Finished& finished) { commit(key, finished); };
    h.request_redraw = [this] { request_app_redraw(app_); };
    return h;
  }

  void commit(const StrokeCommitKey& key, StrokeResult::Finished& finished) {
    if (!app_.live || !app_.store || !app_.live->content.undo_history) return;
    // A stroke ended without its release (origin 2) reaches neither the layer nor its mask.
    if (key.origin == 2) {
      drop_recorded_line(app_);
      if (paint_.engine.stroke_rect && app_.gpu) {
        const GridSize grid = grid_size_for_canvas(app_.live->content.width, app_.live->content.height);
        const PixelRect& r = *paint_.engine.stroke_rect;
        mark_tiles_dirty(*app_.gpu->compositor, tiles_in_rect(r.x0, r.y0, r.x1, r.y1, grid.tiles_across, grid.tiles_down));
      }
      paint_.engine.redraw_region.reset();
      request_app_redraw(app_);
      return;
    }
    LoadedDocument& doc = app_.live->content;
    const StrokeCommitTarget target{doc.layers_state, *doc.undo_history, app_.store, doc.width, doc.height};
    // A Quick Mask stroke edits the selection; any other stays inside the selection.
    if (key.origin == 1 && finished.dirty)
      with_stroke_in_rows(paint_.engine, *finished.dirty, false, [&](std::span<std::uint8_t> rows) {
        quick_mask_stroke(app_, rows, *finished.dirty, key.erase != 0, key.opacity);
      });
    if (key.origin != 1 && finished.dirty && live_stroke_clip_view(app_))
      with_stroke_in_rows(paint_.engine, *finished.dirty, true, [&](std::span<std::uint8_t> rows) {
        clip_paint_to_live_selection(app_, rows, *finished.dirty);
      });
    // A painted stroke is merged into its layer by a worker, and lands in a later frame (or
    // at once where anything settles the canvas's paint).
    if (key.origin == 0 && !key.on_mask && !key.to_vector && finished.dirty &&
        paint_.engine.width == doc.width && paint_.engine.height == doc.height) {
      land_stroke_merge(true);  // a stroke merges into what the one before it left
      const std::size_t bytes = paint_.engine.stroke_pixels.size();
      auto pixels = std::move(paint_.engine.stroke_pixels);
      fresh_zero_pages(paint_.engine.stroke_pixels, bytes);
      auto job = StrokeMergeJob::start(target, std::move(pixels), *finished.dirty, key.opacity,
                                       key.erase ? StrokeMergeMode::Erase : StrokeMergeMode::Paint,
                                       paint_.engine.stroke_layout.shift);
      if (!job) record_tile_fault(*app_.store, job.error());
      paint_.merging = job ? std::move(*job) : nullptr;
      paint_.merging_key = key;
      if (!paint_.merging) after_stroke_commit(std::vector<std::uint64_t>{}, key, false, stroke_rect_cells());
      request_app_redraw(app_);
      return;
    }
    const bool had_vector_mask = key.on_mask && active_layer_has_vector_mask(doc.layers_state);
    // The pixels and the line they draw are one undo step.
    begin_undo_group(*doc.undo_history);
    auto changed = key.origin == 1 ? decltype(commit_raster_stroke(target, paint_.engine, key, finished)){}
                   : key.on_mask && finished.dirty
                       ? commit_mask_stroke(doc.layers_state, *doc.undo_history, app_.store,
                                            {paint_.engine.stroke_pixels, doc.width, doc.height, *finished.dirty,
                                             key.opacity, key.erase != 0, paint_.engine.stroke_layout.shift})
                       : commit_raster_stroke(target, paint_.engine, key, finished);
    if (had_vector_mask && !active_layer_has_vector_mask(doc.layers_state))
      show_status_keys(app_, "notice.vector_mask.converted.title", "notice.vector_mask.converted.text", true);
    after_stroke_commit(std::move(changed), key, true, stroke_rect_cells());
  }

 public:
  // Puts the stroke a worker merged into its layer: at once (`wait`), else once it is ready.
  void land_stroke_merge(bool wait) override {
    if (!paint_.merging || (!wait && !paint_.merging->ready())) return;
    const std::unique_ptr<StrokeMergeJob> job = std::move(paint_.merging);
    if (!app_.live || !app_.live->content.undo_history || !app_.store) return;
    LoadedDocument& doc = app_.live->content;
    const StrokeCommitTarget target{doc.layers_state, *doc.undo_history, app_.store, doc.width, doc.height};
    begin_undo_group(*doc.undo_history);  // the undo step the landing pushes is the group's first
    after_stroke_commit(job->land(target), paint_.merging_key, true, job->cells());
  }

  void settle_brush() override {
    settle_brush_stroke(paint_.engine);
    land_stroke_merge(true);
  }

 private:
  // The cells of the open or last stroke's rectangle.
  std::vector<std::uint64_t> stroke_rect_cells() const {
    if (!paint_.engine.stroke_rect || !app_.live) return {};
    const GridSize grid = grid_size_for_canvas(app_.live->content.width, app_.live->content.height);
    const PixelRect& r = *paint_.engine.stroke_rect;
    return tiles_in_rect(r.x0, r.y0, r.x1, r.y1, grid.tiles_across, grid.tiles_down);
  }

  // The rest of a stroke's commit, inside the undo group begun for it (`group_open` false:
  // none was, and it is begun here): the recorded line kept with the pixels, the stroke's
  // cells composited again without the live stroke.
  void after_stroke_commit(std::expected<std::vector<std::uint64_t>, GpuTileError> changed, const StrokeCommitKey& key,
                           bool group_open, const std::vector<std::uint64_t>& cells) {
    LoadedDocument& doc = app_.live->content;
    if (!group_open) begin_undo_group(*doc.undo_history);
    if (!changed) {
      record_tile_fault(*app_.store, changed.error());
    } else if (!changed->empty()) {
      ++paint_.engine.committed_strokes;
    }
    keep_recorded_line(app_, changed && !changed->empty() && key.origin == 0 && !key.on_mask && !key.erase);
    end_undo_group(*doc.undo_history);
    if (app_.gpu) mark_tiles_dirty(*app_.gpu->compositor, cells);
    // A stroke that landed after the next one began leaves that one's live tiles alone.
    if (!paint_.engine.stroke_in_progress) {
      paint_.engine.redraw_region.reset();
      paint_.live_cells.clear();
    }
    request_app_redraw(app_);
  }

  void brush_tool_event(const CanvasPointerEvent& e) {
    if (!ensure_paint_canvas()) return;
    const auto raw = app_window_to_canvas(app_, e.x, e.y);
    if (!raw) return;
    const auto at = perspective_brush_point(app_, e.phase, *raw, snap_brush_point(app_, e.phase, *raw, screen_scale()), screen_scale());
    const StrokeRequest::Point point{{e.tilt_x, e.tilt_y}, e.time, at[0], at[1], e.pressure};
    const auto taken = pointer_sample_instant(e.time);  // the hold is timed by the samples
    PaintEngine& engine = paint_.engine;
    if (e.phase == kPointerDown) {
      // The stroke before this one is in its layer first (and no longer needs showing).
      wait_for_stamp_worker(engine);
      land_stroke_merge(true);
      const LoadedDocument& doc = app_.live->content;
      if (doc.layers_state.active_layer >= doc.layers_state.layers.size()) return;
      const bool to_selection = quick_mask_active(app_);
      if (!to_selection && refuse_on_locked_layer(app_)) return;
      if (!to_selection && refuse_on_clone_layer(app_, tool_stroke_erases(app_, paint_.tool) ? "Erasing" : "Painting")) return;
      // A brush stroke on an editable stroke layer is kept as a line; the eraser cuts lines there.
      const bool to_lines = !to_selection && !painting_on_layer_mask(app_) && active_line_set(app_) != nullptr;
      // The library's brush for the tool: the options bar and the brush settings edit it.
      const BrushPreset preset = app_.canvas_brush.stroke_brush(app_, screen_scale());
      if (to_lines && tool_stroke_erases(app_, paint_.tool)) {
        paint_.erasing_lines = true;
        begin_line_erase(app_, {point.x, point.y}, preset.size);
        request_app_redraw(app_);
        return;
      }
      StrokeRequest::Begin begin;
      begin.tilt = point.tilt;
      begin.time = point.time;
      begin.preset = clone_brush_preset(preset);
      paint_.erasing = tool_stroke_erases(app_, paint_.tool);
      begin.x = point.x;
      begin.y = point.y;
      begin.pressure = point.pressure;
      // A line is replayed at no particular zoom, so it is painted as it will replay.
      begin.view_scale = to_lines ? 1.0f : screen_scale();
      // A line keeps one run of samples, so it is painted without mirrored copies.
      if (!to_lines) begin.symmetry = stroke_symmetry(app_);
      begin.color = to_selection ? Rgb8{255, 255, 255} : app_.main_color;
      note_painted_color(app_);
      StrokeCommitKey key;
      key.opacity = begin.preset.opacity;
      key.erase = paint_.erasing ? 1 : 0;
      key.origin = to_selection ? 1 : 0;
      key.on_mask = !to_selection && painting_on_layer_mask(app_) ? 1 : 0;
      paint_.stroke_opacity = begin.preset.opacity;
      if (to_lines) begin_recorded_line(app_, begin.preset, begin.color, {point.x, point.y}, point.pressure, point.tilt, point.time);
      else drop_recorded_line(app_);
      begin_paint_stroke(engine, std::move(begin), key);
      // A Smart Shape would replace the painted samples: a line keeps what was drawn.
      smart_shape_stroke_began(app_, paint_.tool, paint_.erasing || to_selection || to_lines, {point.x, point.y},
                               taken);
    } else if (paint_.erasing_lines) {
      if (e.phase == kPointerMoved) {
        continue_line_erase(app_, {point.x, point.y});
      } else {
        end_line_erase(app_, {point.x, point.y});
        paint_.erasing_lines = false;
      }
    } else if (e.phase == kPointerMoved) {
      paint_stroke_sample(engine, point);
      add_recorded_line_sample(app_, {point.x, point.y}, point.pressure, point.tilt, point.time);
      smart_shape_stroke_sample(app_, {point.x, point.y}, e.pressure, taken);
      smart_shape_take_stroke(app_, engine, taken);
    } else {
      add_recorded_line_sample(app_, {point.x, point.y}, point.pressure, point.tilt, point.time);
      if (!smart_shape_take_stroke(app_, engine, taken)) end_paint_stroke(engine, point);
      smart_shape_stroke_ended(app_);
    }
    request_app_redraw(app_);
  }

  // Window pixels per canvas pixel.
  float screen_scale() const { return app_view_zoom_factor(app_).value_or(1.0f); }

  void moved() {
    app_.canvas_only_redraw = true;
    request_app_redraw(app_);
  }

  App& app_;
  PaintState paint_;
  std::vector<std::uint64_t> written_;  // the tiles the last patch wrote
  std::optional<std::array<double, 4>> zoom_box_;  // the Zoom tool's drag: its start, then its end
};

CanvasViewInput* canvas_view_input_of(const CanvasPart& app) { return dynamic_cast<CanvasViewInput*>(app.canvas.get()); }

}  // namespace

std::unique_ptr<CanvasInput> make_canvas_view_input(App& app) { return std::make_unique<CanvasViewInput>(app); }

void update_canvas_paint(App& app) {
  const auto began = std::chrono::steady_clock::now();
  struct Noted {
    App& app;
    std::chrono::steady_clock::time_point began;
    ~Noted() {
      note_work_before_composite(app, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
    }
  } noted{app, began};
  update_raster_tools(app);
  update_stroke_lines(app);
  update_retouch(app);
  CanvasViewInput* input = canvas_view_input_of(app);
  if (!input || !input->paint().engine.worker) return;
  PaintEngine& engine = input->paint().engine;
  input->land_stroke_merge(false);
  drain_stroke_results(engine, std::chrono::steady_clock::now());
  // Results arrive from another thread: keep frames coming until the stroke is settled.
  if (engine.stroke_in_progress || engine.wait.deadline || input->paint().merging) request_app_redraw(app);
}

bool snap_held_stroke_to_shape(App& app, std::chrono::steady_clock::time_point input_known_until) {
  CanvasViewInput* input = canvas_view_input_of(app);
  if (!input || !input->paint().engine.worker) return false;
  return smart_shape_take_stroke(app, input->paint().engine, input_known_until);
}

bool composite_live_stroke(App& app, const CompositeInputs& inputs) {
  if (!composite_retouch_stroke(app, inputs)) return false;
  if (!composite_lifted_object(app, inputs)) return false;
  CanvasViewInput* input = canvas_view_input_of(app);
  if (!input || !app.live || !app.gpu) return true;
  PaintState& paint = input->paint();
  PaintEngine& engine = paint.engine;
  // A stroke being merged shows as it did until it lands.
  const bool showing = engine.stroke_in_progress || paint.merging;
  if (!showing) paint.live_cells.clear();
  if (!showing) return true;
  const LoadedDocument& doc = app.live->content;
  engine.redraw_region.reset();  // the patches' hook put the tiles they wrote in `live_cells`
  if (paint.live_cells.empty()) return true;
  const auto cells = take_live_stroke_cells(paint.live_cells, live_stroke_tile_budget(app));
  if (!paint.live_cells.empty()) request_app_redraw(app);
  PreviewInputs preview;
  // A Quick Mask stroke leaves the layers as they are (the selection overlay shows it); any
  // other shows only inside the selection.
  const bool to_selection = engine.stroke_key.origin == 1;
  auto clip = to_selection ? nullptr : live_stroke_clip_view(app);
  preview.stroke = LiveStroke{nullptr, clip, nullptr, paint.erasing, clip != nullptr,
                              to_selection ? 0.0f : paint.stroke_opacity};
  preview.stroke->paints_mask = engine.stroke_key.on_mask != 0;
  preview.stroke->tiles = &paint.texture.tiles;
  auto done = composite_canvas_for_screen(*app.gpu->compositor, doc.layers_state, inputs, cells, preview);
  if (!done) {
    record_tile_fault(*app.store, done.error());
    return false;
  }
  return true;
}

bool resize_live_stroke(App& app) {
  CanvasViewInput* input = canvas_view_input_of(app);
  if (!input || !input->paint().engine.worker) return false;
  PaintEngine& engine = input->paint().engine;
  if (!engine.stroke_in_progress || engine.wait.deadline) return false;
  return set_paint_stroke_size(engine, app.canvas_brush.stroke_brush(app, canvas_view_scale(app)).size);
}

void set_canvas_tool(App& app, ToolId tool) {
  CanvasViewInput* input = canvas_view_input_of(app);
  if (!input) return;
  settle_canvas_paint(app);
  commit_selection_gesture(app);
  input->paint().tool = static_cast<ToolId>(tool % kToolCount);
}

}  // namespace quoril
