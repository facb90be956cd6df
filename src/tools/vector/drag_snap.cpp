#include "tools/vector/drag_snap.h"

#include <algorithm>
#include <cmath>
#include <limits>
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
using Candidate = SortedSnapLines::Line;

// The lines of one axis as the sorted lines take them, in their order of precedence.
std::vector<Candidate> lines_of(const std::vector<DragSnapLine>& lines) {
  std::vector<Candidate> out;
  out.reserve(lines.size());
  for (const DragSnapLine& l : lines) out.push_back({l.value, 0, 0});
  return out;
}

// The smart guides' candidates in their order of precedence: the canvas's edges and centre,
// the other objects' edges and centres, the ruler guides.
void smart_candidates(const DragSnapInput& in, std::vector<Candidate>& vertical, std::vector<Candidate>& horizontal) {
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
}

// The segments to draw for the lines the moved box rests on: for each of its edges and centres
// on each axis, the first candidate `vertical_at` / `horizontal_at` finds within half a screen
// pixel, drawn out to cover both it and the box.
template <class VerticalAt, class HorizontalAt>
void add_guide_segments(const DragSnapInput& in, VectorPoint offset, VerticalAt vertical_at,
                        HorizontalAt horizontal_at, std::vector<GuideSegment>& out) {
  const BoundsRect& b = in.start_bounds;
  const float k = 0.5f / std::max(in.zoom, 0.05f);
  const BoundsRect moved{b[0] + offset[0], b[1] + offset[1], b[2] + offset[0], b[3] + offset[1]};
  for (float x : {moved[0], (moved[0] + moved[2]) / 2, moved[2]})
    if (const std::optional<Candidate> c = vertical_at(x, k))
      out.push_back({{c->value, std::min(c->from, moved[1])}, {c->value, std::max(c->to, moved[3])}});
  for (float y : {moved[1], (moved[1] + moved[3]) / 2, moved[3]})
    if (const std::optional<Candidate> c = horizontal_at(y, k))
      out.push_back({{std::min(c->from, moved[0]), c->value}, {std::max(c->to, moved[2]), c->value}});
}

// The first of `candidates` within `reach` of `at`.
std::optional<Candidate> first_within(std::span<const Candidate> candidates, float at, float reach) {
  for (const Candidate& c : candidates)
    if (std::fabs(c.value - at) <= reach) return c;
  return std::nullopt;
}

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

namespace {

// The tail of a point snap once no anchor is near: each axis onto its line (`x`, `y`), else
// the grid, and the kind that names the hit.
SnapHit lines_then_grid(const SnapTargets& targets, VectorPoint p, std::optional<DragSnapLine> x,
                        std::optional<DragSnapLine> y) {
  SnapHit out{p, p, SnapKind::None};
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

bool snappable(VectorPoint p, float tolerance) {
  return tolerance > 0 && std::isfinite(tolerance) && std::isfinite(p[0]) && std::isfinite(p[1]);
}

}  // namespace

SnapHit resolve_snap_point(const SnapTargets& targets, VectorPoint p, float tolerance) {
  if (!snappable(p, tolerance)) return {p, p, SnapKind::None};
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
  return lines_then_grid(targets, p, nearest_line(targets.vertical, p[0], tolerance),
                         nearest_line(targets.horizontal, p[1], tolerance));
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

bool past_drag_threshold(VectorPoint press, VectorPoint pointer, float zoom) {
  const float reach = kDragThresholdPoints / std::max(std::isfinite(zoom) ? zoom : 1.0f, 0.05f);
  // A pointer that is not finite has not left the press by any measure.
  return std::hypot(pointer[0] - press[0], pointer[1] - press[1]) > reach;
}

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
    smart_candidates(in, vertical, horizontal);
    dx = align_features(xs, vertical, t);
    dy = align_features(ys, horizontal, t);
  }
  if (!dx)
    if (const auto [found, c] = snap_box_edges(in.targets, xs[0], xs[1], xs[2], true, t); found) dx = c;
  if (!dy)
    if (const auto [found, c] = snap_box_edges(in.targets, ys[0], ys[1], ys[2], false, t); found) dy = c;
  out.offset = {raw[0] + dx.value_or(0.0f), raw[1] + dy.value_or(0.0f)};
  if (!in.smart_guides) return out;
  add_guide_segments(
      in, out.offset, [&](float x, float k) { return first_within(vertical, x, k); },
      [&](float y, float k) { return first_within(horizontal, y, k); }, out.guides);
  return out;
}

