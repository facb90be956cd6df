#include "tools/shapes/comic_panel.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

PanelPoint centre_of(const Panel& p) { return {(p.x0 + p.x1) * 0.5f, (p.y0 + p.y1) * 0.5f}; }

// A vector turned by the angle, and back.
PanelPoint turn(PanelPoint v, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {v[0] * c - v[1] * s, v[0] * s + v[1] * c};
}

float scale_or_floor(float screen_scale) { return std::max(std::isfinite(screen_scale) ? screen_scale : 1.0f, 0.01f); }

Panel with_centre_and_size(Panel p, PanelPoint centre, float w, float h) {
  p.x0 = centre[0] - w * 0.5f, p.x1 = centre[0] + w * 0.5f;
  p.y0 = centre[1] - h * 0.5f, p.y1 = centre[1] + h * 0.5f;
  return p;
}

// The nearest line within the threshold, the first listed on a tie.
float snapped(float v, const std::vector<float>& lines, float threshold) {
  float best = v, best_d = threshold;
  bool found = false;
  for (const float line : lines) {
    const float d = std::fabs(line - v);
    if (d <= threshold && (!found || d < best_d)) {
      best = line, best_d = d;
      found = true;
    }
  }
  return best;
}

}  // namespace

Panel normalised_panel(Panel p) {
  if (p.x0 > p.x1) std::swap(p.x0, p.x1);
  if (p.y0 > p.y1) std::swap(p.y0, p.y1);
  return p;
}

bool point_in_panel(const Panel& p, PanelPoint at) {
  const Panel n = normalised_panel(p);
  const PanelPoint c = centre_of(n);
  const PanelPoint local = turn({at[0] - c[0], at[1] - c[1]}, -p.rotation);
  return std::fabs(local[0]) <= (n.x1 - n.x0) * 0.5f && std::fabs(local[1]) <= (n.y1 - n.y0) * 0.5f;
}

std::optional<std::size_t> topmost_panel_at(std::span<const Panel> panels, PanelPoint at) {
  for (std::size_t i = panels.size(); i-- > 0;)
    if (point_in_panel(panels[i], at)) return i;
  return std::nullopt;
}

PanelPoint panel_rotate_handle(const Panel& p, float screen_scale) {
  const Panel n = normalised_panel(p);
  const PanelPoint c = centre_of(n);
  const float reach = (n.y1 - n.y0) * 0.5f + 28.0f / scale_or_floor(screen_scale);
  const PanelPoint up = turn({0.0f, -reach}, p.rotation);
  return {c[0] + up[0], c[1] + up[1]};
}

std::array<PanelPoint, 4> panel_edge_middles(const Panel& p) {
  const auto c = panel_corners(p);
  std::array<PanelPoint, 4> out{};
  for (int i = 0; i < 4; ++i) out[i] = {(c[i][0] + c[(i + 1) % 4][0]) * 0.5f, (c[i][1] + c[(i + 1) % 4][1]) * 0.5f};
  return out;
}

std::optional<PanelHandleHit> panel_handle_at(const Panel& p, PanelPoint pointer_window, float screen_scale,
                                              const std::function<PanelPoint(PanelPoint)>& to_window) {
  auto near = [&](PanelPoint canvas) {
    const PanelPoint w = to_window(canvas);
    return std::hypot(w[0] - pointer_window[0], w[1] - pointer_window[1]) <= kPanelHandleReach;
  };
  if (near(panel_rotate_handle(p, screen_scale))) return PanelHandleHit{PanelDragKind::Rotate, 0};
  const auto corners = panel_corners(p);
  for (std::uint8_t i = 0; i < 4; ++i)
    if (near(corners[i])) return PanelHandleHit{PanelDragKind::Corner, i};
  const auto edges = panel_edge_middles(p);
  for (std::uint8_t i = 0; i < 4; ++i)
    if (near(edges[i])) return PanelHandleHit{PanelDragKind::Edge, i};
  return std::nullopt;
}

