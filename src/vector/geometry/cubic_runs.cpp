/*
 * Turns anchors into chains of cubics with the corner radii cut in, and folds control points into
 * boxes. The conversion first finds where the path arrives at and leaves each anchor, then joins
 * those points and puts the corner pieces between them. Appending to a BezPath maps the finished
 * run, so radii are cut in the object's own space, before the transform. The bounds read the
 * anchors directly and skip the conversion.
 */
#include "vector/geometry/cubic_runs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quoril {

namespace {

VectorPoint vsub(VectorPoint a, VectorPoint b) { return {a[0] - b[0], a[1] - b[1]}; }
VectorPoint vadd(VectorPoint a, VectorPoint b) { return {a[0] + b[0], a[1] + b[1]}; }
VectorPoint vscale(VectorPoint a, float s) { return {a[0] * s, a[1] * s}; }

bool runs_same_point(VectorPoint a, VectorPoint b) { return a[0] == b[0] && a[1] == b[1]; }

// Unit vector or zero when shorter than 1e-6.
VectorPoint unit_or_zero(VectorPoint v) {
  const float l = std::hypot(v[0], v[1]);
  if (!(l >= 1e-6f)) return {0, 0};
  return {v[0] / l, v[1] / l};
}

}  // namespace

bool anchor_is_plain_corner(const SubPath& subpath, std::size_t i) {
  const std::size_t n = subpath.anchors.size();
  if (n < 3 || i >= n) return false;
  if (!subpath.closed && (i == 0 || i == n - 1)) return false;
  const Anchor& a = subpath.anchors[i];
  if (a.kind != AnchorKind::Corner) return false;
  if (!runs_same_point(a.in_handle, a.pos) || !runs_same_point(a.out_handle, a.pos)) return false;
  const Anchor& prev = subpath.anchors[i == 0 ? n - 1 : i - 1];
  const Anchor& next = subpath.anchors[i + 1 == n ? 0 : i + 1];
  return runs_same_point(prev.out_handle, prev.pos) && runs_same_point(next.in_handle, next.pos);
}

std::optional<CubicRun> subpath_to_cubics(const SubPath& subpath) {
  const std::size_t n = subpath.anchors.size();
  if (n == 0) return std::nullopt;
  const auto& anchors = subpath.anchors;
  CubicRun run;
  if (n == 1) {
    run.start = anchors[0].pos;
    return run;
  }
  const std::size_t segment_count = subpath.closed ? n : n - 1;
  // The path enters anchor i at arrive[i] and goes on from leave[i]. Both stay on the anchor
  // unless its corner is cut, when they move to the two ends of the cut.
  std::vector<VectorPoint> arrive(n), leave(n);
  std::vector<std::optional<CubicSegment>> corner(n);
  for (std::size_t i = 0; i < n; ++i) arrive[i] = leave[i] = anchors[i].pos;

  for (std::size_t i = 0; i < n; ++i) {
    const Anchor& anchor = anchors[i];
    if (!(anchor.corner_radius > 0.0f) || !anchor_is_plain_corner(subpath, i)) continue;
    const VectorPoint p = anchor.pos;
    const VectorPoint a = anchors[i == 0 ? n - 1 : i - 1].pos;
    const VectorPoint b = anchors[i + 1 == n ? 0 : i + 1].pos;
    const float la = std::hypot(a[0] - p[0], a[1] - p[1]);
    const float lb = std::hypot(b[0] - p[0], b[1] - p[1]);
    if (!(la >= 0.001f) || !(lb >= 0.001f)) continue;
    const VectorPoint ua = vscale(vsub(a, p), 1.0f / la);
    const VectorPoint ub = vscale(vsub(b, p), 1.0f / lb);
    const float d0t = ua[0] * ub[0] + ua[1] * ub[1];
    const float theta = std::acos(std::clamp(d0t, -1.0f, 1.0f));
    // Near 0 or a half turn the tangent below goes to zero or grows without bound, so such corners
    // stay uncut. The negated test also turns NaN away.
    if (!(theta >= 0.001f && theta <= 3.1405928f)) continue;
    const float t = std::tan(theta / 2.0f);
    // Half the shorter edge is the limit, so the cuts at both ends of an edge cannot overlap: a
    // right angle with radius 10 between edges of 12 and 30 gives min(10, 6) = 6.
    const float d = std::min(anchor.corner_radius / t, 0.5f * std::min(la, lb));
    if (!(d > 0.001f)) continue;
    const VectorPoint pa = vadd(p, vscale(ua, d));
    const VectorPoint pb = vadd(p, vscale(ub, d));
    CubicSegment seg{pa, pa, pb, pb};
    switch (anchor.corner_style) {
      case CornerStyle::Round: {
        // t * d is the radius left after the limit above, and the arc turns through pi minus
        // theta. At a right angle with d = 10 the handles are about 5.52 long and point towards
        // the corner.
        const float k = 1.3333334f * std::tan((3.14159265f - theta) / 4.0f) * t * d;
        seg.c1 = vsub(pa, vscale(ua, k));
        seg.c2 = vsub(pb, vscale(ub, k));
        break;
      }
      case CornerStyle::Chamfer:
        break;
      default: {
        // This arc is centred on the corner with radius d and sweeps theta, so it curves the
        // opposite way to Round. wa and wb are perpendicular to their own edges, which makes them
        // the circle's tangents at pa and pb.
        const float k = d * std::tan(theta / 4.0f) * 1.3333334f;
        const VectorPoint wa = unit_or_zero(vsub(ub, vscale(ua, d0t)));
        const VectorPoint wb = unit_or_zero(vsub(ua, vscale(ub, d0t)));
        seg.c1 = vadd(pa, vscale(wa, k));
        seg.c2 = vadd(pb, vscale(wb, k));
        break;
      }
    }
    arrive[i] = pa;
    leave[i] = pb;
    corner[i] = seg;
  }

  run.segments.reserve(segment_count * 2);
  // On a closed sub-path the last k equals n and j wraps to 0, which gives the closing edge: three
  // anchors yield 0 to 1, 1 to 2 and 2 to 0.
  for (std::size_t k = 1; k <= segment_count; ++k) {
    const std::size_t j = k % n;
    const VectorPoint from = leave[k - 1], to = arrive[j];
    if (!corner[k - 1] && !corner[j]) {
      run.segments.push_back({from, anchors[k - 1].out_handle, anchors[j].in_handle, to});
    } else {
      // A cut corner implies straight edges on both sides. The anchors' own handles still sit on
      // the old corner points, so the new ends serve as handles instead.
      run.segments.push_back({from, from, to, to});
    }
    if (j != 0 && corner[j]) run.segments.push_back(*corner[j]);
  }
  // Corner 0 comes last because the run starts at leave[0], just past it; the outline then ends
  // where it began.
  if (subpath.closed && corner[0]) run.segments.push_back(*corner[0]);
  run.start = leave[0];
  return run;
}

