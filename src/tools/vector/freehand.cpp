#include "tools/vector/freehand.h"
#include "tools/vector/points.h"

#include <algorithm>
#include <cmath>

#include "vector/geometry/path_query.h"
#include "vector/geometry/simplify.h"
#include "vector/geometry/subpath_split.h"

namespace quoril {

namespace {

template <typename T>
void keep_even(std::vector<T>& v) {
  std::size_t w = 0;
  for (std::size_t r = 0; r < v.size(); r += 2) v[w++] = v[r];
  v.resize(w);
}

float polyline_length(std::span<const VectorPoint> points) {
  float length = 0;
  for (std::size_t i = 1; i < points.size(); ++i) length += point_distance(points[i], points[i - 1]);
  return length;
}

}  // namespace

void record_freehand_sample(std::vector<VectorPoint>& points, std::vector<float>& pressures, VectorPoint p,
                            float pressure) {
  if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return;
  if (points.size() >= kMaxFreehandSamples) {
    keep_even(points);
    if (pressures.size() >= 2) keep_even(pressures);
  }
  points.push_back(p);
  pressures.push_back(std::isfinite(pressure) ? std::clamp(pressure, 0.0f, 1.0f) : 1.0f);
}

std::optional<SubPath> freehand_subpath(std::span<const VectorPoint> points, float tolerance) {
  if (points.size() < 2) return std::nullopt;
  std::vector<VectorPoint> kept{points.front()};
  for (VectorPoint p : points.subspan(1))
    if (point_distance(p, kept.back()) > 0.001f) kept.push_back(p);
  if (kept.size() < 2) return std::nullopt;
  const std::vector<VectorPoint> q = simplify_points_rdp(kept, std::max(tolerance, 0.1f));
  if (q.size() < 2) return std::nullopt;
  SubPath sp;
  if (q.size() == 2) {
    sp.anchors = {Anchor{q[0], q[0], q[0]}, Anchor{q[1], q[1], q[1]}};
    return sp;
  }
  const std::size_t n = q.size() - 1;
  sp.anchors.push_back(Anchor{q[0], q[0], {q[0][0] + (q[1][0] - q[0][0]) / 3, q[0][1] + (q[1][1] - q[0][1]) / 3}});
  for (std::size_t j = 1; j < n; ++j) {
    const VectorPoint g{(q[j + 1][0] - q[j - 1][0]) / 6, (q[j + 1][1] - q[j - 1][1]) / 6};
    sp.anchors.push_back(
        Anchor{q[j], {q[j][0] - g[0], q[j][1] - g[1]}, {q[j][0] + g[0], q[j][1] + g[1]}, AnchorKind::Smooth});
  }
  sp.anchors.push_back(Anchor{q[n], {q[n][0] - (q[n][0] - q[n - 1][0]) / 3, q[n][1] - (q[n][1] - q[n - 1][1]) / 3}, q[n]});
  return sp;
}

bool freehand_closes(std::span<const VectorPoint> points, float gap, std::size_t anchors) {
  if (!(gap > 0) || points.size() < 2 || anchors <= 2) return false;
  return polyline_length(points) >= 4 * gap && point_distance(points.front(), points.back()) <= gap;
}

std::vector<std::array<float, 2>> resample_width_profile(std::span<const VectorPoint> points,
                                                         std::span<const float> pressures) {
  const std::vector<std::array<float, 2>> uniform{{0, 1}, {1, 1}};
  const std::size_t n = points.size();
  if (n < 2) return uniform;
  std::vector<float> along(n, 0.0f);
  for (std::size_t i = 1; i < n; ++i) along[i] = along[i - 1] + point_distance(points[i], points[i - 1]);
  const float total = along.back();
  if (!(total > 1e-6f) || !std::isfinite(total)) return uniform;
  const std::size_t step = (n + 254) / 255;
  std::vector<std::array<float, 2>> out;
  auto emit = [&](std::size_t e) {
    const float p = e < pressures.size() && std::isfinite(pressures[e]) ? pressures[e] : 1.0f;
    out.push_back({along[e] / total, std::clamp(p, 0.05f, 1.0f)});
  };
  for (std::size_t e = 0; e < n - 1; e += step) emit(e);
  emit(n - 1);
  return out;
}

std::optional<ReshapedStretch> reshape_stretch(std::span<const SubPath> subpaths, const SubPath& stroke, float reach) {
  if (stroke.anchors.size() < 2) return std::nullopt;
  const VectorPoint from = stroke.anchors.front().pos, to = stroke.anchors.back().pos;
  const auto a = nearest_point_on_subpaths(subpaths, from);
  const auto b = nearest_point_on_subpaths(subpaths, to);
  const auto near = [reach](VectorPoint p, VectorPoint q) { return std::hypot(p[0] - q[0], p[1] - q[1]) <= reach; };
  if (!a || !b || a->subpath != b->subpath || !near(a->point, from) || !near(b->point, to)) return std::nullopt;
  auto spliced = splice_run_into_subpath(subpaths[a->subpath], a->segment, b->segment, stroke.anchors, a->t, b->t);
  if (!spliced) return std::nullopt;
  return ReshapedStretch{a->subpath, std::move(*spliced)};
}

}  // namespace quoril
