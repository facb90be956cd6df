/*
 * Builds shape outlines as anchors with cubic handles. The public builders fit a shape into the
 * box spanned by two points; live_shape_subpaths first bounds or replaces stored parameters, then
 * calls those builders, or arc_subpath for arcs. Cosine goes to x and sine to y, so with y down
 * growing angles run clockwise. Corner radii are just recorded on the anchors, and
 * arc_angle_handles reports stored radii and angles without those bounds applied.
 */
#include "vector/geometry/live_shapes.h"

#include <algorithm>
#include <cmath>

#include "common/assert.h"
#include "vector/geometry/cubic_runs.h"

namespace quoril {

namespace {

constexpr float kTwoPiF = 6.2831855f;
constexpr float kHalfPiF = 1.5707964f;

// With both handles on the point, the segment between two such anchors is straight.
Anchor corner_at(VectorPoint p) { return Anchor{p, p, p, AnchorKind::Corner, 0.0f, CornerStyle::Round}; }

struct ShapeBox {
  VectorPoint c, h;
};
ShapeBox box_of(VectorPoint p, VectorPoint q) {
  return {{(p[0] + q[0]) / 2, (p[1] + q[1]) / 2}, {std::fabs(q[0] - p[0]) / 2, std::fabs(q[1] - p[1]) / 2}};
}

}  // namespace

SubPath rectangle_subpath(VectorPoint p, VectorPoint q) {
  // A NaN in q falls back to p's coordinate, which leaves that axis without extent.
  auto pick = [](float a, float b, bool lo) {
    if (b != b) return a;
    return lo ? std::min(a, b) : std::max(a, b);
  };
  const VectorPoint lo{pick(p[0], q[0], true), pick(p[1], q[1], true)};
  const VectorPoint hi{pick(p[0], q[0], false), pick(p[1], q[1], false)};
  return SubPath{{corner_at(lo), corner_at({hi[0], lo[1]}), corner_at(hi), corner_at({lo[0], hi[1]})}, true};
}

SubPath ellipse_subpath(VectorPoint p, VectorPoint q) {
  const auto [c, h] = box_of(p, q);
  // Handles reach kappa times the half size, the usual cubic fit of a quarter ellipse. For a box
  // from (0, 0) to (200, 100), the first anchor is (200, 50) and its out handle about (200, 77.6).
  const float kx = kEllipseKappa * h[0], ky = kEllipseKappa * h[1];
  auto smooth = [](VectorPoint at, VectorPoint in, VectorPoint out) {
    return Anchor{at, in, out, AnchorKind::Smooth, 0.0f, CornerStyle::Round};
  };
  SubPath s;
  s.closed = true;
  s.anchors = {
      smooth({c[0] + h[0], c[1]}, {c[0] + h[0], c[1] - ky}, {c[0] + h[0], c[1] + ky}),
      smooth({c[0], c[1] + h[1]}, {c[0] + kx, c[1] + h[1]}, {c[0] - kx, c[1] + h[1]}),
      smooth({c[0] - h[0], c[1]}, {c[0] - h[0], c[1] + ky}, {c[0] - h[0], c[1] - ky}),
      smooth({c[0], c[1] - h[1]}, {c[0] - kx, c[1] - h[1]}, {c[0] + kx, c[1] - h[1]}),
  };
  return s;
}

SubPath polygon_subpath(VectorPoint p, VectorPoint q, std::uint32_t count) {
  const auto [c, h] = box_of(p, q);
  const std::uint32_t n = std::clamp<std::uint32_t>(count, 3, kMaxShapeCount);
  SubPath s;
  s.closed = true;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Taking off a quarter turn puts the first vertex at the top centre. Count 3 gives -90, 30 and
    // 150 degrees, so the lower vertices sit just half the half-height below the centre.
    const float t = float(i) / float(n) * kTwoPiF - kHalfPiF;
    s.anchors.push_back(corner_at({c[0] + std::cos(t) * h[0], c[1] + std::sin(t) * h[1]}));
  }
  return s;
}

SubPath star_subpath(VectorPoint p, VectorPoint q, std::uint32_t count, float ratio) {
  const auto [c, h] = box_of(p, q);
  const std::uint32_t m = 2 * std::clamp<std::uint32_t>(count, 3, kMaxShapeCount);
  SubPath s;
  s.closed = true;
  for (std::uint32_t i = 0; i < m; ++i) {
    const float t = float(i) / float(m) * kTwoPiF - kHalfPiF;
    // Even steps are tips and odd ones notches; 5 points make 10 anchors 36 degrees apart. The
    // ratio is used as given, so bounding it is up to the caller.
    const float r = i % 2 == 0 ? 1.0f : ratio;
    s.anchors.push_back(corner_at({c[0] + std::cos(t) * r * h[0], c[1] + std::sin(t) * r * h[1]}));
  }
  return s;
}