namespace {

Vec2d widen(const VectorTransform& t, VectorPoint p) {
  const VectorPoint q = apply_transform(t, p);
  return {double(q[0]), double(q[1])};
}

}  // namespace

void append_subpath_to_bezpath(const SubPath& subpath, const VectorTransform& transform, BezPath& path) {
  const std::optional<CubicRun> run = subpath_to_cubics(subpath);
  if (!run) return;
  path.move_to(widen(transform, run->start));
  for (const CubicSegment& s : run->segments) {
    path.curve_to(widen(transform, s.c1), widen(transform, s.c2), widen(transform, s.to));
  }
  // A closed sub-path of one anchor has no segments and stays a bare Move.
  if (subpath.closed && !run->segments.empty()) path.close_path();
}

// Returns a reference to existing storage, so the object must outlive its use.
const std::vector<SubPath>& object_drawn_subpaths(const VectorObject& object) {
  if (object.live) {
    if (const auto* box = std::get_if<AdvancedBox>(&*object.live)) return (*box)->output;
    if (const auto* offset = std::get_if<LiveOffset>(&*object.live)) return offset->output;
  }
  return object.subpaths;
}

BezPath object_bezpath(const VectorObject& object, const VectorTransform& transform) {
  BezPath path;
  for (const SubPath& s : object_drawn_subpaths(object)) append_subpath_to_bezpath(s, transform, path);
  return path;
}

namespace {

// The largest text-on-path baseline the bounds read.
constexpr std::size_t kBoundsBaselinePoints = 16384;

// Starts inside out, with max below min, so the first ordinary point sets both sides and an
// untouched box can be recognised.
struct BoxFold {
  float min_x = std::numeric_limits<float>::max(), min_y = std::numeric_limits<float>::max();
  float max_x = -std::numeric_limits<float>::max(), max_y = -std::numeric_limits<float>::max();
  // NaN coordinates fail both comparisons and so are skipped one axis at a time.
  void add(VectorPoint p) {
    if (p[0] < min_x) min_x = p[0];
    if (p[0] > max_x) max_x = p[0];
    if (p[1] < min_y) min_y = p[1];
    if (p[1] > max_y) max_y = p[1];
  }
  void add_subpaths(const std::vector<SubPath>& subpaths, const VectorTransform& t) {
    for (const SubPath& s : subpaths) {
      for (const Anchor& a : s.anchors) {
        add(apply_transform(t, a.pos));
        add(apply_transform(t, a.in_handle));
        add(apply_transform(t, a.out_handle));
      }
    }
  }
  // Drops the whole point if either axis is not finite, unlike add, which lets infinities through.
  void add_layout_point(const VectorTransform& t, VectorPoint p) {
    const VectorPoint q = apply_transform(t, p);
    if (std::isfinite(q[0]) && std::isfinite(q[1])) add(q);
  }
};

}  // namespace

std::optional<BoundsRect> object_bounds(const VectorObject& object, const VectorTransform& transform) {
  BoxFold box;
  box.add_subpaths(object.subpaths, transform);
  if (object.live) {
    if (const auto* adv = std::get_if<AdvancedBox>(&*object.live)) box.add_subpaths((*adv)->output, transform);
    if (const auto* offset = std::get_if<LiveOffset>(&*object.live)) box.add_subpaths(offset->output, transform);
    if (const auto* text = std::get_if<LiveText>(&*object.live)) {
      switch (text->layout) {
        case TextLayoutKind::Area:
          for (VectorPoint p : {VectorPoint{0, 0}, VectorPoint{text->width, 0}, VectorPoint{text->width, text->height},
                                VectorPoint{0, text->height}, VectorPoint{0, 0}}) {
            box.add_layout_point(transform, p);
          }
          break;
        case TextLayoutKind::OnPath: {
          const std::size_t count = std::min(text->baseline.size(), kBoundsBaselinePoints);
          for (std::size_t i = 0; i < count; ++i) box.add_layout_point(transform, text->baseline[i]);
          break;
        }
        case TextLayoutKind::Point:
          // Text that is not empty adds no layout point here; empty text still gets a box, of zero
          // size at its origin.
          if (text->text.empty()) box.add_layout_point(transform, {0, 0});
          break;
      }
    }
  }
  if (!(box.max_x >= box.min_x)) return std::nullopt;
  return BoundsRect{box.min_x, box.min_y, box.max_x, box.max_y};
}

}  // namespace quoril
