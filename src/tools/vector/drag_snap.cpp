#include "tools/vector/drag_snap.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "vector/geometry/cubic_runs.h"

namespace quoril {

namespace {

constexpr float kEighth = 0.78539816f;  // pi / 4

float round_half_away(float v) { return std::trunc(v + std::copysign(0.5f, v)); }

// The nearest line within `tolerance` of `v` (the earlier on a tie).
std::optional<DragSnapLine> nearest_line(std::span<const DragSnapLine> lines, float v, float tolerance) {
  std::optional<DragSnapLine> best;
  float best_d = 0;
  for (const DragSnapLine& l : lines) {
    const float d = std::fabs(l.value - v);
    if (!(d <= tolerance)) continue;
    if (!best || d < best_d) {
      best = l;
      best_d = d;
    }
  }
  return best;
}

// One candidate of the smart guides: a line and the extent of what it comes from.
struct Candidate {
  float value = 0, from = 0, to = 0;
};

// The smallest adjustment within `tolerance` that puts one of the features onto a candidate.
std::optional<float> align_features(std::span<const float> features, std::span<const Candidate> candidates,
                                    float tolerance) {
  std::optional<float> best;
  for (float f : features)
    for (const Candidate& c : candidates) {
      const float d = c.value - f;
      if (std::fabs(d) <= tolerance && (!best || std::fabs(d) < std::fabs(*best))) best = d;
    }
  return best;
}

}  // namespace

SnapTargets build_snap_targets(std::span<const std::pair<const VectorObject*, VectorTransform>> objects,
                               const std::vector<std::uint64_t>& excluded, const SnapTargetOptions& options,
                               float canvas_w, float canvas_h, std::span<const float> vertical_guides,
                               std::span<const float> horizontal_guides, float grid_spacing) {
  SnapTargets t;
  if (!options.anchors && !options.guides && !options.grid && !options.edges) return t;
  for (const auto& [object, world] : objects) {
    if (std::find(excluded.begin(), excluded.end(), object->id) != excluded.end()) continue;
    if (options.anchors)
      for (const SubPath& s : object->subpaths)
        for (const Anchor& a : s.anchors) t.points.push_back(apply_transform(world, a.pos));
    if (options.edges)
      if (const auto b = object_bounds(*object, world)) {
        for (float x : {(*b)[0], ((*b)[0] + (*b)[2]) / 2, (*b)[2]}) t.vertical.push_back({x, SnapKind::Edge});
        for (float y : {(*b)[1], ((*b)[1] + (*b)[3]) / 2, (*b)[3]}) t.horizontal.push_back({y, SnapKind::Edge});
      }
  }
  if (options.edges) {
    for (float x : {0.0f, canvas_w / 2, canvas_w}) t.vertical.push_back({x, SnapKind::Edge});
    for (float y : {0.0f, canvas_h / 2, canvas_h}) t.horizontal.push_back({y, SnapKind::Edge});
  }
  if (options.guides) {
    for (float x : vertical_guides) t.vertical.push_back({x, SnapKind::Guide});
    for (float y : horizontal_guides) t.horizontal.push_back({y, SnapKind::Guide});
  }
  if (options.grid && grid_spacing > 0) t.grid = grid_spacing;
  return t;
}

const char* snap_kind_label_key(SnapKind kind) {
  switch (kind) {
    case SnapKind::Anchor: return "canvas.snap.anchor";
    case SnapKind::Guide: return "canvas.snap.guide";
    case SnapKind::Grid: return "canvas.snap.grid";
    case SnapKind::Edge: return "canvas.snap.edge";
    case SnapKind::None: break;
  }
  return nullptr;
}

SnapHit resolve_snap_point(const SnapTargets& targets, VectorPoint p, float tolerance) {
  SnapHit out{p, p, SnapKind::None};
  if (!(tolerance > 0) || !std::isfinite(tolerance) || !std::isfinite(p[0]) || !std::isfinite(p[1])) return out;
  std::optional<VectorPoint> best;
  float best_d = 0;
  for (VectorPoint q : targets.points) {
    const float d = std::hypot(q[0] - p[0], q[1] - p[1]);
    if (d <= tolerance && (!best || d < best_d)) {
      best = q;
      best_d = d;
    }
  }
  if (best) return {*best, *best, SnapKind::Anchor};
  const auto x = nearest_line(targets.vertical, p[0], tolerance);
  const auto y = nearest_line(targets.horizontal, p[1], tolerance);
  if (x) out.point[0] = x->value;
  if (y) out.point[1] = y->value;
  const bool grid = targets.grid > 0 && std::isfinite(targets.grid);
  if (grid && !x) out.point[0] = round_half_away(p[0] / targets.grid) * targets.grid;
  if (grid && !y) out.point[1] = round_half_away(p[1] / targets.grid) * targets.grid;
  // With both axes on lines a guide on x names the hit, else the y line does.
  if (x && y) out.kind = x->kind == SnapKind::Guide ? SnapKind::Guide : y->kind;
  else if (x || y) out.kind = x ? x->kind : y->kind;
  else if (grid) out.kind = SnapKind::Grid;
  out.marker = out.point;
  return out;
}

std::pair<bool, float> snap_box_edges(const SnapTargets& targets, float low, float centre, float high, bool vertical,
                                      float tolerance) {
  std::optional<float> best;
  auto consider = [&](float d) {
    if (std::fabs(d) <= tolerance && (!best || std::fabs(d) < std::fabs(*best))) best = d;
  };
  const std::vector<DragSnapLine>& lines = vertical ? targets.vertical : targets.horizontal;
  const bool grid = targets.grid > 0 && std::isfinite(targets.grid);
  for (float f : {low, centre, high}) {
    for (const DragSnapLine& l : lines) consider(l.value - f);
    if (grid) consider(round_half_away(f / targets.grid) * targets.grid - f);
  }
  return {best.has_value(), best.value_or(0.0f)};
}

float snap_tolerance(float zoom) { return 8.0f / std::max(zoom, 0.05f); }

VectorPoint constrain_offset_45(VectorPoint d) {
  if (!(std::fabs(d[0]) >= 0.0001f) && !(std::fabs(d[1]) >= 0.0001f)) return d;
  const float a = round_half_away(std::atan2(d[1], d[0]) / kEighth) * kEighth;
  const float length = d[0] * std::cos(a) + d[1] * std::sin(a);
  return {length * std::cos(a), length * std::sin(a)};
}

DragSnap snap_drag_offset(const DragSnapInput& in, VectorPoint raw) {
  DragSnap out{raw, {}};
  const BoundsRect& b = in.start_bounds;
  const float xs[3] = {b[0] + raw[0], (b[0] + b[2]) / 2 + raw[0], b[2] + raw[0]};
  const float ys[3] = {b[1] + raw[1], (b[1] + b[3]) / 2 + raw[1], b[3] + raw[1]};
  const float t = snap_tolerance(in.zoom);
  std::optional<float> dx, dy;
  std::vector<Candidate> vertical, horizontal;
  if (in.smart_guides) {
    for (float x : {0.0f, in.canvas_w / 2, in.canvas_w}) vertical.push_back({x, 0, in.canvas_h});
    for (float y : {0.0f, in.canvas_h / 2, in.canvas_h}) horizontal.push_back({y, 0, in.canvas_w});
    for (const BoundsRect& o : in.others) {
      for (float x : {o[0], (o[0] + o[2]) / 2, o[2]}) vertical.push_back({x, o[1], o[3]});
      for (float y : {o[1], (o[1] + o[3]) / 2, o[3]}) horizontal.push_back({y, o[0], o[2]});
    }
    for (const DragSnapLine& l : in.targets.vertical)
      if (l.kind == SnapKind::Guide) vertical.push_back({l.value, 0, in.canvas_h});
    for (const DragSnapLine& l : in.targets.horizontal)
      if (l.kind == SnapKind::Guide) horizontal.push_back({l.value, 0, in.canvas_w});
    dx = align_features(xs, vertical, t);
    dy = align_features(ys, horizontal, t);
  }
  if (!dx)
    if (const auto [found, c] = snap_box_edges(in.targets, xs[0], xs[1], xs[2], true, t); found) dx = c;
  if (!dy)
    if (const auto [found, c] = snap_box_edges(in.targets, ys[0], ys[1], ys[2], false, t); found) dy = c;
  out.offset = {raw[0] + dx.value_or(0.0f), raw[1] + dy.value_or(0.0f)};
  if (!in.smart_guides) return out;
  const float k = 0.5f / std::max(in.zoom, 0.05f);
  const BoundsRect moved{b[0] + out.offset[0], b[1] + out.offset[1], b[2] + out.offset[0], b[3] + out.offset[1]};
  for (float x : {moved[0], (moved[0] + moved[2]) / 2, moved[2]})
    for (const Candidate& c : vertical)
      if (std::fabs(c.value - x) <= k) {
        out.guides.push_back({{c.value, std::min(c.from, moved[1])}, {c.value, std::max(c.to, moved[3])}});
        break;
      }
  for (float y : {moved[1], (moved[1] + moved[3]) / 2, moved[3]})
    for (const Candidate& c : horizontal)
      if (std::fabs(c.value - y) <= k) {
        out.guides.push_back({{std::min(c.from, moved[0]), c.value}, {std::max(c.to, moved[2]), c.value}});
        break;
      }
  return out;
}

}  // namespace quoril
