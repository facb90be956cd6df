/*
 * Applies zoom, pan and reset to the live document's view and asks for a redraw after each.
 * zoom_view_about holds the zoom arithmetic and changes nothing itself; CanvasViewInput supplies
 * the fitted canvas centre and stores the result. Pan is kept as an offset from that centre in
 * window pixels.
 */
#include "app/canvas_view_input.h"
#include "app/live_document.h"

#include <algorithm>
#include <cmath>

#include "app/app_gpu.h"

namespace quoril {

CanvasViewState zoom_view_about(const CanvasViewState& view, double factor, double x, double y,
                                double center_x, double center_y) {
  if (!std::isfinite(factor) || factor <= 0 || !std::isfinite(x) || !std::isfinite(y)) return view;
  const double zoom = std::clamp(static_cast<double>(view.zoom) * factor, double{kMinViewZoom},
                                 double{kMaxViewZoom});
  // The factor left after clamping: from zoom 48, a factor of 2 stops at 64 and applies 1.33. At
  // the limit it is 1, so the pan stays put too.
  const double applied = zoom / view.zoom;
  // The canvas centre moves away from the fixed point by the applied factor.
  const double cx = center_x + view.pan_x, cy = center_y + view.pan_y;
  // With the fixed point at 100 and the centre at 300, doubling moves the centre to 500.
  const double new_cx = x + (cx - x) * applied, new_cy = y + (cy - y) * applied;
  CanvasViewState out = view;
  out.zoom = static_cast<float>(zoom);
  out.pan_x = static_cast<float>(new_cx - center_x);
  out.pan_y = static_cast<float>(new_cy - center_y);
  return out;
}

namespace {

class CanvasViewInput final : public CanvasInput {
 public:
  explicit CanvasViewInput(App& app) : app_(app) {}

  void route_canvas_pointer_event(const CanvasPointerEvent&) override {}
  void dispatch_tool_event(const CanvasPointerEvent&) override {}
  void update_pointer_hover(double, double) override {}
  void clear_hover() override {}
  bool pointer_blocked_from_canvas(double x, double y) override { return ui_host_takes_pointer(app_, x, y); }

  void zoom_view_about_point(double factor, double x, double y) override {
    if (!app_.live || !app_.gpu) return;
    const auto& config = app_.gpu->surface.configuration;
    const auto layout = fit_main_canvas(config.width, config.height, 1.0f,
                                        CanvasSize{app_.live->content.width, app_.live->content.height});
    // The placement runs from -1 to 1 with y upwards, while window y runs downwards, hence the
    // flipped sign: 0 is the middle on both axes.
    const double center_x = (layout.placement[0] + 1.0) * 0.5 * config.width;
    const double center_y = (1.0 - layout.placement[1]) * 0.5 * config.height;
    app_.live->view = zoom_view_about(app_.live->view, factor, x, y, center_x, center_y);
    moved();
  }

  void pan_view_by(double dx, double dy) override {
    // Pan accumulates, so a single NaN let in here would stay in it until a reset.
    if (!app_.live || !std::isfinite(dx) || !std::isfinite(dy)) return;
    app_.live->view.pan_x += static_cast<float>(dx);
    app_.live->view.pan_y += static_cast<float>(dy);
    moved();
  }

  void rotate_view_by(double) override {}

  void reset_view() override {
    if (!app_.live) return;
    app_.live->view = {};
    moved();
  }

  void resize_canvas_view(std::uint32_t, std::uint32_t) override {}

 private:
  void moved() {
    app_.canvas_only_redraw = true;
    request_app_redraw(app_);
  }

  App& app_;
};

}  // namespace

std::unique_ptr<CanvasInput> make_canvas_view_input(App& app) { return std::make_unique<CanvasViewInput>(app); }

}  // namespace quoril
