/*
 * Finds the part of a path under a press and applies the drag that follows. The pick functions
 * measure distances after mapping points into the layer's space, and hand back ids and indices
 * instead of pointers. The two drag functions look the object up again by its id, map the pointer
 * into the space their edit works in, and change the object inside the edit_node_by_id callback.
 * There they also settle whether the live-shape parameters are updated, kept or dropped. The mask
 * functions stand apart from the tree and work on the subpaths and planes they are given.
 */
#include "tools/vector/direct_parts.h"

#include <algorithm>
#include <cmath>

#include "tools/vector/object_picks.h"
#include "tools/vector/points.h"
#include "vector/geometry/anchor_rules.h"
#include "vector/geometry/on_canvas.h"
#include "vector/geometry/path_query.h"
#include "vector/leaf_walkers.h"
#include "vector/tree_walk.h"
#include "vector/width_profiles.h"

namespace quoril {

namespace {

// `object` is borrowed, not owned. The drag functions use it only to work out transforms before
// the edit, and fetch the object afresh from the node inside the callback.
struct FoundLeaf {
  const VectorObject* object = nullptr;
  VectorTransform world = kIdentityTransform;
};

// The reachable leaf with the id and its world transform; text, clones and advanced objects
// have no anchors of their own to edit.
std::optional<FoundLeaf> path_leaf(const VectorNodeList& nodes, std::uint64_t id) {
  std::vector<EditableLeaf> leaves;
  editable_node_leaves(nodes, kIdentityTransform, 0, leaves);
  for (const EditableLeaf& leaf : leaves) {
    const VectorObject* o = leaf.node->object();
    if (!o || o->id != id) continue;
    if (o->live && (std::holds_alternative<AdvancedBox>(*o->live) || std::holds_alternative<LiveClone>(*o->live) ||
                    std::holds_alternative<LiveText>(*o->live)))
      return std::nullopt;
    return FoundLeaf{o, leaf.world};
  }
  return std::nullopt;
}

// The transform of the leaf's parent (the world without the object's own transform).
std::optional<VectorTransform> parent_of(const FoundLeaf& leaf) {
  // The world is the parent's transform composed with the object's own, so composing it with the
  // inverse of the own one leaves the parent's. An own transform without an inverse gives no
  // result, and the object then shows no corner widgets.
  const auto own = invert_affine_2d(leaf.object->transform);
  if (!own) return std::nullopt;
  return compose_transforms(leaf.world, *own);
}

void refresh_auto_handles(SubPath& s) {
  for (std::size_t i = 0; i < s.anchors.size(); ++i)
    if (s.anchors[i].kind == AnchorKind::Auto) update_auto_handles(s, i);
}

VectorPoint plus(VectorPoint a, VectorPoint d) { return {a[0] + d[0], a[1] + d[1]}; }

}  // namespace

std::vector<CornerWidgetSpot> corner_widget_spots(const VectorObject& object, const VectorTransform& world,
                                                  float reach) {
  std::vector<CornerWidgetSpot> out;
  // Widget positions come back with the object's own transform already applied, so they are mapped
  // by the parent's alone; using `world` would apply the own transform twice.
  const auto parent = parent_of(FoundLeaf{&object, world});
  if (!parent) return out;
  for (std::size_t s = 0; s < object.subpaths.size(); ++s)
    for (std::size_t a = 0; a < object.subpaths[s].anchors.size(); ++a)
      if (const auto w = corner_widget_position(object, s, a, reach)) out.push_back({s, a, apply_transform(*parent, *w)});
  return out;
}

std::optional<CornerGrab> corner_widget_at(const VectorNodeList& nodes, std::uint64_t id, VectorPoint p, float reach) {
  const auto leaf = path_leaf(nodes, id);
  if (!leaf) return std::nullopt;
  std::optional<CornerGrab> best;
  float best_d = 0;
  for (const CornerWidgetSpot& w : corner_widget_spots(*leaf->object, leaf->world, reach)) {
    const float d = point_distance(w.point, p);
    // The negated comparison also turns away a distance that is not a number.
    if (!(d <= 1.4f * reach) || (best && !(d < best_d))) continue;
    best = CornerGrab{id, w.subpath, w.anchor};
    best_d = d;
  }
  return best;
}

std::optional<SegmentGrab> segment_at(const VectorNodeList& nodes, std::uint64_t id, VectorPoint p, float reach) {
  const auto leaf = path_leaf(nodes, id);
  if (!leaf) return std::nullopt;
  const auto inverse = invert_affine_2d(leaf->world);
  if (!inverse) return std::nullopt;
  // The search runs in the object's own space, but the distance is measured after mapping the
  // result back, so `reach` keeps its size whatever the object's scale: at double scale a local
  // gap of 3 counts as 6.
  const auto nearest = nearest_point_on_subpaths(leaf->object->subpaths, apply_transform(*inverse, p));
  if (!nearest || !(point_distance(apply_transform(leaf->world, nearest->point), p) <= reach)) return std::nullopt;
  if (!(nearest->t >= 0.05f && nearest->t <= 0.95f)) return std::nullopt;
  return SegmentGrab{id, nearest->subpath, nearest->segment, nearest->t};
}

std::optional<FocusedPart> focused_part_at(const VectorNodeList& nodes, std::uint64_t id, VectorPoint p, float reach,
                                           float min_handle, std::span<const SelectedAnchorEntry> shown) {
  const auto leaf = path_leaf(nodes, id);
  if (!leaf) return std::nullopt;
  const VectorObject& o = *leaf->object;
  // The widgets are listed by subpath and then anchor, the same order the loops below follow, so
  // the single cursor `next_widget` can pair them up without a search per anchor.
  const std::vector<CornerWidgetSpot> widgets = corner_widget_spots(o, leaf->world, reach);
  std::size_t next_widget = 0;
  std::optional<FocusedPart> best;
  // Distances stay squared throughout this pick. The starting bound is inclusive, so a part
  // exactly at `reach` is still caught.
  float best_d2 = reach * reach;
  const auto consider = [&](float d2, std::size_t s, std::size_t a, AnchorPart part) {
    if (!(d2 <= best_d2) || (best && !(d2 < best_d2))) return;
    best = FocusedPart{s, a, part, false};
    best_d2 = d2;
  };
  const auto d2_of = [&](VectorPoint q) { return (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]); };
  for (std::size_t s = 0; s < o.subpaths.size(); ++s)
    for (std::size_t a = 0; a < o.subpaths[s].anchors.size(); ++a) {
      const Anchor& an = o.subpaths[s].anchors[a];
      const VectorPoint at = apply_transform(leaf->world, an.pos);
      consider(d2_of(at), s, a, AnchorPart::Anchor);
      for (const auto& [h, part] : {std::pair{an.in_handle, AnchorPart::InHandle}, std::pair{an.out_handle, AnchorPart::OutHandle}}) {
        const VectorPoint w = apply_transform(leaf->world, h);
        // The first test drops a handle that rests on its anchor even when `min_handle` is 0.
        if (h != an.pos && point_distance(w, at) >= min_handle) consider(d2_of(w), s, a, part);
      }
      while (next_widget < widgets.size() &&
             std::pair(widgets[next_widget].subpath, widgets[next_widget].anchor) < std::pair(s, a))
        ++next_widget;
      // 1.96 is 1.4 squared, to suit the squared distances. With a reach of 10, a widget 13 away
      // scores 169 / 1.96, about 86, and is caught under the bound of 100; an anchor at that
      // distance scores 169 and is not.
      if (next_widget < widgets.size() && widgets[next_widget].subpath == s && widgets[next_widget].anchor == a)
        consider(d2_of(widgets[next_widget].point) / 1.96f, s, a, AnchorPart::CornerRadius);
    }
  // Visibility is judged only for the winner, so an unseen handle still beats a visible part
  // farther away, and the caller learns of it through `hidden`.
  if (best && (best->part == AnchorPart::InHandle || best->part == AnchorPart::OutHandle))
    best->hidden = !anchor_handles_shown(shown, id, o.subpaths[best->subpath], best->subpath, best->anchor);
  return best;
}

