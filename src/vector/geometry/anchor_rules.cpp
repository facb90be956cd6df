/*
 * Keeps an anchor's two handles in step with its kind and turns pointer positions into anchor,
 * handle or corner radius values. Setting a kind reshapes the handles once, while a handle drag
 * goes through apply_handle_constraint so that the opposite handle follows. A drag first converts
 * the pointer to the object's own space, because anchors are stored there. Indices that name no
 * anchor lead to no change of that anchor.
 */
#include "vector/geometry/anchor_rules.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "vector/geometry/cubic_runs.h"

namespace quoril {

namespace {

VectorPoint sub(VectorPoint a, VectorPoint b) { return {a[0] - b[0], a[1] - b[1]}; }
VectorPoint add(VectorPoint a, VectorPoint b) { return {a[0] + b[0], a[1] + b[1]}; }
VectorPoint scale(VectorPoint a, float s) { return {a[0] * s, a[1] * s}; }
float len(VectorPoint v) { return std::hypot(v[0], v[1]); }

}  // namespace

void update_auto_handles(SubPath& s, std::size_t i) {
  const std::size_t n = s.anchors.size();
  if (i >= n) return;
  // At the end of an open path the missing neighbour is the anchor itself, so its distance is 0
  // and the outward handle falls on the anchor.
  const std::size_t prev = i > 0 ? i - 1 : (s.closed ? n - 1 : i);
  const std::size_t next = i + 1 < n ? i + 1 : (s.closed ? 0 : i);
  Anchor& p = s.anchors[i];
  const VectorPoint a = s.anchors[prev].pos, b = s.anchors[next].pos;
  const VectorPoint d = sub(b, a);
  // The lower bound avoids dividing by zero when both neighbours coincide. For anchors at x = 0, 3
  // and 9 the middle one gets u = (1, 0), an in handle at 3 - 1 = 2 and an out handle at 3 + 2 =
  // 5.
  const VectorPoint u = scale(d, 1.0f / std::max(len(d), 0.001f));
  p.in_handle = sub(p.pos, scale(u, len(sub(p.pos, a)) / 3.0f));
  p.out_handle = add(p.pos, scale(u, len(sub(b, p.pos)) / 3.0f));
}

void set_anchor_kind(SubPath& s, std::size_t i, AnchorKind kind) {
  if (i >= s.anchors.size()) return;
  Anchor& a = s.anchors[i];
  const bool retracted = a.in_handle == a.pos && a.out_handle == a.pos;
  switch (kind) {
    case AnchorKind::Corner:
      a.in_handle = a.out_handle = a.pos;
      break;
    case AnchorKind::Auto:
      update_auto_handles(s, i);
      break;
    case AnchorKind::Smooth:
    case AnchorKind::Symmetric: {
      // With both handles on the anchor there is no direction to keep, so one is taken from the
      // neighbours.
      if (retracted) {
        update_auto_handles(s, i);
        break;
      }
      // The longer handle sets the direction. With the anchor at (0, 0), out at (4, 0) and in at
      // (0, 2), Symmetric puts in at (-4, 0), while Smooth keeps its length of 2 and puts it at
      // (-2, 0).
      const float lo = len(sub(a.out_handle, a.pos)), li = len(sub(a.in_handle, a.pos));
      if (kind == AnchorKind::Symmetric) {
        if (lo >= li) {
          a.in_handle = sub(scale(a.pos, 2), a.out_handle);
        } else {
          a.out_handle = sub(scale(a.pos, 2), a.in_handle);
        }
      } else if (lo > 1e-6f && li > 1e-6f) {
        if (lo >= li) {
          a.in_handle = sub(a.pos, scale(sub(a.out_handle, a.pos), li / lo));
        } else {
          a.out_handle = sub(a.pos, scale(sub(a.in_handle, a.pos), lo / li));
        }
      }
      break;
    }
  }
  s.anchors[i].kind = kind;
}

// Here the handle just moved leads whatever its length, in contrast to set_anchor_kind, where the
// longer one does. Corner anchors fall through to the default, so their handles stay independent.
void apply_handle_constraint(Anchor& a, bool moved_in_handle) {
  if (a.kind == AnchorKind::Auto) a.kind = AnchorKind::Smooth;
  const VectorPoint m = moved_in_handle ? a.in_handle : a.out_handle;
  VectorPoint& o = moved_in_handle ? a.out_handle : a.in_handle;
  switch (a.kind) {
    case AnchorKind::Smooth: {
      const float lm = len(sub(m, a.pos)), lo = len(sub(o, a.pos));
      if (lm >= 1e-6f && lo >= 1e-6f) o = sub(a.pos, scale(sub(m, a.pos), lo / lm));
      break;
    }
    case AnchorKind::Symmetric:
      o = sub(scale(a.pos, 2), m);
      break;
    default:
      break;
  }
}

namespace {

VectorPoint to_local(const VectorTransform& t, VectorPoint w) {
  const float det = t[0] * t[3] - t[1] * t[2];
  // A matrix that cannot be inverted, or has a NaN determinant, gives the point back unconverted.
  if (!(std::fabs(det) >= 1e-12f)) return w;
  const float x = w[0] - t[4], y = w[1] - t[5];
  return {(t[3] * x - t[2] * y) / det, (-t[1] * x + t[0] * y) / det};
}

// The radius is how far the pointer lies from the corner along the bisector of its two edges, and
// 0 behind the corner. The cap keeps the rounding within half of the shorter edge: for a right
// angle with edges 10 and 20, t = tan(45°) = 1, so the radius stops at 5.
float corner_radius_at(const std::vector<SubPath>& subpaths, std::size_t si, std::size_t ai, VectorPoint local) {
  if (si >= subpaths.size() || subpaths[si].anchors.size() < 3 || ai >= subpaths[si].anchors.size()) return 0;
  const auto& anchors = subpaths[si].anchors;
  const std::size_t n = anchors.size();
  const VectorPoint p = anchors[ai].pos;
  const VectorPoint e1 = sub(anchors[(ai + n - 1) % n].pos, p), e2 = sub(anchors[(ai + 1) % n].pos, p);
  const float l1 = len(e1), l2 = len(e2);
  if (l1 < 0.001f || l2 < 0.001f) return 0;
  const VectorPoint u1 = scale(e1, 1 / l1), u2 = scale(e2, 1 / l2);
  VectorPoint b = add(u1, u2);
  const float lb = len(b);
  // Edges in opposite directions form a straight line, which has no bisector and nothing to round.
  if (lb < 1e-6f) return 0;
  b = scale(b, 1 / lb);
  // Rounding can push the dot product just past 1, where acos would return NaN.
  const float c = std::clamp(u1[0] * u2[0] + u1[1] * u2[1], -1.0f, 1.0f);
  const float t = std::tan(std::acos(c) / 2);
  const VectorPoint d = sub(local, p);
  const float along = std::max(0.0f, d[0] * b[0] + d[1] * b[1]);
  return std::min(std::min(l1, l2) * 0.5f * t, along);
}

}  // namespace

void drag_anchor_part(VectorObject& object, std::size_t si, std::size_t ai, AnchorPart part, VectorPoint world,
                      BreakHandles break_handles, std::span<const std::pair<std::size_t, std::size_t>> extra) {
  const VectorPoint local = to_local(object.transform, world);
  auto& subpaths = object.subpaths;
  const bool valid = si < subpaths.size() && ai < subpaths[si].anchors.size();
  switch (part) {
    case AnchorPart::Anchor: {
      if (!valid) return;
      Anchor& a = subpaths[si].anchors[ai];
      const VectorPoint d = sub(local, a.pos);
      a.pos = local, a.in_handle = add(a.in_handle, d), a.out_handle = add(a.out_handle, d);
      return;
    }
    case AnchorPart::InHandle:
    case AnchorPart::OutHandle: {
      if (!valid) return;
      Anchor& a = subpaths[si].anchors[ai];
      const bool in = part == AnchorPart::InHandle;
      (in ? a.in_handle : a.out_handle) = local;
      if (break_handles == BreakHandles::Yes) {
        // The kind is set directly because set_anchor_kind would pull both handles in and lose the
        // drag.
        a.kind = AnchorKind::Corner;
      } else {
        apply_handle_constraint(a, in);
      }
      return;
    }
    case AnchorPart::CornerRadius: {
      // Measured once at the dragged corner and then given to each target, so the other corners
      // are not capped by their own edges here.
      const float r = corner_radius_at(subpaths, si, ai, local);
      std::vector<std::pair<std::size_t, std::size_t>> targets{{si, ai}};
      for (const auto& e : extra) {
        // Skips pairs already listed, the dragged anchor included.
        if (std::find(targets.begin(), targets.end(), e) == targets.end()) targets.push_back(e);
      }
      for (auto [s, a] : targets) {
        if (s < subpaths.size() && a < subpaths[s].anchors.size() && anchor_is_plain_corner(subpaths[s], a)) {
          subpaths[s].anchors[a].corner_radius = r;
        }
      }
      return;
    }
  }
}

}  // namespace quoril