SortedSnapLines::SortedSnapLines(std::span<const Line> lines) {
  // By value, then order: among equal values the earliest line comes first and speaks for them all.
  std::vector<std::pair<float, std::uint32_t>> by_value;
  by_value.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (std::isfinite(lines[i].value)) by_value.emplace_back(lines[i].value, std::uint32_t(i));
  std::sort(by_value.begin(), by_value.end());
  for (const auto& [value, i] : by_value) {
    if (!values_.empty() && values_.back() == value) continue;
    values_.push_back(lines[i].value);
    order_.push_back(i);
    from_.push_back(lines[i].from);
    to_.push_back(lines[i].to);
  }
  // A segment tree over the positions: leaf n + p is position p, each parent the lower-order child.
  const std::size_t n = values_.size();
  tree_.resize(2 * n);
  for (std::size_t p = 0; p < n; ++p) tree_[n + p] = std::uint32_t(p);
  for (std::size_t i = n; i-- > 1;) {
    const std::uint32_t l = tree_[2 * i], r = tree_[2 * i + 1];
    tree_[i] = order_[l] < order_[r] ? l : r;
  }
}

std::optional<SortedSnapLines::Nearest> SortedSnapLines::nearest(float at, float tolerance) const {
  if (values_.empty() || !std::isfinite(at)) return std::nullopt;
  const std::size_t n = values_.size();
  const std::size_t i = std::size_t(std::lower_bound(values_.begin(), values_.end(), at) - values_.begin());
  float best = std::numeric_limits<float>::infinity();
  if (i > 0) best = std::fabs(values_[i - 1] - at);
  if (i < n) best = std::min(best, std::fabs(values_[i] - at));
  if (!(best <= tolerance)) return std::nullopt;
  // The distance grows (never shrinks) away from `at` on either side, so the equally near
  // values, rounding having made several so, sit together around it.
  std::optional<Nearest> out;
  auto take = [&](std::size_t j) {
    if (!out || order_[j] < out->order) out = Nearest{values_[j] - at, order_[j]};
  };
  for (std::size_t j = i; j < n && std::fabs(values_[j] - at) == best; ++j) take(j);
  for (std::size_t j = i; j-- > 0 && std::fabs(values_[j] - at) == best;) take(j);
  return out;
}

std::optional<SortedSnapLines::Line> SortedSnapLines::earliest_within(float at, float reach) const {
  if (values_.empty() || !std::isfinite(at) || std::isnan(reach)) return std::nullopt;
  const auto mid = std::lower_bound(values_.begin(), values_.end(), at);
  const auto low = std::partition_point(values_.begin(), mid, [&](float v) { return std::fabs(v - at) > reach; });
  const auto high = std::partition_point(mid, values_.end(), [&](float v) { return std::fabs(v - at) <= reach; });
  if (low == high) return std::nullopt;
  const std::size_t n = values_.size();
  std::optional<std::uint32_t> best;
  auto take = [&](std::uint32_t p) {
    if (!best || order_[p] < order_[*best]) best = p;
  };
  for (std::size_t l = std::size_t(low - values_.begin()) + n, r = std::size_t(high - values_.begin()) + n; l < r;
       l /= 2, r /= 2) {
    if (l & 1) take(tree_[l++]);
    if (r & 1) take(tree_[--r]);
  }
  return Line{values_[*best], from_[*best], to_[*best]};
}