SubPath spiral_subpath(VectorPoint p, VectorPoint q, float turns, float inner) {
  const auto [c, h] = box_of(p, q);
  turns = std::isfinite(turns) ? std::clamp(turns, 0.25f, 50.0f) : 3.0f;
  inner = std::isfinite(inner) ? std::clamp(inner, 0.0f, 0.95f) : 0.0f;
  // Eight segments per turn keep each within 45 degrees: 3 turns make 24 segments and 25 anchors.
  const auto count = std::max<std::uint32_t>(1, std::uint32_t(std::ceil(8.0f * turns)));
  const float total = turns * kTwoPiF, step = total / float(count);
  // g is the radius gained per radian, so r runs from inner at the start to 1 at the end. k scales
  // the derivative by angle into a cubic handle for one step.
  const float k = 4.0f / 3.0f * std::tan(step / 4.0f), g = (1.0f - inner) / total;
  SubPath s;
  for (std::uint32_t i = 0; i <= count; ++i) {
    const float t = float(i) * step, r = inner + t * g;
    const VectorPoint at{c[0] + r * std::cos(t) * h[0], c[1] + r * std::sin(t) * h[1]};
    const VectorPoint tan{(g * std::cos(t) - r * std::sin(t)) * h[0] * k, (g * std::sin(t) + r * std::cos(t)) * h[1] * k};
    s.anchors.push_back(Anchor{at, {at[0] - tan[0], at[1] - tan[1]}, {at[0] + tan[0], at[1] + tan[1]},
                               AnchorKind::Smooth, 0.0f, CornerStyle::Round});
  }
  // An open end has no segment on its outer side, so the unused handle is folded onto the anchor.
  s.anchors.front().in_handle = s.anchors.front().pos;
  s.anchors.front().kind = AnchorKind::Corner;
  s.anchors.back().out_handle = s.anchors.back().pos;
  s.anchors.back().kind = AnchorKind::Corner;
  return s;
}

namespace {

float at_least(float v, float lo) { return v >= lo ? v : lo; }  // NaN gives lo

SubPath arc_subpath(const LiveArc& arc, VectorPoint box_c) {
  const VectorPoint centre = std::isfinite(arc.cx) && std::isfinite(arc.cy) ? VectorPoint{arc.cx, arc.cy} : box_c;
  const float rx = at_least(arc.rx, 0.1f), ry = at_least(arc.ry, 0.1f);
  const float start_deg = std::isfinite(arc.start) ? arc.start : 0.0f;
  const float start = start_deg * 0.017453292f;
  float sweep_deg = 0;
  // fmod keeps the dividend's sign, hence the added turn: start 350 and end 20 give -330, then 30.
  // Equal angles give 0, which, like a non-finite end, becomes a full turn below.
  if (std::isfinite(arc.end)) {
    sweep_deg = std::fmod(arc.end - start_deg, 360.0f);
    if (sweep_deg < 0) sweep_deg += 360.0f;
  }
  const float sweep = sweep_deg < 0.001f ? kTwoPiF : sweep_deg * 0.017453292f;
  // Segments span at most a quarter turn, so 270 degrees takes 3. For a full quarter k is about
  // 0.5523, matching the ellipse constant.
  const auto n = std::max<std::uint32_t>(1, std::uint32_t(std::ceil(sweep / kHalfPiF)));
  const float step = sweep / float(n), k = 4.0f / 3.0f * std::tan(step / 4.0f);
  SubPath s;
  for (std::uint32_t i = 0; i <= n; ++i) {
    const float t = start + float(i) * step;
    const VectorPoint at{centre[0] + std::cos(t) * rx, centre[1] + std::sin(t) * ry};
    const VectorPoint tan{-std::sin(t) * rx * k, std::cos(t) * ry * k};
    Anchor a{at, {at[0] - tan[0], at[1] - tan[1]}, {at[0] + tan[0], at[1] + tan[1]}, AnchorKind::Smooth, 0.0f,
             CornerStyle::Round};
    if (i == 0) a.in_handle = at, a.kind = AnchorKind::Corner;
    if (i == n) a.out_handle = at, a.kind = AnchorKind::Corner;
    s.anchors.push_back(a);
  }
  // After a full turn the last anchor lies on the first. It is dropped, but its in handle must
  // pass to the first or the closing segment would lose its curve. The limit sits just below a
  // full turn so that a rounded sweep still closes, and the mode is ignored.
  if (sweep >= 6.2830853f) {
    QUORIL_ASSERT(s.anchors.size() >= 2, "at least two anchors");
    const Anchor last = s.anchors.back();
    s.anchors.pop_back();
    s.anchors.front().in_handle = last.in_handle;
    s.anchors.front().kind = AnchorKind::Smooth;
    s.closed = true;
    return s;
  }
  // Mode 2 closes through the centre as a wedge, mode 1 by a straight chord; other values leave
  // the arc open.
  if (arc.mode == 2) {
    s.anchors.push_back(corner_at(centre));
    s.closed = true;
  } else if (arc.mode == 1) {
    s.closed = true;
  }
  return s;
}

float corner_or_zero(float corner) { return std::isfinite(corner) && corner > 0 ? corner : 0.0f; }

}  // namespace

