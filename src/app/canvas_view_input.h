// The canvas view's navigation until the tools bring their own: zoom about a point of the
// window, pan by pixels, reset. Pointer input for painting is dropped, since no tool exists
// to take it. Every change moves only the view, so it asks for a canvas-only frame.
#pragma once

#include <memory>

#include "app/app.h"
#include "app/live_document.h"

namespace quoril {

inline constexpr float kMinViewZoom = 0.01f;
inline constexpr float kMaxViewZoom = 64.0f;

std::unique_ptr<CanvasInput> make_canvas_view_input(App& app);

// The view after zooming by `factor` about the window point (x, y): the point under the
// pointer stays put. `center_x/y` is the fitted canvas centre in window pixels.
CanvasViewState zoom_view_about(const CanvasViewState& view, double factor, double x, double y,
                                double center_x, double center_y);

}  // namespace quoril