std::optional<CornerGrab> live_corner_widget_at(const VectorNodeList& nodes, VectorPoint p, float reach) {
  std::vector<EditableLeaf> leaves;
  editable_node_leaves(nodes, kIdentityTransform, 0, leaves);
  // The leaves are walked from the back so that the topmost object answers first. Within an object
  // the first widget in range wins, not the nearest.
  for (auto it = leaves.rbegin(); it != leaves.rend(); ++it) {
    const VectorObject* o = it->node->object();
    // Offset shapes are skipped here, although path_leaf accepts them: their corners can be
    // grabbed only through the lookups that take an id.
    if (!o || !o->live || std::holds_alternative<AdvancedBox>(*o->live) || std::holds_alternative<LiveClone>(*o->live) ||
        std::holds_alternative<LiveOffset>(*o->live) || std::holds_alternative<LiveText>(*o->live))
      continue;
    for (const CornerWidgetSpot& w : corner_widget_spots(*o, it->world, reach))
      if (point_distance(w.point, p) <= 1.4f * reach) return CornerGrab{o->id, w.subpath, w.anchor};
  }
  return std::nullopt;
}

std::optional<MaskPointPick> mask_point_at(std::span<const SubPath> subpaths, const VectorTransform& transform,
                                           VectorPoint p, float reach, float min_handle) {
  std::optional<MaskPointPick> best;
  float best_d = reach;
  const auto consider = [&](VectorPoint w, std::size_t s, std::size_t a, AnchorPart part) {
    const float d = point_distance(w, p);
    if (!(d <= best_d) || (best && !(d < best_d))) return;
    best = MaskPointPick{s, a, part};
    best_d = d;
  };
  for (std::size_t s = 0; s < subpaths.size(); ++s)
    for (std::size_t a = 0; a < subpaths[s].anchors.size(); ++a) {
      const Anchor& an = subpaths[s].anchors[a];
      const VectorPoint at = apply_transform(transform, an.pos);
      consider(at, s, a, AnchorPart::Anchor);
      for (const auto& [h, part] : {std::pair{an.in_handle, AnchorPart::InHandle}, std::pair{an.out_handle, AnchorPart::OutHandle}}) {
        const VectorPoint w = apply_transform(transform, h);
        // A handle resting on its anchor can pass when `min_handle` is 0, but it ties with the
        // anchor, which was considered first and keeps the tie.
        if (point_distance(w, at) >= min_handle) consider(w, s, a, part);
      }
    }
  return best;
}