std::vector<SubPath> live_shape_subpaths(const std::optional<LiveData>& live, VectorPoint mn, VectorPoint mx) {
  if (!live) return {};
  const VectorPoint c{(mn[0] + mx[0]) / 2, (mn[1] + mx[1]) / 2};
  auto square = [&](float r) { return std::pair{VectorPoint{c[0] - r, c[1] - r}, VectorPoint{c[0] + r, c[1] + r}}; };
  if (const auto* rect = std::get_if<LiveRect>(&*live)) {
    SubPath s = rectangle_subpath(mn, {mn[0] + at_least(rect->w, 0.1f), mn[1] + at_least(rect->h, 0.1f)});
    // Radii go in anchor order: top left, top right, bottom right, bottom left. A NaN radius fails
    // the comparison and becomes 0.
    for (std::size_t k = 0; k < 4; ++k) s.anchors[k].corner_radius = rect->corner[k] > 0 ? rect->corner[k] : 0.0f;
    return {s};
  }
  if (const auto* e = std::get_if<LiveEllipse>(&*live)) {
    const float rx = at_least(e->rx, 0.1f), ry = at_least(e->ry, 0.1f);
    return {ellipse_subpath({c[0] - rx, c[1] - ry}, {c[0] + rx, c[1] + ry})};
  }
  if (const auto* arc = std::get_if<LiveArc>(&*live)) return {arc_subpath(*arc, c)};
  if (const auto* poly = std::get_if<LivePolygon>(&*live)) {
    const auto [a, b] = square(at_least(poly->radius, 0.1f));
    SubPath s = polygon_subpath(a, b, poly->sides);
    for (Anchor& an : s.anchors) an.corner_radius = corner_or_zero(poly->corner);
    return {s};
  }
  if (const auto* star = std::get_if<LiveStar>(&*live)) {
    // Radii 20 and 50 give 0.4. clamp passes NaN through, so a NaN inner radius is caught by the
    // self-comparison below and becomes 0.5.
    const float ratio = star->r_outer > 0.001f ? std::clamp(star->r_inner / star->r_outer, 0.05f, 0.95f) : 0.5f;
    const auto [a, b] = square(at_least(star->r_outer, 0.1f));
    SubPath s = star_subpath(a, b, star->points, ratio == ratio ? ratio : 0.5f);
    for (Anchor& an : s.anchors) an.corner_radius = corner_or_zero(star->corner);
    return {s};
  }
  if (const auto* spiral = std::get_if<LiveSpiral>(&*live)) {
    const auto [a, b] = square(at_least(spiral->radius, 0.1f));
    return {spiral_subpath(a, b, spiral->turns, spiral->inner)};
  }
  if (const auto* line = std::get_if<LiveLine>(&*live)) {
    return {SubPath{{corner_at({mn[0], c[1]}), corner_at({mn[0] + at_least(line->len, 0.1f), c[1]})}, false}};
  }
  return {};
}

std::optional<ArcHandles> arc_angle_handles(const VectorObject& object) {
  if (!object.live) return std::nullopt;
  if (const auto* e = std::get_if<LiveEllipse>(&*object.live)) {
    ArcHandles h;
    const auto box = object_bounds(object, kIdentityTransform);
    h.centre = box ? VectorPoint{((*box)[0] + (*box)[2]) / 2, ((*box)[1] + (*box)[3]) / 2} : VectorPoint{0.5f, 0};
    h.radii = {e->rx, e->ry};
    h.handles = {{ArcHandleKind::End, 0.0f}};
    return h;
  }
  if (const auto* arc = std::get_if<LiveArc>(&*object.live)) {
    // No handles without a finite centre, although arc_subpath still draws such an arc around the
    // box centre.
    if (!std::isfinite(arc->cx) || !std::isfinite(arc->cy)) return std::nullopt;
    return ArcHandles{{arc->cx, arc->cy}, {arc->rx, arc->ry}, {{ArcHandleKind::Start, arc->start}, {ArcHandleKind::End, arc->end}}};
  }
  return std::nullopt;
}

}  // namespace quoril
