/*
 * Tests appearance rows front to back to decide whether a stroke can be outlined, and unites the
 * polygons of regions that look alike. Both public operations rest on small predicates over rows
 * and paints, keep no state between calls, and read the objects without changing them. The stroke
 * check stops at the first refusal, while the merge compares each solid-filled region with the
 * results gathered so far.
 */
#include "vector/geometry/outline_checks.h"

#include <algorithm>

namespace quoril {

// A paint counts as visible when some part of it has alpha above zero, so a gradient needs just
// one such stop: alphas 0, 0, 0.2 pass, while an empty ramp fails. A paint of another kind counts
// as invisible.
bool paint_visible(const VectorPaint& paint) {
  if (const auto* s = std::get_if<SolidPaint>(&paint)) return s->rgba[3] > 0;
  if (const auto* g = std::get_if<GradientPaint>(&paint)) {
    return std::any_of(g->ramp.stops.begin(), g->ramp.stops.end(), [](const ToolGradientStop& st) { return st.alpha > 0; });
  }
  if (const auto* p = std::get_if<PatternPaint>(&paint)) return p->opacity > 0;
  return false;
}

namespace {

bool visible_stroke(const AppearanceItem& r) {
  return r.kind == AppearanceRowKind::Stroke && r.visible && r.width > 0 && paint_visible(r.paint);
}
bool visible_fill(const AppearanceItem& r) { return r.kind == AppearanceRowKind::Fill && r.visible && paint_visible(r.paint); }
// An absent marker, 0, and codes of 6 or more do not count as arrowheads.
bool arrow_kind(const std::optional<std::uint64_t>& m) { return m && *m >= 1 && *m <= 5; }

}  // namespace

// Returns either a complete plan or one message: a refusal on a later object discards the entries
// already made for earlier ones. Objects that are passed over simply have no entry, so an empty
// plan is a success too.
std::expected<OutlinePlan, std::string> check_outline_stroke(std::span<const VectorObject* const> objects,
                                                             const std::unordered_set<std::uint64_t>& ids) {
  OutlinePlan plan;
  for (const VectorObject* o : objects) {
    // Written as a negated comparison so that a NaN opacity is passed over as well.
    if (!ids.contains(o->id) || o->hidden || !(o->appearance.opacity > 0) || o->appearance.rows.empty()) continue;
    const auto& rows = o->appearance.rows;
    const auto first = std::find_if(rows.begin(), rows.end(), visible_stroke);
    if (first == rows.end()) continue;
    // The index counts all rows, hidden ones included: for a fill, a hidden stroke and a visible
    // stroke it is 2.
    const std::size_t index = std::size_t(first - rows.begin());
    if (std::any_of(first + 1, rows.end(), visible_stroke)) {
      return std::unexpected(std::string("Outlining multiple visible stroke rows is not supported yet. Select one row or rasterize a copy."));
    }
    const AppearanceItem& row = *first;
    if (row.width_profile) {
      return std::unexpected(std::string("Outlining a variable-width stroke is not supported yet. Keep the editable stroke or rasterize a copy."));
    }
    if (!row.dash.empty()) {
      return std::unexpected(std::string("Outlining dashed strokes is not supported yet. Keep the editable stroke or rasterize a copy."));
    }
    // Markers matter just where a sub-path has ends, so a closed path with a marker set still
    // passes, as does an open one with a single anchor.
    const bool open = std::any_of(o->subpaths.begin(), o->subpaths.end(),
                                  [](const SubPath& s) { return !s.closed && s.anchors.size() >= 2; });
    if ((arrow_kind(row.start_marker) || arrow_kind(row.end_marker)) && open) {
      return std::unexpected(std::string("Outlining visible arrowheads or end markers is not supported yet."));
    }
    if (std::any_of(first + 1, rows.end(), visible_fill)) {
      return std::unexpected(std::string("Outlining a stroke below a visible fill row is not supported yet."));
    }
    // Both halves must hold: a lone stroke at opacity 0.5 passes, and so does a fill followed by a
    // stroke at opacity 1 with normal blending.
    if (std::any_of(rows.begin(), first, visible_fill) &&
        (o->appearance.opacity != 1.0f || o->appearance.blend != BlendMode::Normal)) {
      return std::unexpected(std::string("Outlining a combined fill and stroke with object opacity or blending is not supported yet."));
    }
    plan[o->id] = index;
  }
  return plan;
}

namespace {

// The first fill row alone decides. If it is hidden or not solid the result is null, even when a
// later row is a visible solid fill.
const SolidPaint* first_solid_fill(const VectorObject& o) {
  for (const AppearanceItem& r : o.appearance.rows) {
    if (r.kind != AppearanceRowKind::Fill) continue;
    return r.visible ? std::get_if<SolidPaint>(&r.paint) : nullptr;
  }
  return nullptr;
}

// Rows are compared pairwise in order, so the same rows in another order differ. Two objects
// without a solid first fill do not match, however equal their rows are.
bool same_look(const VectorObject& a, const VectorObject& b) {
  if (a.appearance.opacity != b.appearance.opacity || a.appearance.blend != b.appearance.blend ||
      a.appearance.rows.size() != b.appearance.rows.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.appearance.rows.size(); ++i) {
    if (!appearance_item_eq(a.appearance.rows[i], b.appearance.rows[i])) return false;
  }
  const SolidPaint* fa = first_solid_fill(a);
  const SolidPaint* fb = first_solid_fill(b);
  return fa && fb && fa->rgba == fb->rgba;
}

}  // namespace

// Each region's object index must be valid for the span, as it is not checked. Results keep the
// order of first appearance: for looks A, B, A the output is the combined A, then B, and the
// combined region keeps the first one's object index.
std::vector<MergeRegion> merge_equal_appearance_regions(std::vector<MergeRegion> regions,
                                                        std::span<const VectorObject* const> objects) {
  std::vector<MergeRegion> out;
  for (MergeRegion& r : regions) {
    const VectorObject& obj = *objects[r.object];
    if (first_solid_fill(obj)) {
      const auto match = std::find_if(out.begin(), out.end(), [&](const MergeRegion& e) { return same_look(*objects[e.object], obj); });
      if (match != out.end()) {
        // The pair holds copies of both polygon lists, so the match can be overwritten with the
        // result. A third region of the same look then joins the already combined area.
        const std::vector<BooleanOperand> pair = {{match->polygons, FillRule::NonZero}, {r.polygons, FillRule::NonZero}};
        match->polygons = flatten_shapes(combine_paths_boolean(pair, 0));
        continue;
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace quoril
