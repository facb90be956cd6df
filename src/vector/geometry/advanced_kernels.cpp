#include "vector/geometry/advanced_kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vector/geometry/cubic_runs.h"

namespace quoril {

namespace {

Anchor generated(VectorPoint p) { return Anchor{p, p, p, AnchorKind::Corner, 0.0f, CornerStyle::Round}; }
VectorPoint mid(VectorPoint a, VectorPoint b) { return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}; }
float dist(VectorPoint a, VectorPoint b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

}  // namespace

std::expected<void, std::string> validate_advanced_geometry(std::span<const SubPath> subpaths) {
  std::size_t anchors = 0;
  for (const SubPath& s : subpaths) anchors += s.anchors.size();
  if (subpaths.empty() || subpaths.size() > kAdvancedContours || anchors == 0 || anchors > kAdvancedAnchors) {
    return std::unexpected(std::string("Advanced geometry is empty or exceeds the contour or anchor limit."));
  }
  for (const SubPath& s : subpaths) {
    for (const Anchor& a : s.anchors) {
      for (float v : {a.pos[0], a.pos[1], a.in_handle[0], a.in_handle[1], a.out_handle[0], a.out_handle[1]}) {
        if (!std::isfinite(v) || std::fabs(v) > 1e6f) return std::unexpected(std::string("Advanced geometry has invalid coordinates."));
      }
      if (!std::isfinite(a.corner_radius)) return std::unexpected(std::string("Advanced geometry has invalid coordinates."));
    }
  }
  return {};
}

std::expected<std::vector<VectorPoint>, std::string> flatten_subpath_for_deformation(const SubPath& subpath,
                                                                                    std::uint32_t& budget) {
  const auto run = subpath_to_cubics(subpath);
  if (!run) return std::unexpected(std::string("The source contour is empty."));
  std::vector<VectorPoint> out{run->start};
  struct Piece {
    std::array<VectorPoint, 4> p;
    int depth;
  };
  for (const CubicSegment& seg : run->segments) {
    std::vector<Piece> stack{{{seg.from, seg.c1, seg.c2, seg.to}, 0}};
    while (!stack.empty()) {
      if (budget == 0) return std::unexpected(std::string("Curve subdivision exceeds the geometry work limit."));
      --budget;
      const Piece piece = stack.back();
      stack.pop_back();
      const auto& [p0, p1, p2, p3] = piece.p;
      const float cx = p3[0] - p0[0], cy = p3[1] - p0[1];
      const float l = std::hypot(cx, cy);
      float d1, d2;
      if (l > 1e-8f) {
        d1 = std::fabs((p1[0] - p0[0]) * cy - (p1[1] - p0[1]) * cx) / l;
        d2 = std::fabs((p2[0] - p0[0]) * cy - (p2[1] - p0[1]) * cx) / l;
      } else {
        d1 = dist(p1, p0), d2 = dist(p2, p0);
      }
      const float pr1 = (p1[0] - p0[0]) * cx + (p1[1] - p0[1]) * cy, pr2 = (p2[0] - p0[0]) * cx + (p2[1] - p0[1]) * cy;
      const bool flat = std::max(d1, d2) <= 0.15f && pr1 >= 0 && pr1 <= l * l && pr2 >= 0 && pr2 <= l * l;
      if (flat) {
        out.push_back(p3);
        if (out.size() > kAdvancedAnchors) return std::unexpected(std::string("Curve subdivision exceeds the anchor limit."));
        continue;
      }
      if (piece.depth >= 16) return std::unexpected(std::string("Curve subdivision cannot meet the geometry tolerance."));
      const VectorPoint a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3), ab = mid(a, b), bc = mid(b, c), m = mid(ab, bc);
      stack.push_back({{m, bc, c, p3}, piece.depth + 1});
      stack.push_back({{p0, a, ab, m}, piece.depth + 1});
    }
  }
  return out;
}

std::expected<std::vector<SubPath>, std::string> densify_subpaths(std::span<const SubPath> subpaths, float step) {
  step = std::max(step, 0.001f);
  std::uint32_t budget = kAdvancedWorkSteps;
  std::vector<SubPath> out;
  std::size_t generated_total = 0;
  for (const SubPath& s : subpaths) {
    auto flat = flatten_subpath_for_deformation(s, budget);
    if (!flat) return std::unexpected(flat.error());
    std::vector<VectorPoint>& pts = *flat;
    if (s.closed && pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
    SubPath d;
    d.closed = s.closed;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      d.anchors.push_back(generated(pts[i]));
      const bool has_next = i + 1 < pts.size() || (s.closed && pts.size() > 1);
      if (!has_next) continue;
      const VectorPoint a = pts[i], b = pts[(i + 1) % pts.size()];
      const double n_f = std::max(1.0, std::ceil(double(dist(a, b)) / step));
      if (!(n_f <= double(kAdvancedAnchors)) || generated_total + d.anchors.size() + std::size_t(n_f) > kAdvancedAnchors) {
        return std::unexpected(std::string("Deformation exceeds the generated-anchor limit."));
      }
      const auto n = std::size_t(n_f);
      for (std::size_t k = 1; k < n; ++k) {
        const float f = float(k) / float(n);
        d.anchors.push_back(generated({a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f}));
      }
    }
    generated_total += d.anchors.size();
    out.push_back(std::move(d));
  }
  if (auto v = validate_advanced_geometry(out); !v) return std::unexpected(v.error());
  return out;
}

