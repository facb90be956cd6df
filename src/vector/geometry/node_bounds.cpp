/*
 * Measures and tests a tree of groups and objects by walking it with an explicit stack, where each
 * entry pairs a node with the transform built up from its ancestors. Quick and exact bounds share
 * one walk and differ in the leaf function that measures an object; lookup by id wraps the quick
 * one. The redraw region joins the quick bounds, grown by the stroke reach, of nodes present in
 * just one of two lists. Click and marquee tests return at the first object that is hit.
 */
#include "vector/geometry/node_bounds.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "common/numeric.h"

namespace quoril {

namespace {

// Where one value is not a number, the other is kept.
BoundsRect unite(const BoundsRect& a, const BoundsRect& b) {
  return {min_keep_nan(a[0], b[0]), min_keep_nan(a[1], b[1]), max_keep_nan(a[2], b[2]), max_keep_nan(a[3], b[3])};
}

// Calls leaf on the node itself, or on each object below it, and unites the boxes. Objects that
// yield no box are left out, so a group without a measurable object gives none.
template <class Leaf>
std::optional<BoundsRect> group_or_leaf(const VectorNode& node, const VectorTransform& t, Leaf leaf) {
  if (const VectorGroup* g = node.group()) {
    const VectorTransform inner = compose_transforms(t, g->transform);
    std::optional<BoundsRect> acc;
    // Trees come from files: walk groups with an explicit stack.
    std::vector<std::pair<const VectorNode*, VectorTransform>> stack;
    for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) stack.emplace_back(it->get(), inner);
    while (!stack.empty()) {
      // Copied, not referenced: the pop destroys the entry, and the pushes below may move the
      // stack's storage.
      auto [n, tr] = stack.back();
      stack.pop_back();
      if (const VectorGroup* sub = n->group()) {
        const VectorTransform deeper = compose_transforms(tr, sub->transform);
        for (auto it = sub->children.rbegin(); it != sub->children.rend(); ++it) stack.emplace_back(it->get(), deeper);
        continue;
      }
      if (auto r = leaf(*n->object(), tr)) acc = acc ? unite(*acc, *r) : *r;
    }
    return acc;
  }
  return leaf(*node.object(), t);
}

// The transform handed to bounds is that of the node's ancestors. The node's own is left out
// because bounds composes it itself; adding it here would apply it twice.
template <class Bounds>
std::optional<BoundsRect> find_bounds(const VectorNodeList& nodes, std::uint64_t id, const VectorTransform& t,
                                      Bounds bounds) {
  std::vector<std::pair<const VectorNode*, VectorTransform>> stack;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.emplace_back(it->get(), t);
  while (!stack.empty()) {
    auto [n, tr] = stack.back();
    stack.pop_back();
    if (n->id() == id) return bounds(*n, tr);
    if (const VectorGroup* g = n->group()) {
      const VectorTransform inner = compose_transforms(tr, g->transform);
      // Pushed last child first, so that the first child is popped next and the search runs in
      // stored order. With a repeated id this decides which node is found.
      for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) stack.emplace_back(it->get(), inner);
    }
  }
  return std::nullopt;
}

// The exact box of a cubic: its ends and the points where a coordinate's derivative is 0.
void fold_cubic(const CubicBez& c, BoundsRect& box, bool& any) {
  auto add = [&](Vec2d p) {
    const BoundsRect r{float(p.x), float(p.y), float(p.x), float(p.y)};
    // The first point replaces the box instead of joining it; otherwise the caller's zero
    // rectangle would stretch the result to the origin.
    box = any ? unite(box, r) : r;
    any = true;
  };
  add(c.p0);
  add(c.p3);
  for (int axis = 0; axis < 2; ++axis) {
    auto v = [&](Vec2d p) { return axis == 0 ? p.x : p.y; };
    // Ends 0 and 0 with controls 1 and 1 give a = 0, b = -2 and d = 1, so the one root is t = 0.5,
    // where the value is 0.75: the box stops there and not at the controls' 1.
    const double a = -v(c.p0) + 3 * v(c.p1) - 3 * v(c.p2) + v(c.p3);
    const double b = 2 * (v(c.p0) - 2 * v(c.p1) + v(c.p2));
    const double d = v(c.p1) - v(c.p0);
    // The derivative over 3: a t² + b t + d. Its roots stay on the stack: this runs for
    // every curve of every path measured.
    double roots[2];
    int count = 0;
    // With a near 0 the quadratic formula would divide by almost nothing, so the linear equation
    // is solved instead. If b vanishes too, the derivative is constant and the ends suffice.
    if (std::fabs(a) < 1e-12) {
      if (std::fabs(b) > 1e-12) roots[count++] = -d / b;
    } else {
      const double disc = b * b - 4 * a * d;
      if (disc >= 0) {
        const double s = std::sqrt(disc);
        roots[count++] = (-b + s) / (2 * a);
        roots[count++] = (-b - s) / (2 * a);
      }
    }
    for (int i = 0; i < count; ++i)
      if (roots[i] > 0 && roots[i] < 1) add(c.eval(roots[i]));
  }
}

