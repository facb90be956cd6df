/*
 * Runs polygon overlays through Clipper's integer engine and builds the path operations on top of
 * them. Contours are scaled and rounded to integers, overlaid into a tree of outer rings and
 * holes, then scaled back into shapes. Operations with several operands chain such overlays,
 * flattening the shapes to plain ring lists between steps. That is sound under the non-zero rule
 * because Clipper winds holes opposite to their outer rings. No state is kept between calls, and
 * an overlay that fails yields an empty result.
 */
#include "vector/geometry/path_boolean.h"

#include <polyclipping/clipper.hpp>

#include <cmath>
#include <exception>

#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/simplify.h"

namespace quoril {

namespace {

// Clipper refuses coordinates past ±(2^62 - 1); stay well inside.
constexpr double kMaxScaledCoordinate = 4.0e18;

// On false, `out` still holds the rings converted before the bad one, so the caller must discard
// it.
bool to_clipper(const ContourList& rings, ClipperLib::Paths& out) {
  out.reserve(out.size() + rings.size());
  for (const Contour& ring : rings) {
    ClipperLib::Path path;
    path.reserve(ring.size());
    for (Vec2d p : ring) {
      const double x = std::round(p.x * kOverlayScale), y = std::round(p.y * kOverlayScale);
      // The finite test has to be explicit, since a NaN would pass both range comparisons. The
      // check comes before the cast because converting an out-of-range double to an integer is
      // undefined.
      if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kMaxScaledCoordinate ||
          std::fabs(y) > kMaxScaledCoordinate) {
        return false;
      }
      path.emplace_back(ClipperLib::cInt(x), ClipperLib::cInt(y));
    }
    out.push_back(std::move(path));
  }
  return true;
}

Contour from_clipper(const ClipperLib::Path& path) {
  Contour ring;
  ring.reserve(path.size());
  for (const ClipperLib::IntPoint& p : path) ring.push_back({double(p.X) / kOverlayScale, double(p.Y) / kOverlayScale});
  return ring;
}

ClipperLib::PolyFillType clipper_fill(FillRule rule) {
  return rule == FillRule::EvenOdd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
}

}  // namespace

