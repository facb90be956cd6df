#include "vector/commands/pen_path.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

constexpr float kHitPoints = 8.0f;
constexpr double kDoubleClickSeconds = 0.35;

float backing(float scale) { return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f; }

}  // namespace

float pen_hit_radius(float backing_scale, float zoom, float units_per_pixel) {
  const float pixels = kHitPoints * backing(backing_scale);
  const float by_zoom = pixels / std::max(std::isfinite(zoom) ? zoom : 1.0f, 0.01f);
  const float by_view = std::isfinite(units_per_pixel) && units_per_pixel > 0.0f ? pixels * units_per_pixel : 0.0f;
  return std::max(by_zoom, by_view);
}

bool pen_double_click(std::optional<PenClick>& last, std::chrono::steady_clock::time_point now,
                      std::array<double, 2> window, float backing_scale) {
  if (last) {
    const double elapsed = std::chrono::duration<double>(now - last->at).count();
    const double reach = kHitPoints * backing(backing_scale);
    const bool soon = !(elapsed >= 0.0) || elapsed < kDoubleClickSeconds;
    if (soon && std::hypot(window[0] - last->window[0], window[1] - last->window[1]) < reach) {
      last.reset();
      return true;
    }
  }
  last = PenClick{now, window};
  return false;
}

PenPressResult pen_path_press(PendingPenPath& path, VectorPoint p, float radius, bool double_click) {
  if (path.state == PenPathState::None) {
    path = PendingPenPath{PenPathState::Dragging, 0, {PenPoint{p, 0}}, p};
    return PenPressResult::Redraw;
  }
  path.last_pointer = p;
  const auto hit = std::ranges::find_if(path.points, [&](const PenPoint& q) {
    return std::hypot(q.pos[0] - p[0], q.pos[1] - p[1]) <= radius;
  });
  const auto index = static_cast<std::uint32_t>(hit - path.points.begin());
  if (hit != path.points.end()) {
    if (double_click) {
      hit->corner = !hit->corner;
      path.state = PenPathState::Idle;
    } else if (index == 0 && path.points.size() > 2) {
      return PenPressResult::FinishClosed;
    } else {
      path.state = PenPathState::Dragging;
      path.drag_index = index;
    }
    return PenPressResult::Redraw;
  }
  if (double_click && path.points.size() >= 2) return PenPressResult::FinishOpen;
  path.points.push_back(PenPoint{p, 0});
  path.state = PenPathState::Dragging;
  path.drag_index = static_cast<std::uint32_t>(path.points.size() - 1);
  return PenPressResult::Redraw;
}

void pen_path_drag(PendingPenPath& path, VectorPoint p) {
  if (path.state == PenPathState::None) return;
  path.last_pointer = p;
  if (path.state == PenPathState::Dragging && path.drag_index < path.points.size()) path.points[path.drag_index].pos = p;
}

void pen_path_release(PendingPenPath& path) {
  if (path.state != PenPathState::None) path.state = PenPathState::Idle;
}

std::optional<SubPath> finish_pen_path(PendingPenPath& path, bool close) {
  const std::vector<PenPoint> points = std::move(path.points);
  path = PendingPenPath{};
  const std::size_t n = points.size();
  if (n < 2) return std::nullopt;
  SubPath out;
  out.closed = close && n > 2;
  out.anchors = pen_points_to_anchors(points, out.closed);
  return out;
}

void cancel_pen_path(PendingPenPath& path) { path = PendingPenPath{}; }

}  // namespace quoril