thread_local std::uint64_t exact_objects_measured = 0;

}  // namespace

std::uint64_t exact_bounds_objects_measured_on_this_thread() { return exact_objects_measured; }

std::optional<BoundsRect> node_bounds(const VectorNode& node, const VectorTransform& transform) {
  return group_or_leaf(node, transform, [](const VectorObject& o, const VectorTransform& t) {
    return object_bounds(o, compose_transforms(t, o.transform));
  });
}

std::optional<BoundsRect> find_node_bounds(const VectorNodeList& nodes, std::uint64_t id,
                                           const VectorTransform& transform) {
  return find_bounds(nodes, id, transform, node_bounds);
}

std::optional<BoundsRect> exact_node_bounds(const VectorNode& node, const VectorTransform& transform) {
  return group_or_leaf(node, transform, [](const VectorObject& o, const VectorTransform& t) -> std::optional<BoundsRect> {
    // Counts objects, not calls: measuring a group of three objects adds 3.
    ++exact_objects_measured;
    const VectorTransform world = compose_transforms(t, o.transform);
    const BezPath path = object_bezpath(o, world);
    BoundsRect box{0, 0, 0, 0};
    bool any = false;
    // A text box is laid out in its frame, and the frame is where the text lies: its empty
    // part too (a short text, or one not typed yet).
    const LiveText* text = o.live ? std::get_if<LiveText>(&*o.live) : nullptr;
    if (text && text->layout == TextLayoutKind::Area)
      for (const VectorPoint corner : {VectorPoint{0, 0}, VectorPoint{text->width, 0}, VectorPoint{text->width, text->height},
                                       VectorPoint{0, text->height}}) {
        const VectorPoint q = apply_transform(world, corner);
        if (!std::isfinite(q[0]) || !std::isfinite(q[1])) continue;
        // A cubic with four equal points adds just that point, since its derivative is 0
        // throughout.
        fold_cubic({Vec2d{q[0], q[1]}, Vec2d{q[0], q[1]}, Vec2d{q[0], q[1]}, Vec2d{q[0], q[1]}}, box, any);
      }
    if (path.empty()) return any ? std::optional<BoundsRect>(box) : std::nullopt;
    for_each_segment(path, [&](const PathSegment& s) {
      switch (s.kind) {
        case PathElementKind::Line:
          fold_cubic({s.p[0], s.p[0], s.p[1], s.p[1]}, box, any);
          break;
        case PathElementKind::Quad:
          // The same curve raised to a cubic: each control lies two thirds of the way from an end
          // to the quadratic's control, so 0, 3, 0 becomes 0, 2, 2, 0.
          fold_cubic({s.p[0], s.p[0] + (s.p[1] - s.p[0]) * (2.0 / 3), s.p[2] + (s.p[1] - s.p[2]) * (2.0 / 3), s.p[2]},
                     box, any);
          break;
        case PathElementKind::Cubic:
          fold_cubic({s.p[0], s.p[1], s.p[2], s.p[3]}, box, any);
          break;
        default:
          break;
      }
      return false;
    });
    return box;  // the zero rectangle when the path held no segment
  });
}

// How far one row can paint from the path; rows that are no stroke, invisible or without paint
// reach 0. Width 10 with miter limit 4 gives half = 5 and an extent of 20; a marker at either end
// raises that to 40.
float stroke_row_extent(const AppearanceItem& row) {
  if (row.kind != AppearanceRowKind::Stroke || !row.visible || std::holds_alternative<NoPaint>(row.paint)) return 0;
  float peak = 1;
  if (row.width_profile && !row.width_profile->empty()) {
    // -1 lies below every clamped entry, so a profile that stays under 1 lowers the peak. Entries
    // that are not finite count as 1.
    peak = -1;
    for (const auto& p : *row.width_profile) peak = std::max(peak, std::isfinite(p[1]) ? std::clamp(p[1], 0.0f, 1.5f) : 1.0f);
  }
  float half = std::max(row.width, 0.0f) * peak * 0.5f;
  if (row.align == 2) half *= 2;
  // A miter join may reach the miter limit times half the width from its corner, so the limit
  // scales the reach; below 1 it would shrink the plain stroke.
  float extent = std::max(row.miter_limit, 1.0f) * half;
  if (row.start_marker || row.end_marker) extent = std::max(extent, 4 * std::max(row.width, 1.0f));
  return extent;
}

float max_stroke_extent(const VectorNode& node) {
  float best = 0;
  std::vector<const VectorNode*> stack{&node};
  while (!stack.empty()) {
    const VectorNode* n = stack.back();
    stack.pop_back();
    if (const VectorGroup* g = n->group()) {
      for (const auto& c : g->children) stack.push_back(c.get());
      continue;
    }
    const VectorObject& o = *n->object();
    for (const AppearanceItem& r : o.appearance.rows) best = std::max(best, stroke_row_extent(r));
    if (o.live) {
      // The pieces of such a box carry appearance rows of their own, which may reach further than
      // the object's.
      if (const auto* adv = std::get_if<AdvancedBox>(&*o.live)) {
        for (const AdvancedPiece& piece : (*adv)->pieces)
          for (const AppearanceItem& r : piece.rows) best = std::max(best, stroke_row_extent(r));
      }
    }
  }
  return best;
}