bool bend_segment(VectorNodeList& nodes, const SegmentGrab& grab, VectorPoint press, VectorPoint pointer) {
  const auto leaf = path_leaf(nodes, grab.object_id);
  if (!leaf || !std::isfinite(pointer[0]) || !std::isfinite(pointer[1])) return false;
  const VectorTransform inverse = invert_affine_2d(leaf->world).value_or(kIdentityTransform);
  const VectorPoint a = apply_transform(inverse, press), b = apply_transform(inverse, pointer);
  // The movement is measured from `press` and added to the current positions, so repeating the
  // call on its own result with the same press would add it twice. Mapping both points before
  // subtracting cancels the transform's translation.
  const VectorPoint delta{b[0] - a[0], b[1] - a[1]};
  if (delta[0] == 0.0f && delta[1] == 0.0f) return false;
  bool changed = false;
  (void)edit_node_by_id(nodes, grab.object_id, [&](VectorNode& node) {
    VectorObject* o = node.object();
    if (!o || grab.subpath >= o->subpaths.size()) return;
    SubPath& s = o->subpaths[grab.subpath];
    const std::size_t n = s.anchors.size();
    const std::size_t i = grab.segment;
    // A closed subpath has one more segment than an open one: with four anchors, segment 3 runs
    // from anchor 3 back to anchor 0 and exists only when closed.
    if (n < 2 || i >= (s.closed ? n : n - 1)) return;
    Anchor& from = s.anchors[i];
    Anchor& to = s.anchors[(i + 1) % n];
    // Both facing handles must rest on their anchors to count as straight; a single pulled handle
    // makes the segment bend instead.
    if (from.out_handle == from.pos && to.in_handle == to.pos) {
      for (Anchor* x : {&from, &to}) {
        x->pos = plus(x->pos, delta);
        x->in_handle = plus(x->in_handle, delta);
        x->out_handle = plus(x->out_handle, delta);
      }
    } else {
      // The cubic's point at t moves by 3ut(u*d1 + t*d2) for handle moves d1, d2; taking
      // d1 = u*k*delta and d2 = t*k*delta puts it exactly on the pointer.
      const float t = std::clamp(grab.t, 0.05f, 0.95f), u = 1 - t;
      // At t = 0.5, k is 1 / 0.375, about 2.67, so each handle moves 1.33 times the delta and the
      // curve's midpoint moves exactly by it. Keeping t within 0.05 to 0.95 holds the divisor well
      // away from zero.
      const float k = 1.0f / ((t * t + u * u) * 3 * u * t);
      from.out_handle = plus(from.out_handle, {u * k * delta[0], u * k * delta[1]});
      to.in_handle = plus(to.in_handle, {t * k * delta[0], t * k * delta[1]});
    }
    // This must follow the moves above, so that automatic handles are worked out from the new
    // positions. It covers the whole subpath, not just the two anchors of the segment.
    refresh_auto_handles(s);
    if (o->live && !std::holds_alternative<LiveOffset>(*o->live)) o->live.reset();
    changed = true;
  });
  return changed;
}

