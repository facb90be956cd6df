#include "vector/geometry/path_simplify.h"

#include <algorithm>
#include <cmath>

#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/curve_fit.h"

namespace quoril {

namespace {

// Where a walk of `r` along the polyline from each point ends, backwards and forwards: the
// first point at which the walked length reaches r, an open polyline stopping at its ends and a
// closed one after at most n steps. Cumulative lengths and a binary search find it, so dense
// points near a corner cost a logarithm each instead of a walk through all of them.
class ChordWalks {
 public:
  ChordWalks(std::span<const Vec2d> p, bool closed) : n_(p.size()), closed_(closed) {
    // Over two turns for a closed polyline, so a walk may cross the start.
    const std::size_t count = closed ? 2 * n_ + 1 : n_;
    cum_.resize(count);
    for (std::size_t j = 1; j < count; ++j) cum_[j] = cum_[j - 1] + length(p[j % n_] - p[(j - 1) % n_]);
  }

  std::size_t forward(std::size_t i, double r) const {
    const std::size_t limit = closed_ ? i + n_ : n_ - 1;
    const auto end = cum_.begin() + std::ptrdiff_t(limit);
    const auto it = std::lower_bound(cum_.begin() + std::ptrdiff_t(i) + 1, end, cum_[i] + r);
    return std::size_t(it - cum_.begin()) % n_;
  }

  std::size_t backward(std::size_t i, double r) const {
    if (!closed_) {
      // The last j below i with cum[i] - cum[j] >= r, else point 0.
      const auto it = std::upper_bound(cum_.begin(), cum_.begin() + std::ptrdiff_t(i), cum_[i] - r);
      return it == cum_.begin() ? 0 : std::size_t(it - cum_.begin()) - 1;
    }
    const std::size_t from = i + n_;
    const auto it = std::upper_bound(cum_.begin() + std::ptrdiff_t(i), cum_.begin() + std::ptrdiff_t(from), cum_[from] - r);
    return it == cum_.begin() + std::ptrdiff_t(i) ? i : (std::size_t(it - cum_.begin()) - 1) % n_;
  }

 private:
  std::size_t n_;
  bool closed_;
  std::vector<double> cum_;
};

Vec2d unit_or(Vec2d v, Vec2d fallback) {
  const double l = length(v);
  return l > 1e-12 ? v * (1.0 / l) : fallback;
}

VectorPoint simplify_narrow(Vec2d p) { return {float(p.x), float(p.y)}; }

SubPath refit(const SubPath& input, double t) {
  if (input.anchors.size() < 3) return input;
  BezPath path;
  append_subpath_to_bezpath(input, kIdentityTransform, path);
  // Zero-length segments emit their point again; the repeats carry no shape and would each
  // turn into a corner of their own.
  std::vector<Vec2d> pts;
  bool finite = true;
  const auto add = [&](Vec2d p) {
    finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
    if (pts.empty() || length(p - pts.back()) > 1e-6) pts.push_back(p);
  };
  flatten_path(path, std::min(std::max(0.1 * t, 0.02), 0.25), add, add);
  if (!finite) return input;
  if (input.closed && pts.size() >= 2 && length(pts.back() - pts.front()) <= 1e-6) pts.pop_back();
  const std::size_t n = pts.size();
  if (n < 3) return input;

  const double r = std::max(t, 0.5);
  std::vector<std::size_t> corners;
  const std::size_t first = input.closed ? 0 : 1, last = input.closed ? n : n - 1;
  const ChordWalks walks(pts, input.closed);
  for (std::size_t i = first; i < last; ++i) {
    const Vec2d b = pts[walks.backward(i, r)] - pts[i];
    const Vec2d f = pts[walks.forward(i, r)] - pts[i];
    if (length(b) > 1e-9 && length(f) > 1e-9 && dot(unit_or(b, {}), unit_or(f, {})) > -0.5) corners.push_back(i);
  }

  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::vector<Vec2d> work;
  if (!input.closed) {
    work = pts;
    std::size_t start = 0;
    for (std::size_t c : corners) {
      if (c == start) continue;
      runs.emplace_back(start, c);
      start = c;
    }
    runs.emplace_back(start, n - 1);
  } else {
    const std::size_t s0 = corners.empty() ? 0 : corners.front();
    for (std::size_t k = 0; k <= n; ++k) work.push_back(pts[(s0 + k) % n]);
    std::vector<std::size_t> rel;
    for (std::size_t c : corners) rel.push_back((c + n - s0) % n);
    std::sort(rel.begin(), rel.end());
    rel.erase(std::unique(rel.begin(), rel.end()), rel.end());
    std::erase(rel, std::size_t{0});
    std::size_t start = 0;
    for (std::size_t c : rel) {
      runs.emplace_back(start, c);
      start = c;
    }
    runs.emplace_back(start, n);
  }

  std::vector<CubicBez> segments;
  for (auto [a, b] : runs) {
    if (b <= a) continue;
    const std::span<const Vec2d> run(work.data() + a, b - a + 1);
    const Vec2d start_tangent = unit_or(run[1] - run[0], {1, 0});
    const Vec2d end_tangent = unit_or(run[run.size() - 2] - run.back(), {-1, 0});
    fit_cubics_to_points(run, segments, 0, start_tangent, end_tangent, t * t);
  }
  if (segments.empty()) return input;

  SubPath out;
  out.closed = input.closed;
  const std::size_t m = segments.size();
  for (std::size_t k = 0; k < m; ++k) {
    const VectorPoint pos = simplify_narrow(segments[k].p0);
    const VectorPoint in = k == 0 ? pos : simplify_narrow(segments[k - 1].p2);
    out.anchors.push_back(Anchor{pos, in, simplify_narrow(segments[k].p1), AnchorKind::Corner, 0.0f, CornerStyle::Round});
  }
  if (!input.closed) {
    const VectorPoint end = simplify_narrow(segments.back().p3);
    out.anchors.push_back(Anchor{end, simplify_narrow(segments.back().p2), end, AnchorKind::Corner, 0.0f, CornerStyle::Round});
  } else {
    out.anchors.front().in_handle = simplify_narrow(segments.back().p2);
  }
  for (Anchor& a : out.anchors) {
    const float ax = a.in_handle[0] - a.pos[0], ay = a.in_handle[1] - a.pos[1];
    const float bx = a.out_handle[0] - a.pos[0], by = a.out_handle[1] - a.pos[1];
    const float la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (la > 1e-4f && lb > 1e-4f && (ax * bx + ay * by) / (la * lb) < -0.985f) a.kind = AnchorKind::Smooth;
  }
  return out.anchors.size() < input.anchors.size() ? out : input;
}

}  // namespace

std::vector<SubPath> simplify_subpaths(std::span<const SubPath> subpaths, float tolerance) {
  const double t = std::isfinite(tolerance) ? std::max(double(tolerance), 0.05) : 1.0;
  std::vector<SubPath> out;
  out.reserve(subpaths.size());
  for (const SubPath& s : subpaths) out.push_back(refit(s, t));
  return out;
}

}  // namespace quoril