std::optional<BoundsRect> changed_nodes_bounds(const VectorNodeList& before, const VectorNodeList& after) {
  std::unordered_set<const VectorNode*> in_before, in_after;
  for (const auto& n : before) in_before.insert(n.get());
  for (const auto& n : after) in_after.insert(n.get());
  std::optional<BoundsRect> acc;
  // A node replaced by an edit contributes twice: its new box through after and its old one
  // through before, so the region covers both the place it left and the place it took.
  auto contribute = [&](const VectorNode& n) {
    const auto b = node_bounds(n, kIdentityTransform);
    if (!b) return;
    // The quick box ignores strokes, so their reach is added on every side. The extra 2 leaves a
    // margin even where no stroke is visible.
    const float pad = max_stroke_extent(n) + 2;
    const BoundsRect grown{(*b)[0] - pad, (*b)[1] - pad, (*b)[2] + pad, (*b)[3] + pad};
    acc = acc ? unite(*acc, grown) : grown;
  };
  for (const auto& n : after)
    if (!in_before.contains(n.get())) contribute(*n);
  for (const auto& n : before)
    if (!in_after.contains(n.get())) contribute(*n);
  return acc;
}

bool hit_test_node_tree(const ObjectHitTest& hit, const VectorNode& node, const VectorTransform& transform,
                        VectorPoint point, float tolerance) {
  std::vector<std::pair<const VectorNode*, VectorTransform>> stack{{&node, transform}};
  while (!stack.empty()) {
    auto [n, t] = stack.back();
    stack.pop_back();
    // Tested before the group check, so that a hidden or locked group drops its whole subtree.
    if (n->hidden() || n->locked()) continue;
    if (const VectorGroup* g = n->group()) {
      const VectorTransform inner = compose_transforms(t, g->transform);
      for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) stack.emplace_back(it->get(), inner);
      continue;
    }
    const VectorObject& o = *n->object();
    if (hit(o, compose_transforms(t, o.transform), point, tolerance)) return true;
  }
  return false;
}

namespace {

bool inside(const BoundsRect& r, VectorPoint p) { return p[0] >= r[0] && p[0] <= r[2] && p[1] >= r[1] && p[1] <= r[3]; }

// Works from cheap to costly: reject by box, then look for a curve point inside the rectangle,
// then ask the click test. Boxes that merely touch the rectangle go on to the finer tests.
bool marquee_hits_object(const ObjectHitTest& hit, const VectorObject& o, const VectorTransform& world,
                         const BoundsRect& rect) {
  const auto box = object_bounds(o, world);
  if (!box || (*box)[2] < rect[0] || (*box)[0] > rect[2] || (*box)[3] < rect[1] || (*box)[1] > rect[3]) return false;
  for (const SubPath& s : o.subpaths) {
    const auto run = subpath_to_cubics(s);
    if (!run) continue;
    if (inside(rect, apply_transform(world, run->start))) return true;
    for (const CubicSegment& seg : run->segments) {
      // Eight samples per segment, the last at its end. With the run's start tested above, the
      // loop can begin at k = 1.
      for (int k = 1; k <= 8; ++k) {
        const float t = float(k) / 8.0f;
        auto l = [t](VectorPoint a, VectorPoint b) { return VectorPoint{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t}; };
        const VectorPoint a = l(seg.from, seg.c1), b = l(seg.c1, seg.c2), c = l(seg.c2, seg.to);
        // Repeated interpolation evaluates the cubic at t in the object's own space; only the
        // resulting point needs the world transform.
        if (inside(rect, apply_transform(world, l(l(a, b), l(b, c))))) return true;
      }
    }
  }
  // No sampled point lies inside, yet the marquee may sit wholly within a filled shape, so its
  // centre is tested like a click.
  return hit(o, world, {(rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2}, 0.5f);
}

}  // namespace

bool marquee_hits_node(const ObjectHitTest& hit, const VectorNode& node, const VectorTransform& transform,
                       const BoundsRect& rect) {
  std::vector<std::pair<const VectorNode*, VectorTransform>> stack{{&node, transform}};
  while (!stack.empty()) {
    auto [n, t] = stack.back();
    stack.pop_back();
    if (n->hidden()) continue;
    if (const VectorGroup* g = n->group()) {
      const VectorTransform inner = compose_transforms(t, g->transform);
      for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) stack.emplace_back(it->get(), inner);
      continue;
    }
    const VectorObject& o = *n->object();
    if (marquee_hits_object(hit, o, compose_transforms(t, o.transform), rect)) return true;
  }
  return false;
}

}  // namespace quoril
