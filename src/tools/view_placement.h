// Where the canvas sits in the window: the view state (zoom relative to the fitted size, pan
// of the quad centre in normalised device coordinates, rotation, flips), the canvas quad,
// the conversions between window pixels and canvas pixels every tool uses, and the zoom
// limits. Pure arithmetic on plain values; the App keeps the state and uploads the quad.
//
// Window pixels: physical pixels of the main window's inner area, origin top-left, y down.
// Canvas pixels: the document's grid, origin top-left, y down.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quoril {

struct ViewPlacement {
  std::array<float, 4> viewport{};  // canvas area in window pixels: x, y, width, height
  std::array<uint32_t, 2> window{1, 1};
  std::array<uint32_t, 2> canvas{1, 1};
  float zoom = 1.0f;
  float rotation = 0.0f;  // radians
  bool flip_h = false, flip_v = false;
  std::array<float, 2> pan{};  // NDC, x right, y up
};

struct QuadParams {
  std::array<float, 2> centre;  // NDC
  std::array<float, 2> half;    // NDC half extents
};

// The canvas fitted into 96% of the viewport, in window pixels, at zoom 1.
std::array<float, 2> fitted_canvas_size(const ViewPlacement& v);
QuadParams canvas_quad_params(const ViewPlacement& v);
// Four vertices (x, y, u, v): bottom-left, bottom-right, top-right, top-left.
std::array<float, 16> canvas_quad(const ViewPlacement& v);

// Window pixels per canvas pixel.
float view_screen_scale(const ViewPlacement& v);

// The canvas point under a window position, clamped to 0..size.
std::array<float, 2> window_to_canvas(const ViewPlacement& v, double x, double y);
// The canvas pixel under a window position; none outside the canvas.
std::optional<std::array<uint64_t, 2>> window_to_canvas_pixel(const ViewPlacement& v, double x, double y);
// The window position of a canvas point (the exact inverse of window_to_canvas inside the canvas).
std::array<double, 2> canvas_to_screen(const ViewPlacement& v, float x, float y);

// An affine map between window and canvas pixels: p' = origin + x_axis * p.x + y_axis * p.y.
// Tools that only have the window-to-canvas conversion sample it at three points and invert
// it, so their handles and previews follow any zoom, pan, rotation or flip of the view.
struct ViewAffine {
  std::array<double, 2> origin{}, x_axis{1, 0}, y_axis{0, 1};
};
// The map through three mapped points: where (0, 0), (step, 0) and (0, step) went.
ViewAffine affine_from_samples(std::array<float, 2> p00, std::array<float, 2> p10, std::array<float, 2> p01,
                               double step);
// The inverse; none when the map is not invertible or not finite.
std::optional<ViewAffine> invert_affine(const ViewAffine& m);
std::array<double, 2> apply_affine(const ViewAffine& m, double x, double y);
// How much the map scales lengths (the square root of its area factor); 1 when degenerate.
double affine_length_scale(const ViewAffine& m);

// The zoom range: a screen scale of 2% to 6400%, always including the fitted view.
std::array<float, 2> zoom_range(const ViewPlacement& v);
// Multiplies the zoom (clamped), keeping the window point (x, y) under the pointer.
void zoom_view_about_point(ViewPlacement& v, double factor, double x, double y);
// Pans by a window-pixel delta.
void pan_view_by(ViewPlacement& v, double dx, double dy);

}  // namespace quoril
