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
      hit->corner = hit->corner ? 0 : 1;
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
  for (std::size_t i = 0; i < n; ++i) {
    const VectorPoint at = points[i].pos;
    Anchor a{at, at, at, AnchorKind::Corner, 0.0f, CornerStyle::Round};
    if (!points[i].corner) {
      // Half the run from the previous point to the next; an open path's ends look one way.
      VectorPoint t{};
      const bool first = i == 0, last = i + 1 == n;
      if (out.closed || (!first && !last)) {
        const VectorPoint prev = points[(i + n - 1) % n].pos, next = points[(i + 1) % n].pos;
        t = {(next[0] - prev[0]) * 0.5f, (next[1] - prev[1]) * 0.5f};
      } else if (first) {
        t = {points[1].pos[0] - at[0], points[1].pos[1] - at[1]};
      } else {
        t = {at[0] - points[i - 1].pos[0], at[1] - points[i - 1].pos[1]};
      }
      a.kind = AnchorKind::Smooth;
      a.in_handle = {at[0] - t[0] / 3.0f, at[1] - t[1] / 3.0f};
      a.out_handle = {at[0] + t[0] / 3.0f, at[1] + t[1] / 3.0f};
    }
    out.anchors.push_back(a);
  }
  return out;
}

void cancel_pen_path(PendingPenPath& path) { path = PendingPenPath{}; }

}  // namespace quoril