namespace {

struct Correction {
  float d = 0;
  bool found = false;
};
// A later correction wins only when strictly nearer.
void prefer(Correction& best, float d, float tolerance) {
  if (std::fabs(d) <= tolerance && (!best.found || std::fabs(d) < std::fabs(best.d))) best = {d, true};
}

// The nearest smart-guide candidate of the box's three positions on one axis.
std::optional<float> align_indexed(std::span<const float> features, const SortedSnapLines& lines, float tolerance) {
  Correction best;
  for (float f : features)
    if (const auto c = lines.nearest(f, tolerance)) prefer(best, c->correction, tolerance);
  return best.found ? std::optional<float>(best.d) : std::nullopt;
}

// `snap_box_edges` through the index: per position, its nearest line, then the grid.
std::optional<float> box_edges_indexed(std::span<const float> features, const SortedSnapLines& lines, float grid,
                                       float tolerance) {
  Correction best;
  const bool on_grid = grid > 0 && std::isfinite(grid);
  for (float f : features) {
    if (const auto c = lines.nearest(f, tolerance)) prefer(best, c->correction, tolerance);
    if (on_grid) prefer(best, round_half_away(f / grid) * grid - f, tolerance);
  }
  return best.found ? std::optional<float>(best.d) : std::nullopt;
}

}  // namespace

DragSnapIndex::DragSnapIndex(const DragSnapInput& in)
    : lines_x(lines_of(in.targets.vertical)), lines_y(lines_of(in.targets.horizontal)) {
  if (!in.smart_guides) return;
  std::vector<Candidate> vertical, horizontal;
  smart_candidates(in, vertical, horizontal);
  guides_x = SortedSnapLines(vertical);
  guides_y = SortedSnapLines(horizontal);
}

DragSnap snap_drag_offset(const DragSnapInput& in, const DragSnapIndex& index, VectorPoint raw) {
  const float t = snap_tolerance(in.zoom);
  // The sorted lines answer for finite reaches only (a zoom that is not a number gives none).
  if (!std::isfinite(t)) return snap_drag_offset(in, raw);
  DragSnap out{raw, {}};
  const BoundsRect& b = in.start_bounds;
  const float xs[3] = {b[0] + raw[0], (b[0] + b[2]) / 2 + raw[0], b[2] + raw[0]};
  const float ys[3] = {b[1] + raw[1], (b[1] + b[3]) / 2 + raw[1], b[3] + raw[1]};
  std::optional<float> dx, dy;
  if (in.smart_guides) {
    dx = align_indexed(xs, index.guides_x, t);
    dy = align_indexed(ys, index.guides_y, t);
  }
  if (!dx) dx = box_edges_indexed(xs, index.lines_x, in.targets.grid, t);
  if (!dy) dy = box_edges_indexed(ys, index.lines_y, in.targets.grid, t);
  out.offset = {raw[0] + dx.value_or(0.0f), raw[1] + dy.value_or(0.0f)};
  if (!in.smart_guides) return out;
  add_guide_segments(
      in, out.offset, [&](float x, float k) { return index.guides_x.earliest_within(x, k); },
      [&](float y, float k) { return index.guides_y.earliest_within(y, k); }, out.guides);
  return out;
}

SnapPointIndex::SnapPointIndex(const SnapTargets& targets)
    : vertical(lines_of(targets.vertical)), horizontal(lines_of(targets.horizontal)) {
  // Anchors that are not finite lie at no finite distance from a point and are left out.
  std::vector<std::uint32_t> kept;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (std::size_t i = 0; i < targets.points.size(); ++i) {
    const VectorPoint q = targets.points[i];
    if (!std::isfinite(q[0]) || !std::isfinite(q[1])) continue;
    if (kept.empty()) x0 = x1 = q[0], y0 = y1 = q[1];
    x0 = std::min<double>(x0, q[0]), x1 = std::max<double>(x1, q[0]);
    y0 = std::min<double>(y0, q[1]), y1 = std::max<double>(y1, q[1]);
    kept.push_back(std::uint32_t(i));
  }
  if (kept.empty()) return;
  // About one anchor a cell when they are spread evenly; the tests are exact whatever the cells.
  const std::int64_t side = std::clamp<std::int64_t>(std::int64_t(std::ceil(std::sqrt(double(kept.size())))), 1, 1024);
  columns_ = rows_ = side;
  origin_x_ = x0, origin_y_ = y0;
  cell_w_ = x1 > x0 ? (x1 - x0) / double(side) : 1.0;
  cell_h_ = y1 > y0 ? (y1 - y0) / double(side) : 1.0;
  std::vector<std::uint32_t> count(std::size_t(columns_ * rows_) + 1, 0);
  std::vector<std::uint32_t> cell_of(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const VectorPoint q = targets.points[kept[k]];
    const std::int64_t r = std::clamp<std::int64_t>(row_of(q[1]), 0, rows_ - 1);
    cell_of[k] = std::uint32_t(r * columns_ + std::clamp<std::int64_t>(column_of(q[0]), 0, columns_ - 1));
    ++count[cell_of[k] + 1];
  }
  for (std::size_t c = 1; c < count.size(); ++c) count[c] += count[c - 1];
  cell_start_ = count;
  cell_points_.resize(kept.size());
  // In the targets' order within each cell.
  for (std::size_t k = 0; k < kept.size(); ++k) cell_points_[count[cell_of[k]]++] = kept[k];
}