// One fill rule serves both inputs. An empty result can mean an empty area or a failure, and
// callers cannot tell the two apart.
std::vector<OverlayShape> overlay_contours(const ContourList& subject, const ContourList& clip, OverlayRule rule,
                                           FillRule fill) {
  ClipperLib::Paths subject_paths, clip_paths;
  if (!to_clipper(subject, subject_paths) || !to_clipper(clip, clip_paths)) return {};
  // SubjectOnly keeps this union type: a union with no clip paths resolves the subject's own
  // overlaps under the fill rule.
  ClipperLib::ClipType type = ClipperLib::ctUnion;
  switch (rule) {
    case OverlayRule::SubjectOnly:
      clip_paths.clear();
      break;
    case OverlayRule::Union:
      type = ClipperLib::ctUnion;
      break;
    case OverlayRule::Intersection:
      type = ClipperLib::ctIntersection;
      break;
    case OverlayRule::Difference:
      type = ClipperLib::ctDifference;
      break;
    case OverlayRule::Xor:
      type = ClipperLib::ctXor;
      break;
  }
  ClipperLib::PolyTree tree;
  try {
    // Not StrictlySimple: its touching-vertex pass costs 15 to 35 times the overlay itself on
    // paths that loop on themselves, and the rings it would split only touch, never cross.
    ClipperLib::Clipper clipper;
    // Rings of fewer than three points add nothing; Clipper reports them by returning false.
    clipper.AddPaths(subject_paths, ClipperLib::ptSubject, true);
    if (!clip_paths.empty()) clipper.AddPaths(clip_paths, ClipperLib::ptClip, true);
    if (!clipper.Execute(type, tree, clipper_fill(fill), clipper_fill(fill))) return {};
  } catch (const std::exception&) {
    // Clipper throws on coordinates it cannot hold; the kernels promise an empty result.
    return {};
  }
  // In each shape the first ring is the outer one and the rest are its holes. A ring with a hole
  // that contains an island gives two shapes: outer plus hole, then the island alone.
  std::vector<OverlayShape> shapes;
  // Outer rings sit at even depths of the tree; their children are their holes, whose own
  // children are islands, outer rings again. Walked with an explicit stack.
  std::vector<const ClipperLib::PolyNode*> stack;
  // Pushed in reverse so that shapes pop off the stack in the tree's order.
  for (int i = tree.ChildCount() - 1; i >= 0; --i) stack.push_back(tree.Childs[i]);
  while (!stack.empty()) {
    const ClipperLib::PolyNode* outer = stack.back();
    stack.pop_back();
    OverlayShape shape{from_clipper(outer->Contour)};
    for (const ClipperLib::PolyNode* hole : outer->Childs) {
      shape.push_back(from_clipper(hole->Contour));
      for (int i = hole->ChildCount() - 1; i >= 0; --i) stack.push_back(hole->Childs[i]);
    }
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

// Drops the grouping into shapes but keeps ring order and winding, which is what lets a non-zero
// overlay still see the holes.
ContourList flatten_shapes(const std::vector<OverlayShape>& shapes) {
  ContourList out;
  for (const OverlayShape& shape : shapes) out.insert(out.end(), shape.begin(), shape.end());
  return out;
}

// Each sub-path gets its own path and so its own ring. Open sub-paths are not marked as such, and
// the overlay treats their rings as closed.
ContourList paths_to_overlay_contours(std::span<const SubPath> subpaths, const VectorTransform& transform) {
  ContourList out;
  for (const SubPath& subpath : subpaths) {
    BezPath path;
    append_subpath_to_bezpath(subpath, transform, path);
    if (path.empty()) continue;
    Contour ring;
    flatten_path(
        path, kOverlayFlattenTolerance, [&](Vec2d p) { ring.push_back(p); }, [&](Vec2d p) { ring.push_back(p); });
    // Two points or fewer enclose no area.
    if (ring.size() > 2) out.push_back(std::move(ring));
  }
  return out;
}

// Handles are stored as absolute positions, so they go through the same transform as the anchor
// itself.
std::vector<SubPath> transform_subpaths(std::span<const SubPath> subpaths, const VectorTransform& transform) {
  std::vector<SubPath> out(subpaths.begin(), subpaths.end());
  for (SubPath& s : out) {
    for (Anchor& a : s.anchors) {
      a.pos = apply_transform(transform, a.pos);
      a.in_handle = apply_transform(transform, a.in_handle);
      a.out_handle = apply_transform(transform, a.out_handle);
    }
  }
  return out;
}

// Folds from the left, each result becoming the next subject. With Xor over three lists this keeps
// the area covered an odd number of times. A single list comes back as given, without an overlay
// pass.
ContourList fold_boolean_operands(std::span<const ContourList> lists, OverlayRule rule) {
  if (lists.empty()) return {};
  ContourList acc = lists[0];
  for (std::size_t i = 1; i < lists.size(); ++i) {
    acc = flatten_shapes(overlay_contours(acc, lists[i], rule, FillRule::NonZero));
  }
  return acc;
}

std::vector<OverlayShape> combine_paths_boolean(std::span<const BooleanOperand> operands, std::uint8_t operation) {
  // The range check must precede the cast to the enum below. A single operand gives an empty
  // result, not the operand itself.
  if (operands.size() < 2 || operation > 4) return {};
  std::vector<ContourList> normal;
  normal.reserve(operands.size());
  for (const BooleanOperand& op : operands) {
    // Each operand is resolved under its own rule first, because the later steps all use non-zero.
    // Two nested squares wound alike have a hole under even-odd; taken raw into a non-zero
    // overlay, that hole would fill.
    normal.push_back(flatten_shapes(overlay_contours(op.contours, {}, OverlayRule::SubjectOnly, op.rule)));
  }
  const std::span<const ContourList> all(normal);
  ContourList acc;
  switch (PathfinderOp(operation)) {
    case PathfinderOp::Unite:
      acc = fold_boolean_operands(all, OverlayRule::Union);
      break;
    // For operands A, B, C this is A minus the union of B and C.
    case PathfinderOp::MinusFront:
      acc = flatten_shapes(overlay_contours(normal[0], fold_boolean_operands(all.subspan(1), OverlayRule::Union),
                                            OverlayRule::Difference, FillRule::NonZero));
      break;
    // The mirror case: for A, B, C it is C minus the union of A and B.
    case PathfinderOp::MinusBack:
      acc = flatten_shapes(overlay_contours(normal.back(),
                                            fold_boolean_operands(all.first(all.size() - 1), OverlayRule::Union),
                                            OverlayRule::Difference, FillRule::NonZero));
      break;
    case PathfinderOp::Intersect:
      acc = fold_boolean_operands(all, OverlayRule::Intersection);
      break;
    case PathfinderOp::Exclude:
      acc = fold_boolean_operands(all, OverlayRule::Xor);
      break;
  }
  if (acc.empty()) return {};
  // The steps above leave a flat ring list, so a last pass sorts the rings back into outer rings
  // with their holes.
  return overlay_contours(acc, {}, OverlayRule::SubjectOnly, FillRule::NonZero);
}

ContourList union_contour_sets(std::span<const ContourList> sets) {
  ContourList acc;
  bool started = false;
  for (const ContourList& set : sets) {
    if (set.empty()) continue;
    // The first non-empty set is taken over unresolved. A flag tracks this rather than an empty
    // `acc`, which could also come from an overlay.
    if (!started) {
      acc = set;
      started = true;
    } else {
      acc = flatten_shapes(overlay_contours(acc, set, OverlayRule::Union, FillRule::NonZero));
    }
  }
  if (acc.empty()) return {};
  // Needed when just one set had content: its own overlaps have not been resolved by any union
  // yet.
  return flatten_shapes(overlay_contours(acc, {}, OverlayRule::SubjectOnly, FillRule::NonZero));
}

std::vector<SubPath> rings_to_subpaths(const ContourList& rings) { return polylines_to_subpaths(rings); }

}  // namespace quoril