Panel dragged_panel(const PanelEditStart& edit, PanelPoint pointer) {
  const Panel& s = edit.start;
  const PanelPoint c = centre_of(s);
  const float hw = (s.x1 - s.x0) * 0.5f, hh = (s.y1 - s.y0) * 0.5f, r = s.rotation;
  Panel out = s;
  switch (edit.handle.kind) {
    case PanelDragKind::Move: {
      const float dx = pointer[0] - edit.anchor[0], dy = pointer[1] - edit.anchor[1];
      out.x0 += dx, out.x1 += dx, out.y0 += dy, out.y1 += dy;
      return out;
    }
    case PanelDragKind::Corner: {
      const PanelPoint fixed = panel_corners(s)[(edit.handle.index ^ 2) & 3];
      const PanelPoint d = turn({pointer[0] - fixed[0], pointer[1] - fixed[1]}, -r);
      const PanelPoint half = turn({d[0] * 0.5f, d[1] * 0.5f}, r);
      return with_centre_and_size(out, {fixed[0] + half[0], fixed[1] + half[1]}, std::max(std::fabs(d[0]), kPanelMinSide),
                                  std::max(std::fabs(d[1]), kPanelMinSide));
    }
    case PanelDragKind::Edge: {
      const PanelPoint p = turn({pointer[0] - c[0], pointer[1] - c[1]}, -r);
      float top = -hh, right = hw, bottom = hh, left = -hw;
      switch (edit.handle.index & 3) {
        case 0: top = std::min(p[1], hh - kPanelMinSide); break;
        case 1: right = std::max(p[0], kPanelMinSide - hw); break;
        case 2: bottom = std::max(p[1], kPanelMinSide - hh); break;
        default: left = std::min(p[0], hw - kPanelMinSide); break;
      }
      const PanelPoint mid = turn({(left + right) * 0.5f, (top + bottom) * 0.5f}, r);
      return with_centre_and_size(out, {c[0] + mid[0], c[1] + mid[1]}, right - left, bottom - top);
    }
    case PanelDragKind::Rotate:
      out.rotation = r + std::atan2(pointer[1] - c[1], pointer[0] - c[0]) -
                     std::atan2(edit.anchor[1] - c[1], edit.anchor[0] - c[0]);
      return out;
  }
  return out;
}

PanelSnapLines panel_snap_lines(std::span<const Panel> panels, std::optional<std::size_t> exclude,
                                PanelSnapLines page_lines) {
  PanelSnapLines out = std::move(page_lines);
  for (std::size_t i = 0; i < panels.size(); ++i) {
    if (i == exclude || panels[i].rotation != 0.0f) continue;
    out.xs.push_back(panels[i].x0), out.xs.push_back(panels[i].x1);
  }
  for (std::size_t i = 0; i < panels.size(); ++i) {
    if (i == exclude || panels[i].rotation != 0.0f) continue;
    out.ys.push_back(panels[i].y0), out.ys.push_back(panels[i].y1);
  }
  return out;
}

void snap_panel_edges(Panel& p, const PanelSnapLines& lines, float screen_scale) {
  const float t = 10.0f / scale_or_floor(screen_scale);
  p.x0 = snapped(p.x0, lines.xs, t), p.x1 = snapped(p.x1, lines.xs, t);
  p.y0 = snapped(p.y0, lines.ys, t), p.y1 = snapped(p.y1, lines.ys, t);
}

std::optional<Panel> drawn_panel(PanelPoint start, PanelPoint current) {
  if (!(std::fabs(current[0] - start[0]) >= kPanelMinSide) || !(std::fabs(current[1] - start[1]) >= kPanelMinSide))
    return std::nullopt;
  Panel p;
  p.x0 = start[0], p.y0 = start[1], p.x1 = current[0], p.y1 = current[1];
  return normalised_panel(p);
}

}  // namespace quoril
