/*
 * Maps between window pixels, normalised device coordinates and canvas pixels for a zoomed,
 * panned, rotated and flipped canvas. canvas_quad_params gives the unrotated quad that the
 * conversions share. Going to the window, a point is flipped, scaled to the quad, rotated and
 * shifted to the centre; canvas_uv and quad_local undo these steps in reverse order, so a change
 * to one direction needs its counterpart in the other. Only zoom_view_about_point and pan_view_by
 * modify the view.
 */
#include "tools/view_placement.h"

#include <algorithm>
#include <cmath>

namespace quoril {
namespace {

float at_least_1(float v) { return std::max(v, 1.0f); }
// An empty window counts as one pixel, which keeps the divisions by its size defined.
float win_w(const ViewPlacement& v) { return float(std::max<uint32_t>(v.window[0], 1)); }
float win_h(const ViewPlacement& v) { return float(std::max<uint32_t>(v.window[1], 1)); }

// The position relative to the quad in -1..1 per axis (y up), before the flips.
std::array<double, 2> quad_local(const ViewPlacement& v, double x, double y) {
  const QuadParams q = canvas_quad_params(v);
  const double nx = 2.0 * x / win_w(v) - 1.0 - q.centre[0];
  const double ny = 1.0 - 2.0 * y / win_h(v) - q.centre[1];
  // To window-pixel space (half window as the scale), rotate back, and return.
  const double px = nx * win_w(v) * 0.5, py = ny * win_h(v) * 0.5;
  // The rotation is done in pixels because device units are not square: in a 1600 x 800 window one
  // unit is 800 pixels across but 400 high, and rotating there would skew the canvas.
  const double c = std::cos(-double(v.rotation)), s = std::sin(-double(v.rotation));
  const double rx = px * c - py * s, ry = px * s + py * c;
  return {rx / (win_w(v) * 0.5) / q.half[0], ry / (win_h(v) * 0.5) / q.half[1]};
}

// The normalised canvas coordinate (0..1, y down) of a window position, flips applied.
std::array<double, 2> canvas_uv(const ViewPlacement& v, double x, double y) {
  const auto l = quad_local(v, x, y);
  double u = (l[0] + 1.0) * 0.5, t = 1.0 - (l[1] + 1.0) * 0.5;
  if (v.flip_h) u = 1.0 - u;
  if (v.flip_v) t = 1.0 - t;
  return {u, t};
}

}  // namespace

std::array<float, 2> fitted_canvas_size(const ViewPlacement& v) {
  const float a = float(std::max<uint32_t>(v.canvas[0], 1)) / float(std::max<uint32_t>(v.canvas[1], 1));
  const float vw = at_least_1(v.viewport[2]), vh = at_least_1(v.viewport[3]);
  const float fh = 0.96f * vh, fw = 0.96f * vw;
  // The tighter side limits the fit. In a 1000 x 500 viewport a square canvas becomes 480 x 480,
  // held by the height, and a 4:1 canvas 960 x 240, held by the width.
  if (fh < fw / a) return {a * fh, fh};
  return {fw, std::min(fh, fw / a)};
}

QuadParams canvas_quad_params(const ViewPlacement& v) {
  const auto fitted = fitted_canvas_size(v);
  QuadParams q;
  // Device coordinates span 2 across the window, so a half extent is the size divided by the whole
  // window: 480 fitted pixels at zoom 2 in a 1600-pixel window give 0.6.
  q.half = {v.zoom * fitted[0] / win_w(v), v.zoom * fitted[1] / win_h(v)};
  const float cx = v.viewport[0] + v.viewport[2] * 0.5f, cy = v.viewport[1] + v.viewport[3] * 0.5f;
  q.centre = {2.0f * cx / win_w(v) - 1.0f + v.pan[0], 1.0f - 2.0f * cy / win_h(v) + v.pan[1]};
  return q;
}

std::array<float, 16> canvas_quad(const ViewPlacement& v) {
  const QuadParams q = canvas_quad_params(v);
  const float sx = win_w(v) * 0.5f, sy = win_h(v) * 0.5f;
  const float ax = q.half[0] * sx, ay = q.half[1] * sy;
  const float c = std::cos(v.rotation), s = std::sin(v.rotation);
  // Corners and texture coordinates are paired by index, so the two tables must keep the same
  // order. The corners are y up and the texture y down, hence 1 at the bottom.
  const std::array<std::array<float, 2>, 4> corners{{{-ax, -ay}, {ax, -ay}, {ax, ay}, {-ax, ay}}};
  std::array<std::array<float, 2>, 4> uv{{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
  std::array<float, 16> out{};
  for (int i = 0; i < 4; ++i) {
    const float x = corners[i][0] * c - corners[i][1] * s, y = corners[i][0] * s + corners[i][1] * c;
    float u = uv[i][0], t = uv[i][1];
    if (v.flip_h) u = 1.0f - u;
    if (v.flip_v) t = 1.0f - t;
    out[i * 4 + 0] = x / sx + q.centre[0];
    out[i * 4 + 1] = y / sy + q.centre[1];
    out[i * 4 + 2] = u;
    out[i * 4 + 3] = t;
  }
  return out;
}

float view_screen_scale(const ViewPlacement& v) {
  // The width alone is enough, since the fit keeps the canvas's proportions. A 400-pixel canvas
  // fitted to 480 at zoom 2 gives 2.4.
  return canvas_quad_params(v).half[0] * win_w(v) / float(std::max<uint32_t>(v.canvas[0], 1));
}

std::array<float, 2> window_to_canvas(const ViewPlacement& v, double x, double y) {
  const auto uv = canvas_uv(v, x, y);
  const double w = v.canvas[0], h = v.canvas[1];
  // std::clamp would let a NaN through, so it is replaced by 0 first. The upper limit is the far
  // edge itself, not the last pixel.
  const double cx = std::isnan(uv[0]) ? 0.0 : std::clamp(uv[0] * w, 0.0, w);
  const double cy = std::isnan(uv[1]) ? 0.0 : std::clamp(uv[1] * h, 0.0, h);
  return {float(cx), float(cy)};
}

std::optional<std::array<uint64_t, 2>> window_to_canvas_pixel(const ViewPlacement& v, double x, double y) {
  const auto uv = canvas_uv(v, x, y);
  // The negated test also rejects NaN, and it must precede the casts below, which are undefined
  // for negative values.
  if (!(uv[0] >= 0.0 && uv[0] <= 1.0 && uv[1] >= 0.0 && uv[1] <= 1.0)) return std::nullopt;
  if (v.canvas[0] == 0 || v.canvas[1] == 0) return std::nullopt;
  // The far edge is accepted, so a coordinate of exactly 1 on a 400-pixel canvas gives 400 and is
  // brought back to pixel 399.
  return std::array<uint64_t, 2>{std::min<uint64_t>(uint64_t(std::floor(uv[0] * v.canvas[0])), v.canvas[0] - 1),
                                 std::min<uint64_t>(uint64_t(std::floor(uv[1] * v.canvas[1])), v.canvas[1] - 1)};
}

std::array<double, 2> canvas_to_screen(const ViewPlacement& v, float x, float y) {
  const QuadParams q = canvas_quad_params(v);
  double u = double(x) / std::max<uint32_t>(v.canvas[0], 1), t = double(y) / std::max<uint32_t>(v.canvas[1], 1);
  if (v.flip_h) u = 1.0 - u;
  if (v.flip_v) t = 1.0 - t;
  // No clamping here: a point outside the canvas maps to its place outside the quad.
  const double lx = u * 2.0 - 1.0, ly = (1.0 - t) * 2.0 - 1.0;
  const double px = lx * q.half[0] * win_w(v) * 0.5, py = ly * q.half[1] * win_h(v) * 0.5;
  const double c = std::cos(double(v.rotation)), s = std::sin(double(v.rotation));
  const double rx = px * c - py * s, ry = px * s + py * c;
  const double nx = rx / (win_w(v) * 0.5) + q.centre[0], ny = ry / (win_h(v) * 0.5) + q.centre[1];
  return {(nx + 1.0) * 0.5 * win_w(v), (1.0 - ny) * 0.5 * win_h(v)};
}

ViewAffine affine_from_samples(std::array<float, 2> p00, std::array<float, 2> p10, std::array<float, 2> p01,
                               double step) {
  ViewAffine m;
  m.origin = {p00[0], p00[1]};
  // `step` must not be zero. It divides the differences, so a larger one also reduces the effect
  // of float rounding in the samples.
  m.x_axis = {(double(p10[0]) - p00[0]) / step, (double(p10[1]) - p00[1]) / step};
  m.y_axis = {(double(p01[0]) - p00[0]) / step, (double(p01[1]) - p00[1]) / step};
  return m;
}

std::optional<ViewAffine> invert_affine(const ViewAffine& m) {
  const double a = m.x_axis[0], b = m.y_axis[0], c = m.x_axis[1], d = m.y_axis[1];
  const double det = a * d - b * c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  ViewAffine r;
  r.x_axis = {d / det, -c / det};
  r.y_axis = {-b / det, a / det};
  // The new origin is the old one sent through the inverted axes and negated, so the axes must be
  // set first. Scale 2 with origin (10, 0) inverts to scale 0.5 with origin (-5, 0).
  r.origin = {-(r.x_axis[0] * m.origin[0] + r.y_axis[0] * m.origin[1]),
              -(r.x_axis[1] * m.origin[0] + r.y_axis[1] * m.origin[1])};
  if (!std::isfinite(r.origin[0]) || !std::isfinite(r.origin[1])) return std::nullopt;
  return r;
}

std::array<double, 2> apply_affine(const ViewAffine& m, double x, double y) {
  return {m.origin[0] + m.x_axis[0] * x + m.y_axis[0] * y, m.origin[1] + m.x_axis[1] * x + m.y_axis[1] * y};
}

double affine_length_scale(const ViewAffine& m) {
  // The sign is dropped so that a mirrored map still has a length scale; axis scales of 2 and 8
  // give 4.
  const double det = std::fabs(m.x_axis[0] * m.y_axis[1] - m.y_axis[0] * m.x_axis[1]);
  return std::isfinite(det) && det > 0.0 ? std::sqrt(det) : 1.0;
}

std::array<float, 2> zoom_range(const ViewPlacement& v) {
  const float s = view_screen_scale(v);
  if (std::isfinite(s) && s > 0.0f && std::isfinite(v.zoom) && v.zoom > 0.0f) {
    // zoom / s is the inverse of the screen scale at zoom 1, so the limits do not move with the
    // current zoom. At zoom 2 and scale 2.4 the range is about 0.0167 to 53.3.
    const float lo = std::min(0.02f * v.zoom / s, 1.0f), hi = std::max(64.0f * v.zoom / s, 1.0f);
    if (std::isfinite(lo) && std::isfinite(hi) && hi > lo) return {lo, hi};
  }
  return {0.1f, 16.0f};
}

void zoom_view_about_point(ViewPlacement& v, double factor, double x, double y) {
  if (!std::isfinite(factor) || !(factor > 0.0) || !std::isfinite(x) || !std::isfinite(y)) return;
  const auto range = zoom_range(v);
  const float zoom = std::clamp(float(v.zoom * factor), range[0], range[1]);
  // The ratio is taken after the clamp, so at a limit the pan does not move for a zoom that did
  // not happen.
  const float r = zoom / v.zoom;
  if (std::fabs(r - 1.0f) < 0x1p-23f) return;
  const QuadParams q = canvas_quad_params(v);
  const float px = float(2.0 * x / win_w(v) - 1.0), py = float(1.0 - 2.0 * y / win_h(v));
  // The pointer's offset from the centre must grow by r, so the centre moves by (1 - r) times that
  // offset. With the centre at 0, the pointer at 0.5 and r = 2, the centre goes to -0.5 and the
  // offset becomes 1. The centre was read before either pan component changes.
  v.pan[0] += (1.0f - r) * (px - q.centre[0]);
  v.pan[1] += (1.0f - r) * (py - q.centre[1]);
  v.zoom = zoom;
}

void pan_view_by(ViewPlacement& v, double dx, double dy) {
  // A non-finite delta is ignored, since once added it would remain in the pan.
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  v.pan[0] += float(2.0 * dx / win_w(v));
  v.pan[1] -= float(2.0 * dy / win_h(v));
}

}  // namespace quoril
