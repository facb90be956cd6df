/*
 * Works on panels stored as an upright box plus an angle about its centre. Hit tests and resizes
 * turn the pointer back by that angle, reason as for an upright rectangle, then turn results
 * forward again; a resize must therefore rebuild the centre along with the sides. Drags are
 * computed from the panel as it was at the press, so rounding does not build up over a gesture.
 * Snapping is a separate step over plain line lists, and the overlay images reuse the same point
 * test on a grid.
 */
#include "tools/shapes/comic_panel.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

PanelPoint centre_of(const Panel& p) { return {(p.x0 + p.x1) * 0.5f, (p.y0 + p.y1) * 0.5f}; }

// A vector turned by the angle, and back.
PanelPoint turn(PanelPoint v, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  // With y growing downwards a positive angle turns clockwise on screen: (1, 0) by 90 degrees
  // becomes (0, 1).
  return {v[0] * c - v[1] * s, v[0] * s + v[1] * c};
}

// The result is used as a divisor, so zero, negative and non-finite scales must not get through.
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
  // Turning the point back by the panel's angle leaves an upright box test; points on the edge
  // count as inside.
  const PanelPoint local = turn({at[0] - c[0], at[1] - c[1]}, -p.rotation);
  return std::fabs(local[0]) <= (n.x1 - n.x0) * 0.5f && std::fabs(local[1]) <= (n.y1 - n.y0) * 0.5f;
}

std::optional<std::size_t> topmost_panel_at(std::span<const Panel> panels, PanelPoint at) {
  // Counts down without letting the unsigned index wrap, and an empty list skips the loop.
  for (std::size_t i = panels.size(); i-- > 0;)
    if (point_in_panel(panels[i], at)) return i;
  return std::nullopt;
}

PanelPoint panel_rotate_handle(const Panel& p, float screen_scale) {
  const Panel n = normalised_panel(p);
  const PanelPoint c = centre_of(n);
  // A panel 100 high at scale 2 puts the knob 50 + 14 = 64 canvas pixels from the centre.
  const float reach = (n.y1 - n.y0) * 0.5f + 28.0f / scale_or_floor(screen_scale);
  const PanelPoint up = turn({0.0f, -reach}, p.rotation);
  return {c[0] + up[0], c[1] + up[1]};
}

std::array<PanelPoint, 4> panel_edge_middles(const Panel& p) {
  const auto c = panel_corners(p);
  std::array<PanelPoint, 4> out{};
  // Edge i joins corner i to the next one, so the left edge wraps from corner 3 to corner 0.
  for (int i = 0; i < 4; ++i) out[i] = {(c[i][0] + c[(i + 1) % 4][0]) * 0.5f, (c[i][1] + c[(i + 1) % 4][1]) * 0.5f};
  return out;
}

std::optional<PanelHandleHit> panel_handle_at(const Panel& p, PanelPoint pointer_window, float screen_scale,
                                              const std::function<PanelPoint(PanelPoint)>& to_window) {
  auto near = [&](PanelPoint canvas) {
    // Distance is measured in the window, so the reach feels the same at every zoom.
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
      // Flipping bit 1 gives the opposite corner: 0 and 2 swap, as do 1 and 3.
      const PanelPoint fixed = panel_corners(s)[(edit.handle.index ^ 2) & 3];
      const PanelPoint d = turn({pointer[0] - fixed[0], pointer[1] - fixed[1]}, -r);
      const PanelPoint half = turn({d[0] * 0.5f, d[1] * 0.5f}, r);
      // d is the new diagonal in the panel's own axes, and half of it, turned forward, leads to
      // the new centre. Taking absolute values lets the pointer cross the fixed corner: from (0,
      // 0) to (-30, 20) unturned gives centre (-15, 10) and size 30 x 20.
      return with_centre_and_size(out, {fixed[0] + half[0], fixed[1] + half[1]}, std::max(std::fabs(d[0]), kPanelMinSide),
                                  std::max(std::fabs(d[1]), kPanelMinSide));
    }
    case PanelDragKind::Edge: {
      const PanelPoint p = turn({pointer[0] - c[0], pointer[1] - c[1]}, -r);
      float top = -hh, right = hw, bottom = hh, left = -hw;
      switch (edit.handle.index & 3) {
        case 0: top = std::min(p[1], hh - kPanelMinSide); break;
        // The limit is measured from the opposite edge: with hw = 50 the right edge stops at -46,
        // 4 pixels from the left edge at -50.
        case 1: right = std::max(p[0], kPanelMinSide - hw); break;
        case 2: bottom = std::max(p[1], kPanelMinSide - hh); break;
        default: left = std::min(p[0], hw - kPanelMinSide); break;
      }
      // Moving one edge shifts the centre by half as much along the turned axis, which keeps the
      // opposite edge in place: hw = 50 with the right edge at 70 gives a shift of 10 and a width
      // of 120.
      const PanelPoint mid = turn({(left + right) * 0.5f, (top + bottom) * 0.5f}, r);
      return with_centre_and_size(out, {c[0] + mid[0], c[1] + mid[1]}, right - left, bottom - top);
    }
    case PanelDragKind::Rotate:
      // Adds the angle swept since the press rather than taking the pointer's own angle, so the
      // panel does not jump when the knob is grabbed off-centre.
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
    // An empty exclude equals no index, so no panel is left out. Turned panels are skipped because
    // their sides do not follow the box values.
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
  // The rotation is not tested here; the four values are the visible edges only while it is 0.
  p.x0 = snapped(p.x0, lines.xs, t), p.x1 = snapped(p.x1, lines.xs, t);
  p.y0 = snapped(p.y0, lines.ys, t), p.y1 = snapped(p.y1, lines.ys, t);
}

