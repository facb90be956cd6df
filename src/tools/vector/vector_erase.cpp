/*
 * Sweeps a round eraser along a gesture and rebuilds the node tree without what it covered.
 * erase_with_gesture turns the gesture into one world-space area, and erase_list walks the tree
 * with composed transforms and hands eligible objects to erased_pieces. Objects with a visible
 * painted fill lose area by polygon difference; the others have their sub-paths cut at the area's
 * edge and the covered parts dropped. An EraseWalk carries the shared state through the recursion,
 * and untouched nodes go back by the same reference.
 */
#include "tools/vector/vector_erase.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include <fmt/format.h>

#include "tools/vector/points.h"
#include "vector/geometry/path_crossings.h"
#include "vector/geometry/polygon_hit.h"
#include "vector/geometry/subpath_split.h"

namespace quoril {

namespace {

constexpr int kCapsuleArcPoints = 16;

// The disc swept from a to b: a half circle round each end, joined by the straight sides.
Contour segment_capsule(VectorPoint a, VectorPoint b, float r) {
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  // Two equal points give direction 0, and the two half circles then make a full disc, so a
  // repeated gesture point needs no special case.
  const double base = (dx == 0 && dy == 0) ? 0.0 : std::atan2(dy, dx);
  Contour ring;
  for (int end = 0; end < 2; ++end) {
    const VectorPoint c = end == 0 ? b : a;
    // The angle grows through b's half and then a's, so the ring turns the same way whatever the
    // segment's direction. From (0, 0) to (10, 0) with r = 2 it runs (10, -2), (12, 0), (10, 2),
    // (0, 2), (-2, 0), (0, -2).
    const double from = base - std::numbers::pi / 2 + end * std::numbers::pi;
    for (int i = 0; i <= kCapsuleArcPoints; ++i) {
      const double angle = from + std::numbers::pi * i / kCapsuleArcPoints;
      ring.push_back({c[0] + r * std::cos(angle), c[1] + r * std::sin(angle)});
    }
  }
  return ring;
}

bool area_contains(const ContourList& area, VectorPoint p) { return point_in_polygons(area, {p[0], p[1]}); }

// The point that decides whether a sub-path lies under the eraser (object space).
VectorPoint probe_point(const SubPath& s) {
  const std::size_t n = s.anchors.size();
  // After a cut the end anchors lie on the eraser's edge, where rounding could put them on either
  // side, so a middle anchor decides. Two anchors have none, and the curve's point at t = 0.5 is
  // found by repeated halving. At least two anchors are required.
  if (n >= 3) return s.anchors[n / 2].pos;
  const Anchor &a = s.anchors[0], &b = s.anchors[1];
  const auto mid = [](VectorPoint p, VectorPoint q) { return VectorPoint{(p[0] + q[0]) / 2, (p[1] + q[1]) / 2}; };
  const VectorPoint q0 = mid(a.pos, a.out_handle), q1 = mid(a.out_handle, b.in_handle), q2 = mid(b.in_handle, b.pos);
  return mid(mid(q0, q1), mid(q1, q2));
}

// Chooses between erasing area and cutting lines: an object whose fills are hidden or unpainted
// counts as unfilled.
std::optional<FillRule> visible_fill_rule(const VectorObject& o) {
  for (const AppearanceItem& row : o.appearance.rows)
    if (row.kind == AppearanceRowKind::Fill && row.visible && !std::holds_alternative<NoPaint>(row.paint))
      return row.fill_rule == 1 ? FillRule::EvenOdd : FillRule::NonZero;
  return std::nullopt;
}

// The sub-paths of an unfilled object left outside the swept area; `changed` says whether
// anything was cut or dropped.
std::vector<SubPath> erase_unfilled(const VectorObject& o, const VectorTransform& world, const ContourList& area,
                                    bool& changed) {
  const auto inv = invert_affine_2d(world);
  std::vector<std::vector<VectorPoint>> rings;
  for (const Contour& ring : area) {
    if (ring.empty() || !inv) continue;
    std::vector<VectorPoint> local;
    for (Vec2d p : ring) local.push_back(apply_transform(*inv, {float(p.x), float(p.y)}));
    local.push_back(local.front());
    rings.push_back(std::move(local));
  }
  const auto under = [&](const SubPath& s) { return area_contains(area, apply_transform(world, probe_point(s))); };
  std::vector<SubPath> kept;
  for (const SubPath& s : o.subpaths) {
    if (s.anchors.size() < 2) {
      kept.push_back(s);
      continue;
    }
    std::vector<PathCrossing> cross = collect_cut_points(rings, s);
    // With no crossing the sub-path is wholly inside or wholly outside, so one probe settles it.
    if (cross.empty()) {
      if (under(s)) {
        changed = true;
      } else {
        kept.push_back(s);
      }
      continue;
    }
    SubPath open = s;
    // A ring is first opened at one of its crossings, so that its old start anchor does not divide
    // a piece. The cuts are then collected again, because the first ones refer to the ring's
    // segments.
    if (s.closed) {
      const auto opened = split_subpath_at(s, cross.front().segment, cross.front().t);
      if (opened.size() != 1) {
        kept.push_back(s);
        continue;
      }
      open = opened.front();
      cross = collect_cut_points(rings, open);
    }
    changed = true;
    for (const SubPath& piece : split_open_subpath_at(open, cross))
      if (!under(piece)) kept.push_back(piece);
  }
  return kept;
}

}  // namespace

std::vector<VectorPoint> constrained_eraser_gesture(VectorPoint first, VectorPoint pointer) {
  const float dx = pointer[0] - first[0], dy = pointer[1] - first[1];
  const float length = std::hypot(dx, dy);
  if (!(length >= 0.001f)) return {first, pointer};
  const float step = std::numbers::pi_v<float> / 4;
  // A pointer at (10, 3) from (0, 0) is at 16.7 degrees, which rounds to 0, and the end becomes
  // (10.44, 0): the full distance is kept, not its projection.
  const float angle = std::round(std::atan2(dy, dx) / step) * step;  // std::round: half away from zero
  return {first, {first[0] + length * std::cos(angle), first[1] + length * std::sin(angle)}};
}

ContourList swept_eraser_area(std::span<const VectorPoint> gesture, float radius) {
  if (gesture.empty()) return {};
  if (gesture.size() == 1) return {segment_capsule(gesture[0], gesture[0], radius)};
  // Every capsule turns the same way, so one non-zero overlay of them all is their union;
  // uniting them pairwise would cost quadratically in the gesture's length.
  ContourList capsules;
  capsules.reserve(gesture.size() - 1);
  for (std::size_t i = 1; i < gesture.size(); ++i) capsules.push_back(segment_capsule(gesture[i - 1], gesture[i], radius));
  return flatten_shapes(overlay_contours(capsules, {}, OverlayRule::SubjectOnly, FillRule::NonZero));
}

namespace {

// Holds references to erase_with_gesture's locals and arguments, so a walk must not outlive that
// call.
struct EraseWalk {
  const ContourList& area;
  const std::set<std::uint64_t>& ids;
  std::uint64_t& next_id;
  std::vector<std::uint64_t>& selection;
  bool changed = false;
};

bool erasable_kind(const VectorObject& o) {
  return !(o.live && (std::holds_alternative<AdvancedBox>(*o.live) || std::holds_alternative<LiveClone>(*o.live) ||
                      std::holds_alternative<LiveText>(*o.live)));
}

// The pieces an object leaves (none when it is wholly erased); `changed` tells whether the
// eraser touched it at all.
std::expected<std::vector<std::vector<SubPath>>, std::string> erased_pieces(const VectorObject& o,
                                                                           const VectorTransform& world,
                                                                           const ContourList& area, bool& changed) {
  const auto inv = invert_affine_2d(world);
  if (!inv) return std::unexpected("A path has invalid geometry or a singular transform.");
  std::vector<std::vector<SubPath>> pieces;
  if (const auto rule = visible_fill_rule(o)) {
    const ContourList shape = flatten_shapes(overlay_contours(paths_to_overlay_contours(o.subpaths, world), {},
                                                              OverlayRule::SubjectOnly, *rule));
    // The overlap is tested first so that a fill the eraser misses keeps its own anchors; the
    // difference is rebuilt from contours. The overlay above has already resolved the object's
    // fill rule, hence non-zero from here on.
    if (!shape.empty() && !overlay_contours(shape, area, OverlayRule::Intersection, FillRule::NonZero).empty()) {
      changed = true;
      std::vector<SubPath> rest =
          rings_to_subpaths(flatten_shapes(overlay_contours(shape, area, OverlayRule::Difference, FillRule::NonZero)));
      for (SubPath& sp : rest)
        for (Anchor& a : sp.anchors)
          for (VectorPoint* q : {&a.pos, &a.in_handle, &a.out_handle}) *q = apply_transform(*inv, *q);
      // What is left of a fill stays one piece, even as separate islands. Nothing left means no
      // piece, with `changed` set.
      if (!rest.empty()) pieces.push_back(std::move(rest));
    }
  } else {
    // Here each remaining sub-path becomes a piece of its own, so a line cut in the middle ends as
    // two objects.
    std::vector<SubPath> rest = erase_unfilled(o, world, area, changed);
    for (SubPath& sp : rest) pieces.push_back({std::move(sp)});
  }
  return pieces;
}

// Erases along one list: the listed objects, and everything inside a listed group
// (`inside`); other visible, unlocked groups are searched for listed nodes. A group the
// eraser empties goes with its content.
std::expected<VectorNodeList, std::string> erase_list(const VectorNodeList& nodes, const VectorTransform& parent,
                                                      bool inside, EraseWalk& w) {
  VectorNodeList out;
  for (const VectorNodeRef& n : nodes) {
    // A hidden or locked node keeps its content, and is left out of the new selection even when
    // listed.
    if (n->hidden() || n->locked()) {
      out.push_back(n);
      continue;
    }
    if (const VectorGroup* g = n->group()) {
      const bool listed = w.ids.contains(g->id);
      // The flag is cleared to learn whether this group's own content changes, then merged with
      // what earlier siblings had set.
      const bool before = w.changed;
      w.changed = false;
      auto children = erase_list(g->children, compose_transforms(parent, g->transform), inside || listed, w);
      if (!children) return std::unexpected(children.error());
      const bool touched = w.changed;
      w.changed = before || touched;
      if (!touched) {
        out.push_back(n);
        if (listed) w.selection.push_back(g->id);
      } else if (!children->empty() || g->children.empty()) {
        // A group whose last child was erased does not get here and is not written back; a hidden
        // or locked child is enough to keep it.
        VectorGroup edited = *g;
        edited.children = std::move(*children);
        out.push_back(make_vector_node(std::move(edited)));
        if (listed) w.selection.push_back(g->id);
      }
      continue;
    }
    const VectorObject& o = *n->object();
    const bool listed = w.ids.contains(o.id);
    bool changed = false;
    std::vector<std::vector<SubPath>> pieces;
    if ((inside || listed) && erasable_kind(o) && !w.area.empty()) {
      auto erased = erased_pieces(o, compose_transforms(parent, o.transform), w.area, changed);
      if (!erased) return std::unexpected(erased.error());
      pieces = std::move(*erased);
    }
    if (!changed) {
      out.push_back(n);
      if (listed) w.selection.push_back(o.id);
      continue;
    }
    w.changed = true;
    // With no pieces the loop adds nothing, and the object leaves both the list and the selection.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      VectorObject piece = o;
      piece.subpaths = std::move(pieces[i]);
      if (!(piece.live && std::holds_alternative<LiveOffset>(*piece.live))) piece.live.reset();
      // The first piece keeps the object's id and name, so three pieces need two new ids.
      if (i > 0) {
        auto id = allocate_vector_id(w.next_id);
        if (!id) return std::unexpected(id.error());
        piece.id = *id;
        piece.name = fmt::format("Path {}", *id);
      }
      if (listed) w.selection.push_back(piece.id);
      out.push_back(make_vector_node(std::move(piece)));
    }
  }
  return out;
}

}  // namespace

std::expected<EraseResult, std::string> erase_with_gesture(const VectorNodeList& nodes,
                                                           std::span<const std::uint64_t> selected,
                                                           std::span<const VectorPoint> gesture, float radius,
                                                           std::uint64_t& next_id) {
  // Finiteness is tested separately because a NaN would pass both range comparisons.
  if (!std::isfinite(radius) || radius < kMinEraserRadius || radius > kMaxEraserRadius)
    return std::unexpected("Choose an eraser radius between 0.5 and 4096 pixels.");
  const ContourList area = swept_eraser_area(gesture, radius);
  EraseResult out;
  const std::set<std::uint64_t> ids(selected.begin(), selected.end());
  EraseWalk walk{area, ids, next_id, out.selection};
  auto erased = erase_list(nodes, kIdentityTransform, false, walk);
  if (!erased) return std::unexpected(erased.error());
  out.nodes = std::move(*erased);
  out.changed = walk.changed;
  return out;
}

}  // namespace quoril
