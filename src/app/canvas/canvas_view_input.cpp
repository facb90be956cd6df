// Canvas input: view navigation, then the painting path (stroke texture, stroke requests,
// results, commit, undo steps).
#include "app/canvas/canvas_view_input.h"
#include "edit/undo_history.h"
#include "app/canvas/brush_cursor_host.h"
#include "app/canvas/stroke_merge_job.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/canvas_preparation.h"
#include "app/live_document.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <set>

#include "app/app_gpu.h"
#include "app/layers_panel_state.h"
#include "animation/camera_framing.h"
#include "brush/brush_preset.h"
#include "canvas/canvas_view.h"
#include "canvas/compositor.h"
#include "tiles/tile_store.h"
#include "document/tile_grid.h"
#include "platform/gpu/gpu.h"
#include "tools/paint_engine.h"
#include "tools/stroke_commit.h"
#include "tools/tool_dispatch.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/error_text.h"
#include "vector/vector_mask.h"
#include "app/canvas/canvas_paint.h"
#include "color/paint/swatch_palettes.h"

namespace quoril {

// The canvas centre on screen is the fitted centre plus the pan. Scaling its distance from (x, y)
// by the zoom change and taking the fitted centre off again gives the new pan, so the pan is
// always relative to the fitted centre. `view.zoom` must not be zero, as the change is a ratio to
// it.
CanvasViewState zoom_view_about(const CanvasViewState& view, double factor, double x, double y,
                                double center_x, double center_y) {
  // A NaN would pass through the clamp and stay in the view for good, so a bad factor or point
  // leaves the view as it was.
  if (!std::isfinite(factor) || factor <= 0 || !std::isfinite(x) || !std::isfinite(y)) return view;
  const double zoom = std::clamp(static_cast<double>(view.zoom) * factor, double{kMinViewZoom},
                                 double{kMaxViewZoom});
  // The ratio is taken after the clamp, not from `factor`: at zoom 48 a factor of 2 stops at 64
  // and applies only 1.33. At the limit it is 1, so the pan stays still instead of drifting while
  // the zoom no longer changes.
  const double applied = zoom / view.zoom;
  // The canvas centre moves away from the fixed point by the applied factor.
  const double cx = center_x + view.pan_x, cy = center_y + view.pan_y;
  // Zooming by 2 about x = 100 with the centre at 300 and no pan: 100 + (300 - 100) * 2 = 500, so
  // pan_x becomes 200.
  const double new_cx = x + (cx - x) * applied, new_cy = y + (cy - y) * applied;
  // Starting from a copy keeps the turn and the mirrors, which a zoom must not touch.
  CanvasViewState out = view;
  out.zoom = static_cast<float>(zoom);
  out.pan_x = static_cast<float>(new_cx - center_x);
  out.pan_y = static_cast<float>(new_cy - center_y);
  return out;
}

// Built anew at each call from the surface size, the document size, the live view and the canvas
// area, so a resize or a pan needs no stored mapping to be refreshed.
std::optional<ViewState> app_plain_canvas_view_transform(const CanvasPart& app) {
  if (!app.live || !app.gpu) return std::nullopt;
  const auto& config = app.gpu->surface.configuration;
  const auto& doc = app.live->content;
  return canvas_view_transform(config.width, config.height, doc.width, doc.height, app.live->view, app.canvas_area);
}

std::optional<ViewState> app_canvas_view_transform(const CanvasPart& app) {
  auto view = app_plain_canvas_view_transform(app);
  if (!view) return view;
  // The camera view shows the canvas through the camera's framing: a pen, a fill click or a
  // handle lands where the artist sees it only through the same mapping. Without the
  // timeline's state there is no camera view; with it, asking changes nothing of the App.
  if (const auto camera = app.canvas_asks.camera_view(app)) *view = view_through_camera(*view, *camera);
  return view;
}

// Follows the camera view when there is one. The result may lie outside the canvas, so a caller
// that reads pixels has to clamp or test it.
std::optional<std::array<float, 2>> app_window_to_canvas(const CanvasPart& app, double x, double y) {
  const auto t = app_canvas_view_transform(app);
  // A view or a canvas without size has no inverse.
  if (!t || !view_zoom_factor(*t) || !(t->half_extent_y > 0.0f) || t->canvas_height == 0) return std::nullopt;
  const Point2 p = view_to_canvas(*t, {static_cast<float>(x), static_cast<float>(y)});
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  return std::array<float, 2>{p.x, p.y};
}

std::optional<std::array<float, 2>> app_canvas_to_window(const CanvasPart& app, float x, float y) {
  const auto t = app_canvas_view_transform(app);
  if (!t || !view_zoom_factor(*t) || t->canvas_height == 0) return std::nullopt;
  const Point2 p = canvas_to_view(*t, {x, y});
  return std::array<float, 2>{p.x, p.y};
}

std::optional<float> app_view_zoom_factor(const CanvasPart& app) {
  const auto t = app_canvas_view_transform(app);
  return t ? view_zoom_factor(*t) : std::nullopt;
}

// `change` runs before this returns and edits the live view in place; without a document it is not
// called at all.
void change_view_turn(CanvasPart& app, const std::function<void(ViewRotation&)>& change) {
  if (!app.live) return;
  change(app.live->view.turn);
  // A whole frame, not a canvas-only one: the overlays, the slider and the menu checks follow.
  app.view_changed = true;
  request_app_redraw(app);
}

// Null when there is no canvas input or it is of another type, so the callers below test it first.
// The pointer is borrowed: `app.canvas` keeps the ownership.
CanvasPaintInput* canvas_paint_input_of(const CanvasPart& app) { return dynamic_cast<CanvasPaintInput*>(app.canvas.get()); }

std::optional<std::array<double, 4>> zoom_tool_box(const CanvasPart& app) {
  const CanvasPaintInput* input = canvas_paint_input_of(app);
  return input ? input->zoom_box() : std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Per-frame steps

bool brush_stroke_in_progress(const CanvasPart& app) {
  CanvasPaintInput* input = canvas_paint_input_of(app);
  return input && input->paint().engine.stroke_in_progress;
}

bool live_stroke_tiles_waiting(const CanvasPart& app) {
  CanvasPaintInput* input = canvas_paint_input_of(app);
  return input && input->paint().engine.stroke_in_progress && !input->paint().live_cells.empty();
}

// The three conditions cover the stages after one another: drawing, waiting for the worker with a
// deadline set, and merging. Testing the first alone would call a released stroke landed while its
// pixels are still on their way.
bool brush_stroke_unlanded(const CanvasPart& app) {
  CanvasPaintInput* input = canvas_paint_input_of(app);
  if (!input) return false;
  const PaintState& paint = input->paint();
  return paint.engine.stroke_in_progress || paint.engine.wait.deadline || paint.merging;
}

// The set is ordered, so the lowest keys go first. Taken keys leave `waiting`, and what remains is
// the next frame's work: {3, 7, 9} with a budget of 2 returns 3 and 7 and leaves 9.
std::vector<std::uint64_t> take_live_stroke_cells(std::set<std::uint64_t>& waiting, std::uint64_t budget) {
  std::vector<std::uint64_t> taken;
  // A budget of 0 still takes one cell; otherwise the waiting set would never drain.
  const std::uint64_t most = std::max<std::uint64_t>(budget, 1);
  while (!waiting.empty() && taken.size() < most) taken.push_back(waiting.extract(waiting.begin()).value());
  return taken;
}

// The other tools are settled before the brush, and also when there is no paint input.
void settle_canvas_paint(CanvasPart& app) {
  app.canvas_asks.settle_tools(app);
  if (CanvasPaintInput* input = canvas_paint_input_of(app)) input->settle_brush();
}

std::optional<StrokeTextures> lend_stroke_textures(CanvasPart& app) {
  CanvasPaintInput* input = canvas_paint_input_of(app);
  return input ? input->lend_stroke_textures() : std::nullopt;
}

bool prepare_mixing_stroke(CanvasPart& app) {
  CanvasPaintInput* input = canvas_paint_input_of(app);
  return input && input->prepare_mixing_stroke();
}

std::optional<OpenStrokePicture> open_stroke_texture(const CanvasPart& app) {
  CanvasPaintInput* input = canvas_paint_input_of(app);
  if (!input) return std::nullopt;
  const PaintState& paint = input->paint();
  // The picture stays available after the release while the worker's result is awaited, so the
  // stroke does not vanish from the screen in between.
  if (!paint.engine.stroke_in_progress && !paint.engine.wait.deadline) return std::nullopt;
  // The tiles are borrowed from the paint state, not copied, so the picture must not be kept
  // longer than the canvas input.
  return OpenStrokePicture{&paint.texture.tiles, paint.erasing};
}

std::optional<OpenStrokeLag> open_stroke_lag(const CanvasPart& app) {
  CanvasPaintInput* input = canvas_paint_input_of(app);
  if (!input) return std::nullopt;
  const PaintState& paint = input->paint();
  const PaintEngine& engine = paint.engine;
  // Stricter than open_stroke_texture: once a deadline is set the pen is up, and there is no lag
  // left to show although the picture still is.
  if (!engine.stroke_in_progress || engine.wait.deadline || !engine.wait.latest_position) return std::nullopt;
  return OpenStrokeLag{*engine.wait.latest_position, paint.erasing};
}

// The routes store a plain pointer to the app, so the app has to outlive them.
void register_view_turn_routes(CanvasPart& app, ActionRoutes& r) {
  using T = ActionTag;
  CanvasPart* a = &app;
  auto add = [&r, a](ActionTag tag, std::function<void(ViewRotation&, AppAction&)> change) {
    // `change` is moved into the stored handler, as `add` is gone by the time an action arrives.
    // The inner lambda can capture by reference because change_view_turn calls it before
    // returning.
    r.add(action_owner(tag), tag, [a, change = std::move(change)](AppAction&& action) {
      change_view_turn(*a, [&](ViewRotation& v) { change(v, action); });
    });
  };
  add(T::MirrorH, [](ViewRotation& v, AppAction&) { mirror_view(v, true); });
  add(T::MirrorV, [](ViewRotation& v, AppAction&) { mirror_view(v, false); });
  add(T::RotateCw, [](ViewRotation& v, AppAction&) { rotate_view_by(v, kViewRotationStep); });
  add(T::RotateCcw, [](ViewRotation& v, AppAction&) { rotate_view_by(v, -kViewRotationStep); });
  add(T::RotateReset, [](ViewRotation& v, AppAction&) { reset_view_rotation(v); });
  // An action that carries no float leaves the angle alone, though the redraw is still asked for.
  add(T::SetViewRotation, [](ViewRotation& v, AppAction& action) {
    if (const auto* radians = action.get<float>()) set_view_rotation(v, *radians);
  });
}

// The paint colour lives in the App (the colour panels set it); strokes read it from there.
Rgb8 canvas_paint_color(const CanvasPart& app) { return app.main_color; }

std::optional<ToolId> canvas_tool(const CanvasPart& app) {
  const CanvasPaintInput* input = canvas_paint_input_of(app);
  if (!input) return std::nullopt;
  // The cast only drops the const added by the local pointer, to reach `paint()`; the tool is read
  // and nothing is changed.
  return const_cast<CanvasPaintInput*>(input)->paint().tool;
}

void note_painted_color(ToolsPart& app) {
  if (remember_color(app.settings, app.main_color)) request_app_redraw(app);
}

}  // namespace quoril