PanelSnapLines page_snap_lines(float bleed, float safe, std::uint32_t width, std::uint32_t height) {
  const auto lines = [&](float size) {
    // A size of 1000 with bleed 30 and safe 50 gives 0, 1000, 30, 970, 80, 920.
    return std::vector<float>{0.0f, size, bleed, size - bleed, bleed + safe, size - bleed - safe};
  };
  return {lines(float(width)), lines(float(height))};
}

bool page_overlay_visible(bool book_open, bool document_open, bool page_manager_shown, bool has_panels,
                          float bleed, float safe) {
  if (!book_open || !document_open || page_manager_shown) return false;
  return has_panels || bleed > 0.5f || safe > 0.5f;
}

PanelOverlayImages build_panel_overlay_images(std::span<const Panel> panels, std::uint32_t canvas_width,
                                              std::uint32_t canvas_height, std::uint32_t w, std::uint32_t h) {
  PanelOverlayImages out;
  // Sized and zeroed before the early return, so an empty canvas still yields images that match
  // the grid.
  out.coverage.assign(std::size_t{w} * h, 0);
  out.fill.assign(std::size_t{w} * h * 4, 0);
  if (w == 0 || h == 0 || canvas_width == 0 || canvas_height == 0) return out;
  const float cell_w = float(canvas_width) / float(w), cell_h = float(canvas_height) / float(h);
  // The cells whose points lie in [lo, hi] along one axis, clamped to the grid; none for a
  // box off the grid or not finite.
  const auto cells = [](float lo, float hi, float cell, std::uint32_t n) -> std::optional<std::array<std::uint32_t, 2>> {
    // Solves (i + 0.5) * cell for i: with cells of 10, a box from 12 to 47 gives cells 1 to 4,
    // whose points are 15 to 45. A box from 16 to 24 holds no point, so first exceeds last.
    const float first = std::ceil(lo / cell - 0.5f), last = std::floor(hi / cell - 0.5f);
    if (!(first <= last) || last < 0.0f || first > float(n - 1)) return std::nullopt;
    return std::array<std::uint32_t, 2>{std::uint32_t(std::max(first, 0.0f)), std::uint32_t(std::min(last, float(n - 1)))};
  };
  for (const Panel& p : panels) {
    const auto corners = panel_corners(p);
    // A turned panel's box is larger than the panel, so each cell in it still needs the point test
    // below.
    float x0 = corners[0][0], x1 = x0, y0 = corners[0][1], y1 = y0;
    for (const PanelPoint& c : corners) {
      x0 = std::min(x0, c[0]), x1 = std::max(x1, c[0]);
      y0 = std::min(y0, c[1]), y1 = std::max(y1, c[1]);
    }
    const auto xs = cells(x0, x1, cell_w, w), ys = cells(y0, y1, cell_h, h);
    if (!xs || !ys) continue;
    for (std::uint32_t j = (*ys)[0]; j <= (*ys)[1]; ++j)
      for (std::uint32_t i = (*xs)[0]; i <= (*xs)[1]; ++i) {
        const std::size_t at = std::size_t{j} * w + i;
        const bool inside = point_in_panel(p, {(float(i) + 0.5f) * cell_w, (float(j) + 0.5f) * cell_h});
        if (inside) out.coverage[at] = 255;
        if (!p.fill_rgba) continue;
        std::uint8_t* px = out.fill.data() + at * 4;
        if (inside) {
          std::copy(p.fill_rgba->begin(), p.fill_rgba->end(), px);
        } else if (px[3] == 0) {
          std::copy_n(p.fill_rgba->begin(), 3, px);
        }
      }
  }
  return out;
}

std::array<float, 4> panel_paper_linear(std::array<std::uint8_t, 3> srgb) {
  std::array<float, 4> out{0, 0, 0, 1};
  for (int k = 0; k < 3; ++k) {
    const double c = srgb[k] / 255.0;
    // The sRGB curve is linear near black: bytes 0 to 10 take the division, and 11 upwards the
    // power.
    out[k] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return out;
}

std::optional<Panel> drawn_panel(PanelPoint start, PanelPoint current) {
  // Written as negated comparisons so that NaN is refused too. The drag may run in any direction:
  // (50, 50) to (20, 90) gives x 20 to 50 and y 50 to 90.
  if (!(std::fabs(current[0] - start[0]) >= kPanelMinSide) || !(std::fabs(current[1] - start[1]) >= kPanelMinSide))
    return std::nullopt;
  Panel p;
  p.x0 = start[0], p.y0 = start[1], p.x1 = current[0], p.y1 = current[1];
  return normalised_panel(p);
}

}  // namespace quoril