bool drag_corner_radius(VectorNodeList& nodes, const CornerGrab& grab, VectorPoint pointer,
                        std::span<const SelectedAnchorEntry> selected) {
  const auto leaf = path_leaf(nodes, grab.object_id);
  if (!leaf || !std::isfinite(pointer[0]) || !std::isfinite(pointer[1])) return false;
  const auto parent = parent_of(*leaf);
  // The pointer goes into the parent's space, the one corner_widget_spots maps its widgets from,
  // and not into the object's own.
  const auto into_parent = parent ? invert_affine_2d(*parent) : std::nullopt;
  if (!into_parent) return false;
  // The selection can span several objects; only anchors of the grabbed one are passed on to share
  // the radius.
  std::vector<std::pair<std::size_t, std::size_t>> extra;
  for (const SelectedAnchorEntry& e : selected)
    if (e.object_id == grab.object_id) extra.emplace_back(e.subpath, e.anchor);
  bool changed = false;
  (void)edit_node_by_id(nodes, grab.object_id, [&](VectorNode& node) {
    VectorObject* o = node.object();
    if (!o) return;
    // The copy is what tells whether the drag had an effect: an unchanged outline leaves the live
    // parameters alone and makes the function return false.
    const std::vector<SubPath> before = o->subpaths;
    drag_anchor_part(*o, grab.subpath, grab.anchor, AnchorPart::CornerRadius, apply_transform(*into_parent, pointer),
                     BreakHandles::No, extra);
    if (o->subpaths == before) return;
    changed = true;
    if (!o->live || o->subpaths.empty()) return;
    const auto& first = o->subpaths.front().anchors;
    // The four radii are copied by position, which needs exactly four anchors; with any other
    // number the rectangle falls through and loses its live parameters below.
    if (auto* rect = std::get_if<LiveRect>(&*o->live); rect && first.size() == 4) {
      for (std::size_t k = 0; k < 4; ++k) rect->corner[k] = first[k].corner_radius;
      return;
    }
    // A polygon or star stores a single radius, so all corners must agree with the first within
    // 0.001: 5 and 5.0005 pass, and 5 is stored. Dragging one corner away from the rest fails
    // this, and the shape stops being live.
    const bool even = !first.empty() && std::all_of(first.begin(), first.end(), [&](const Anchor& a) {
      return std::fabs(a.corner_radius - first.front().corner_radius) <= 0.001f;
    });
    if (auto* poly = std::get_if<LivePolygon>(&*o->live); poly && even) {
      poly->corner = first.front().corner_radius;
      return;
    }
    if (auto* star = std::get_if<LiveStar>(&*o->live); star && even) {
      star->corner = first.front().corner_radius;
      return;
    }
    if (!std::holds_alternative<LiveOffset>(*o->live)) o->live.reset();
  });
  return changed;
}

bool multiply_mask_planes(std::span<std::uint8_t> coverage, std::span<const std::uint8_t> painted) {
  if (coverage.size() != painted.size()) return false;
  // Adding 127 before dividing rounds to the nearest step: 200 times 100 gives 20127 / 255, which
  // is 78 (exactly 78.4). A painted value of 255 leaves the coverage as it was, and 0 clears it.
  for (std::size_t i = 0; i < coverage.size(); ++i)
    coverage[i] = static_cast<std::uint8_t>((unsigned{coverage[i]} * painted[i] + 127) / 255);
  return true;
}

}  // namespace quoril
