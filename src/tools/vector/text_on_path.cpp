/*
 * Makes a text baseline in two stages: a path's single contour is flattened into canvas
 * coordinates, then that polyline is carried through the inverse of a reference transform into the
 * text's space. Each stage checks its limits and returns either a complete polyline or an error
 * key, never a partial result.
 */
#include "tools/vector/text_on_path.h"

#include <cmath>

#include "vector/width_profiles.h"

namespace quoril {

namespace {

constexpr int kPiecesPerCurve = 16;
constexpr float kBaselineLimit = 1'000'000.0f;

// Only the two handles facing this segment count; the anchor kind plays no part.
bool straight(const Anchor& a, const Anchor& b) { return a.out_handle == a.pos && b.in_handle == b.pos; }

// Appends the points after `a` but not `a` itself, so the caller must already have placed it; this
// keeps joints from being doubled.
void add_segment(const Anchor& a, const Anchor& b, const VectorTransform& world, std::vector<VectorPoint>& out) {
  if (straight(a, b)) {
    out.push_back(apply_transform(world, b.pos));
    return;
  }
  // Starts at 1 because t = 0 is the point already there; the last piece has t = 1, where only w3
  // is non-zero, and lands on `b`. At t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8.
  for (int i = 1; i <= kPiecesPerCurve; ++i) {
    const double t = double(i) / kPiecesPerCurve, u = 1.0 - t;
    const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    VectorPoint p{};
    for (int k = 0; k < 2; ++k)
      p[k] = float(w0 * a.pos[k] + w1 * a.out_handle[k] + w2 * b.in_handle[k] + w3 * b.pos[k]);
    out.push_back(apply_transform(world, p));
  }
}

}  // namespace

std::expected<std::vector<VectorPoint>, std::string> path_contour_polyline(const VectorObject& path,
                                                                          const VectorTransform& world) {
  // An object with no sub-paths fails here too, so the index below is valid.
  if (path.subpaths.size() != 1) return std::unexpected(std::string("text.path.one_contour"));
  const SubPath& sp = path.subpaths[0];
  if (sp.anchors.size() < 2) return std::unexpected(std::string("text.path.two_anchors"));
  if (sp.anchors.size() > kTextBaselineAnchorCap)
    return std::unexpected(std::string("text.path.many_anchors"));
  std::vector<VectorPoint> out{apply_transform(world, sp.anchors[0].pos)};
  for (std::size_t i = 1; i < sp.anchors.size(); ++i) add_segment(sp.anchors[i - 1], sp.anchors[i], world, out);
  // The closing segment ends on the first anchor, so a closed polyline holds its start point
  // twice.
  if (sp.closed) add_segment(sp.anchors.back(), sp.anchors.front(), world, out);
  return out;
}

std::expected<std::vector<VectorPoint>, std::string> baseline_in_text_space(const std::vector<VectorPoint>& contour,
                                                                           const VectorTransform& reference) {
  // The anchor cap alone does not ensure this: 1024 curved segments give 1024 * 16 + 1 = 16385
  // points, one too many.
  if (contour.size() > kTextBaselinePointCap)
    return std::unexpected(std::string("text.path.many_points"));
  const std::optional<VectorTransform> inverse = invert_affine_2d(reference);
  if (!inverse) return std::unexpected(std::string("text.path.singular"));
  std::vector<VectorPoint> out;
  out.reserve(contour.size());
  for (const VectorPoint& p : contour) {
    const VectorPoint q = apply_transform(*inverse, p);
    // NaN compares false against the limit, so finiteness needs its own test. One bad point
    // rejects the whole baseline.
    if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || std::abs(q[0]) > kBaselineLimit || std::abs(q[1]) > kBaselineLimit)
      return std::unexpected(std::string("text.path.out_of_range"));
    out.push_back(q);
  }
  return out;
}

}  // namespace quoril
