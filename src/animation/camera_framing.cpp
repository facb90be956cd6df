#include "animation/camera_framing.h"

#include <algorithm>
#include <cmath>

namespace quoril {

ViewState view_through_camera(const ViewState& view, const CameraSample& camera) {
  // The same bounds the export renders with, so a key outside them frames alike on both.
  const float zoom = std::clamp(std::isfinite(camera.zoom) ? camera.zoom : 1.0f, 0.05f, 64.0f);
  const float turn = std::isfinite(camera.rotation) ? camera.rotation : 0.0f;
  ViewState out = view;
  out.half_extent_x *= zoom;
  out.half_extent_y *= zoom;
  // The view turns counter-clockwise in y-up terms while the camera's angle turns the frame
  // against the canvas; one mirror reverses the sense, two cancel.
  const bool mirrored = view.flip_horizontal != view.flip_vertical;
  out.rotation = view.rotation + (mirrored ? turn : -turn);
  const float w = float(view.canvas_width), h = float(view.canvas_height);
  const float cx = std::isfinite(camera.center_x) ? camera.center_x : 0.5f;
  const float cy = std::isfinite(camera.center_y) ? camera.center_y : 0.5f;
  const Point2 target = canvas_to_view(view, {w / 2, h / 2});
  const Point2 now = canvas_to_view(out, {cx * w, cy * h});
  if (view.view_width > 0) out.pan_x += 2 * (target.x - now.x) / float(view.view_width);
  if (view.view_height > 0) out.pan_y -= 2 * (target.y - now.y) / float(view.view_height);
  return out;
}

}  // namespace quoril