std::expected<std::vector<SubPath>, std::string> resample_contours(std::span<const SubPath> subpaths, std::size_t count) {
  std::uint32_t budget = kAdvancedWorkSteps;
  std::vector<SubPath> out;
  for (const SubPath& s : subpaths) {
    auto flat = flatten_subpath_for_deformation(s, budget);
    if (!flat || flat->size() < 2 || flat->size() > kAdvancedAnchors) {
      if (!flat && flat.error() == "Curve subdivision exceeds the geometry work limit.") return std::unexpected(flat.error());
      return std::unexpected(std::string("The source contour cannot be sampled within the geometry limit."));
    }
    std::vector<VectorPoint>& pts = *flat;
    if (s.closed && pts.back() != pts.front()) pts.push_back(pts.front());
    std::vector<double> cum(pts.size(), 0);
    for (std::size_t i = 1; i < pts.size(); ++i) cum[i] = cum[i - 1] + dist(pts[i - 1], pts[i]);
    const double total = cum.back();
    if (!(total > 0.0001)) return std::unexpected(std::string("The source contains a zero-length contour."));
    const double d = s.closed ? double(count) : double(count) - 1;
    SubPath r;
    r.closed = s.closed;
    for (std::size_t i = 0; i < count; ++i) {
      const double at = d > 0 ? double(i) * total / d : 0;
      std::size_t k = std::size_t(std::lower_bound(cum.begin(), cum.end(), at) - cum.begin());
      k = std::clamp<std::size_t>(k, 1, pts.size() - 1);
      const double seg = std::max(cum[k] - cum[k - 1], 1e-10);
      const float f = float(std::clamp((at - cum[k - 1]) / seg, 0.0, 1.0));
      const VectorPoint a = pts[k - 1], b = pts[k];
      r.anchors.push_back(generated({a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f}));
    }
    out.push_back(std::move(r));
  }
  return out;
}

void align_contour_start(const SubPath& start, SubPath& end) {
  const std::size_t n = start.anchors.size();
  if (!start.closed || end.anchors.size() != n || n <= 1) return;
  auto centred = [n](const SubPath& s) {
    double cx = 0, cy = 0;
    for (const Anchor& a : s.anchors) cx += a.pos[0], cy += a.pos[1];
    cx /= double(n), cy /= double(n);
    std::vector<std::array<double, 2>> out;
    for (const Anchor& a : s.anchors) out.push_back({a.pos[0] - cx, a.pos[1] - cy});
    return out;
  };
  const auto a = centred(start), b = centred(end);
  double best = std::numeric_limits<double>::infinity();
  std::size_t best_k = 0;
  bool best_reverse = false;
  for (int reverse = 0; reverse < 2; ++reverse) {
    for (std::size_t k = 0; k < n; ++k) {
      double cost = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = reverse ? (k + n - i % n) % n : (i + k) % n;
        const double dx = a[i][0] - b[j][0], dy = a[i][1] - b[j][1];
        cost += dx * dx + dy * dy;
      }
      if (cost < best) best = cost, best_k = k, best_reverse = reverse != 0;
    }
  }
  std::vector<Anchor> moved(n);
  for (std::size_t i = 0; i < n; ++i) moved[i] = end.anchors[best_reverse ? (best_k + n - i) % n : (i + best_k) % n];
  end.anchors = std::move(moved);
}

std::expected<std::pair<VectorPoint, VectorPoint>, std::string> advanced_source_bounds(std::span<const SubPath> subpaths) {
  if (auto v = validate_advanced_geometry(subpaths); !v) return std::unexpected(v.error());
  VectorPoint lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  VectorPoint hi{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
  for (const SubPath& s : subpaths) {
    for (const Anchor& a : s.anchors) {
      for (VectorPoint p : {a.pos, a.in_handle, a.out_handle}) {
        lo = {std::min(lo[0], p[0]), std::min(lo[1], p[1])};
        hi = {std::max(hi[0], p[0]), std::max(hi[1], p[1])};
      }
    }
  }
  if (hi[0] - lo[0] < 0.001f || hi[1] - lo[1] < 0.001f) {
    return std::unexpected(std::string("The source needs nonzero width and height."));
  }
  return std::pair{lo, hi};
}

std::array<VectorPoint, 9> default_envelope_grid(float left, float top, float right, float bottom) {
  std::array<VectorPoint, 9> g{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      g[std::size_t(i * 3 + j)] = {left + float(j) * (right - left) / 2, top + float(i) * (bottom - top) / 2};
  return g;
}

}  // namespace quoril
