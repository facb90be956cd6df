/*
 * Turns traced closed outlines into closed anchor paths. Each contour is filtered by area, scaled,
 * and split at its sharp corners; the runs between corners are fitted separately, so a corner
 * stays sharp while the rest may curve. The fitted pieces are chained into one anchor list, whose
 * last anchor is then merged into the first. Contours do not depend on each other, so the job fits
 * them in parallel.
 */
#include "vector/trace/contour_fit.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "vector/trace/point_run_fit.h"

namespace quoril {

namespace {

float cdist(VectorPoint a, VectorPoint b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

Anchor bare_anchor(VectorPoint p) { return Anchor{p, p, p, AnchorKind::Corner, 0.0f, CornerStyle::Round}; }

VectorPoint narrow(Vec2d p) { return {float(p.x), float(p.y)}; }

}  // namespace

float contour_area(std::span<const VectorPoint> c) {
  double sum = 0;
  // Shoelace sum with j one point behind i, starting at the last point to include the closing
  // edge. The absolute value below makes winding irrelevant: a 2 by 3 rectangle sums to 12 either
  // way and gives 6.
  for (std::size_t i = 0, j = c.size() == 0 ? 0 : c.size() - 1; i < c.size(); j = i++) {
    sum += double(c[j][0]) * c[i][1] - double(c[i][0]) * c[j][1];
  }
  return float(std::fabs(sum) / 2);
}

// Each element continues from the last anchor, so the caller must push the start point first.
// Returns false when nothing was added, which tells the caller that the run still has no end
// anchor.
bool append_path_as_anchors(std::vector<Anchor>& anchors, const BezPath& path) {
  bool appended = false;
  for (const PathElement& e : path.elements) {
    switch (e.kind) {
      case PathElementKind::Line:
        anchors.push_back(bare_anchor(narrow(e.p[0])));
        appended = true;
        break;
      case PathElementKind::Quad: {
        if (anchors.empty()) break;
        Anchor& last = anchors.back();
        const VectorPoint q = narrow(e.p[0]), p = narrow(e.p[1]);
        // Raises the quadratic to a cubic, with handles two thirds of the way to its control
        // point: from 0 through 3 to 6 they land on 2 and 4. The reference must be used before the
        // push below, which can move the anchors.
        last.out_handle = {last.pos[0] + 2.0f / 3 * (q[0] - last.pos[0]), last.pos[1] + 2.0f / 3 * (q[1] - last.pos[1])};
        Anchor a = bare_anchor(p);
        a.in_handle = {p[0] + 2.0f / 3 * (q[0] - p[0]), p[1] + 2.0f / 3 * (q[1] - p[1])};
        anchors.push_back(a);
        appended = true;
        break;
      }
      case PathElementKind::Cubic: {
        if (!anchors.empty()) anchors.back().out_handle = narrow(e.p[0]);
        Anchor a = bare_anchor(narrow(e.p[2]));
        a.in_handle = narrow(e.p[1]);
        anchors.push_back(a);
        appended = true;
        break;
      }
      default:
        break;
    }
  }
  return appended;
}

std::vector<VectorPoint> collect_corner_arm(std::span<const VectorPoint> p, std::size_t corner, int step, float arm) {
  std::vector<VectorPoint> out;
  const std::size_t n = p.size();
  float walked = 0;
  std::size_t at = corner;
  while (walked < arm + 2 && out.size() < 24) {
    const std::size_t next = step < 0 ? (at + n - 1) % n : (at + 1) % n;
    walked += cdist(p[at], p[next]);
    at = next;
    // Points right beside the corner are skipped, since a rounded tip would tilt the line fitted
    // to the arm. With unit spacing and arm 2.4 the walk collects the points at 1 to 5.
    if (walked > 0.8f) out.push_back(p[at]);
    if (next == corner) break;  // round a small outline once, the corner itself included
  }
  return out;
}

namespace {

// Principal direction of an arm's points; none for fewer than two points or no direction.
std::optional<std::pair<VectorPoint, VectorPoint>> arm_line(std::span<const VectorPoint> pts) {
  if (pts.size() < 2) return std::nullopt;
  double mx = 0, my = 0;
  for (VectorPoint q : pts) mx += q[0], my += q[1];
  mx /= double(pts.size()), my /= double(pts.size());
  double sxx = 0, sxy = 0, syy = 0;
  for (VectorPoint q : pts) {
    const double dx = q[0] - mx, dy = q[1] - my;
    sxx += dx * dx, sxy += dx * dy, syy += dy * dy;
  }
  double dx, dy;
  if (std::fabs(sxy) > 1e-9) {
    const double h = (sxx - syy) / 2;
    // The larger eigenvalue of the scatter matrix belongs to the direction of greatest spread.
    // Points (0, 0), (1, 1), (2, 2) give sums of 2, lambda 4 and the direction (2, 2) before
    // normalising.
    const double lambda = (sxx + syy) / 2 + std::sqrt(std::max(0.0, h * h + sxy * sxy));
    dx = lambda - syy, dy = sxy;
  } else if (syy > sxx) {
    dx = 0, dy = 1;
  } else {
    dx = 1, dy = 0;
  }
  const double l = std::hypot(dx, dy);
  if (l < 1e-9) return std::nullopt;
  return std::pair{VectorPoint{float(mx), float(my)}, VectorPoint{float(dx / l), float(dy / l)}};
}

}  // namespace

std::optional<SubPath> fit_trace_curves(std::span<const VectorPoint> p, float tolerance, float corner_angle) {
  const std::size_t n = p.size();
  if (n <= 2) return std::nullopt;
  const float arm = std::max(2 * tolerance, 2.4f);

  std::vector<std::size_t> corners;
  if (n >= 4) {
    std::vector<float> angle(n, 0.0f);
    for (std::size_t j = 0; j < n; ++j) {
      float walked = 0;
      std::size_t b = j;
      do {
        const std::size_t prev = (b + n - 1) % n;
        walked += cdist(p[b], p[prev]);
        b = prev;
      } while (walked < arm && b != j);
      walked = 0;
      std::size_t f = j;
      do {
        const std::size_t next = (f + 1) % n;
        walked += cdist(p[f], p[next]);
        f = next;
      } while (walked < arm && f != j);
      // The floor avoids dividing by zero when the walk came right round or points coincide. The
      // angle is the turn between the two chords: 0 on a straight run, pi / 2 at a square's
      // corner.
      const float li = std::max(cdist(p[b], p[j]), 1e-6f), lo = std::max(cdist(p[j], p[f]), 1e-6f);
      const float ix = (p[j][0] - p[b][0]) / li, iy = (p[j][1] - p[b][1]) / li;
      const float ox = (p[f][0] - p[j][0]) / lo, oy = (p[f][1] - p[j][1]) / lo;
      angle[j] = std::acos(std::clamp(ix * ox + iy * oy, -1.0f, 1.0f));
    }
    const std::size_t w = std::min(n / 2, std::max<std::size_t>(1, std::size_t(std::ceil(arm))));
    for (std::size_t j = 0; j < n; ++j) {
      if (!(angle[j] >= corner_angle)) continue;
      bool peak = true;
      for (std::size_t m = 1; m <= w && peak; ++m) {
        // Ties are allowed ahead but not behind, so a plateau yields one corner, its first point:
        // of 0, 1.5, 1.5, 0 only the second is kept.
        peak = angle[j] >= angle[(j + m) % n] && angle[j] > angle[(j + n - m) % n];
      }
      if (peak) corners.push_back(j);
    }
  }

  std::vector<Anchor> anchors;
  if (corners.empty()) {
    std::vector<VectorPoint> run(p.begin(), p.end());
    // Repeating the first point makes the run cover the closing edge too.
    run.push_back(p[0]);
    anchors.push_back(bare_anchor(p[0]));
    if (!append_path_as_anchors(anchors, fit_point_run(run, true, 0, tolerance))) return std::nullopt;
  } else {
    const std::size_t k = corners.size();
    std::vector<VectorPoint> refined(k);
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t c = corners[i];
      refined[i] = p[c];
      const auto back = arm_line(collect_corner_arm(p, c, -1, arm));
      const auto fwd = arm_line(collect_corner_arm(p, c, +1, arm));
      if (!back || !fwd) continue;
      const auto [m1, d1] = *back;
      const auto [m2, d2] = *fwd;
      const float cr = d1[0] * d2[1] - d1[1] * d2[0];
      if (std::fabs(cr) < 0.1f) continue;
      // Where the two arm lines cross, measured along the first from m1. Nearly parallel lines
      // were skipped above because their crossing is unstable, and a crossing over 1.6 from the
      // traced point is dropped below.
      const float t = (d2[1] * (m2[0] - m1[0]) - d2[0] * (m2[1] - m1[1])) / cr;
      const VectorPoint x{m1[0] + d1[0] * t, m1[1] + d1[1] * t};
      if (!(cdist(x, p[c]) > 1.6f)) refined[i] = x;
    }
    anchors.push_back(bare_anchor(refined[0]));
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t next = (i + 1) % k;
      const VectorPoint s = refined[i], e = refined[next];
      std::vector<VectorPoint> run{s};
      // With a single corner, next is the same corner and the loop goes once round the outline.
      for (std::size_t j = (corners[i] + 1) % n; j != corners[next]; j = (j + 1) % n) {
        // Traced points this close to a refined corner would pull the curve back towards the
        // blunted tip.
        if (cdist(p[j], s) > 1.2f && cdist(p[j], e) > 1.2f) run.push_back(p[j]);
      }
      run.push_back(e);
      // Without a fitted piece a straight segment keeps the chain connected, as the next run
      // starts from e.
      if (!append_path_as_anchors(anchors, fit_point_run(run, false, 0, tolerance))) anchors.push_back(bare_anchor(e));
    }
  }
  if (anchors.size() > 1 && cdist(anchors.back().pos, anchors.front().pos) < 0.001f) {
    // The closing anchor repeats the first one, so its incoming handle must move over before it
    // goes.
    anchors.front().in_handle = anchors.back().in_handle;
    anchors.pop_back();
  }
  auto bare = [](const Anchor& a) { return a.in_handle == a.pos && a.out_handle == a.pos; };
  // Two anchors without handles are a line there and back and enclose no area; with a handle they
  // can still form a lens.
  if (anchors.size() < 2 || (anchors.size() == 2 && bare(anchors[0]) && bare(anchors[1]))) return std::nullopt;
  for (Anchor& a : anchors) {
    if (a.in_handle == a.pos || a.out_handle == a.pos) continue;
    const float ax = a.pos[0] - a.in_handle[0], ay = a.pos[1] - a.in_handle[1];
    const float bx = a.out_handle[0] - a.pos[0], by = a.out_handle[1] - a.pos[1];
    const float la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    // Above 0.97 the handles are within about 14 degrees of a straight line. The length tests come
    // first to keep the division away from zero.
    if (la >= 1e-4f && lb >= 1e-4f && (ax * bx + ay * by) / (la * lb) > 0.97f) a.kind = AnchorKind::Smooth;
  }
  return SubPath{std::move(anchors), true};
}

std::optional<SubPath> fit_outline(std::span<const VectorPoint> contour, const TraceFitParams& params) {
  // The area is compared in the contour's own units, before scaling, while the tolerance applies
  // to the scaled points: at scale 2, (10, 6) becomes (5, 3).
  if (!(params.minimum_area <= contour_area(contour))) return std::nullopt;
  std::vector<VectorPoint> pts(contour.begin(), contour.end());
  const float inv = 1.0f / params.scale;
  for (VectorPoint& q : pts) q = {q[0] * inv, q[1] * inv};
  return fit_trace_curves(pts, params.tolerance, params.corner_angle);
}

std::vector<SubPath> fit_contours_job(std::span<const TraceContour> contours, const TraceFitParams& params) {
  // One slot per contour lets the tasks write without a lock and keeps the input order. Rejected
  // contours are dropped below, so result indexes need not match contour indexes.
  std::vector<std::optional<SubPath>> fitted(contours.size());
  tbb::parallel_for(std::size_t(0), contours.size(),
                    [&](std::size_t i) { fitted[i] = fit_outline(contours[i], params); });
  std::vector<SubPath> out;
  for (auto& f : fitted) {
    if (f) out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace quoril