std::int64_t SnapPointIndex::column_of(double x) const {
  return std::clamp<std::int64_t>(std::int64_t(std::floor(std::clamp((x - origin_x_) / cell_w_, -2.0, double(columns_) + 1))),
                                  -1, columns_);
}

std::int64_t SnapPointIndex::row_of(double y) const {
  return std::clamp<std::int64_t>(std::int64_t(std::floor(std::clamp((y - origin_y_) / cell_h_, -2.0, double(rows_) + 1))),
                                  -1, rows_);
}

std::optional<std::uint32_t> SnapPointIndex::nearest_point(const SnapTargets& targets, VectorPoint p,
                                                           float tolerance) const {
  if (cell_points_.empty()) return std::nullopt;
  // The cells the square around the point touches, and one more on every side for the
  // rounding of the cell arithmetic; each anchor in them is then measured as the scan would.
  auto clamp_column = [&](std::int64_t c) { return std::clamp<std::int64_t>(c, 0, columns_ - 1); };
  auto clamp_row = [&](std::int64_t r) { return std::clamp<std::int64_t>(r, 0, rows_ - 1); };
  const std::int64_t c_low = column_of(double(p[0]) - tolerance) - 1, c_high = column_of(double(p[0]) + tolerance) + 1;
  const std::int64_t r_low = row_of(double(p[1]) - tolerance) - 1, r_high = row_of(double(p[1]) + tolerance) + 1;
  std::optional<std::uint32_t> best;
  float best_d = 0;
  for (std::int64_t r = clamp_row(r_low); r <= clamp_row(r_high); ++r)
    for (std::int64_t c = clamp_column(c_low); c <= clamp_column(c_high); ++c) {
      const std::size_t cell = std::size_t(r * columns_ + c);
      for (std::uint32_t k = cell_start_[cell]; k < cell_start_[cell + 1]; ++k) {
        const std::uint32_t i = cell_points_[k];
        const VectorPoint q = targets.points[i];
        const float d = std::hypot(q[0] - p[0], q[1] - p[1]);
        if (d <= tolerance && (!best || d < best_d || (d == best_d && i < *best))) {
          best = i;
          best_d = d;
        }
      }
    }
  return best;
}

SnapHit resolve_snap_point(const SnapTargets& targets, const SnapPointIndex& index, VectorPoint p, float tolerance) {
  if (!snappable(p, tolerance)) return {p, p, SnapKind::None};
  if (const auto i = index.nearest_point(targets, p, tolerance)) {
    const VectorPoint q = targets.points[*i];
    return {q, q, SnapKind::Anchor};
  }
  auto line = [](const std::vector<DragSnapLine>& lines, const SortedSnapLines& sorted, float at,
                 float tolerance) -> std::optional<DragSnapLine> {
    if (const auto n = sorted.nearest(at, tolerance)) return lines[n->order];
    return std::nullopt;
  };
  return lines_then_grid(targets, p, line(targets.vertical, index.vertical, p[0], tolerance),
                         line(targets.horizontal, index.horizontal, p[1], tolerance));
}

}  // namespace quoril
