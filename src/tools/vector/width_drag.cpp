/*
 * Turns a press on a stroke into a spot on its centreline, and a drag from that spot into an
 * edited copy of the stroke row. pick_width_spot and width_markers choose the row and place its
 * width points in the same way, so a press meets the points where they are marked. A width is held
 * as the row's base width times a profile factor, and dragged_width_row may change both.
 */
#include "tools/vector/width_drag.h"

#include <algorithm>
#include <cmath>

#include "tools/vector/points.h"
#include "vector/geometry/variable_width.h"
#include "vector/geometry/width_edit.h"

namespace quoril {

namespace {

std::vector<std::array<float, 2>> profile_of(const AppearanceItem& row) {
  if (row.width_profile && !row.width_profile->empty()) return *row.width_profile;
  return {{0, 1}, {1, 1}};
}

// The row's width points placed along the object's centreline.
std::vector<WidthHandle> placed_width_handles(std::span<const VectorPoint> polyline, const AppearanceItem& row) {
  std::vector<WidthPoint> points;
  for (const auto& [t, f] : profile_of(row)) points.push_back({t, f});
  return place_width_handles(polyline, points);
}

}  // namespace

const AppearanceItem* editable_stroke_row(const VectorObject& object) {
  for (const AppearanceItem& row : object.appearance.rows) {
    // The first row that is not a fill decides: if it is hidden, unpainted or without width, later
    // strokes are not tried. The result points into `object` and is valid only as long as its rows
    // are.
    if (row.kind == AppearanceRowKind::Fill) continue;
    if (!row.visible || !(row.width > 0) || std::holds_alternative<NoPaint>(row.paint)) return nullptr;
    return &row;
  }
  return nullptr;
}

std::optional<WidthSpot> pick_width_spot(const VectorObject& object, const VectorTransform& world, VectorPoint p,
                                         float tolerance) {
  const AppearanceItem* row = editable_stroke_row(object);
  if (row == nullptr) return std::nullopt;
  const auto polyline = width_edit_polyline(object, world);
  if (!polyline) return std::nullopt;
  const PolylineHit hit = nearest_point_on_polyline(*polyline, p);
  if (!hit.found) return std::nullopt;
  const auto profile = profile_of(*row);
  const float w = row->width;
  // The centreline spot is the fallback, with its factor read from the profile at that place.
  WidthSpot best{object.id, hit.point, hit.normal, hit.t, w, width_profile_factor_at(profile, hit.t), hit.distance};
  std::optional<float> best_point;
  for (const WidthHandle& h : placed_width_handles(*polyline, *row)) {
    const float half = w * h.width / 2;
    for (VectorPoint q : {VectorPoint{h.point[0] - h.normal[0] * half, h.point[1] - h.normal[1] * half}, h.point,
                          VectorPoint{h.point[0] + h.normal[0] * half, h.point[1] + h.normal[1] * half}}) {
      const float d = point_distance(q, p);
      // A width point within tolerance wins over the centreline even when the centreline is
      // nearer. The spot then takes the point's own t, so that a drag edits this point instead of
      // adding one beside it.
      if (d <= tolerance && (!best_point || d < *best_point)) {
        best_point = d;
        best = WidthSpot{object.id, h.point, h.normal, h.t, w, h.width, d};
      }
    }
  }
  // With base width 10, factor 0.6 and tolerance 4, a press up to 7 from the centreline counts.
  if (!best_point && hit.distance > w * best.factor / 2 + tolerance) return std::nullopt;
  return best;
}

std::vector<WidthMarker> width_markers(const VectorObject& object, const VectorTransform& world) {
  std::vector<WidthMarker> out;
  const AppearanceItem* row = editable_stroke_row(object);
  if (row == nullptr) return out;
  const auto polyline = width_edit_polyline(object, world);
  if (!polyline) return out;
  for (const WidthHandle& h : placed_width_handles(*polyline, *row))
    out.push_back({h.point, h.normal, h.width * row->width * 0.5f});
  return out;
}

std::expected<AppearanceItem, std::string> dragged_width_row(const AppearanceItem& row, const WidthSpot& spot,
                                                             VectorPoint pointer) {
  // Projecting on the normal ignores movement along the path; a pointer 4 away on either side
  // gives width 8.
  const float across = spot.normal[0] * (pointer[0] - spot.point[0]) + spot.normal[1] * (pointer[1] - spot.point[1]);
  const float dragged = std::min(6144.0f, 2 * std::fabs(across));
  const float w0 = row.width;
  if (!std::isfinite(dragged) || !std::isfinite(w0) || !(w0 > 0))
    return std::unexpected("Width values must be finite and the stroke needs a positive base width.");
  // The base grows just enough to keep the dragged factor at 1.5 or less, and does not shrink.
  // Dragging a base of 10 to 30 gives base 20 and factor 1.5; an old factor of 1 becomes 0.5, so
  // its width stays 10.
  const float base = std::max(w0, dragged / 1.5f);
  std::vector<std::array<float, 2>> profile = profile_of(row);
  for (auto& [t, f] : profile) f = (std::isfinite(f) ? std::clamp(f, 0.0f, 1.5f) : 1.0f) * w0 / base;
  float v = dragged / base;
  float t = spot.t;
  if (!std::isfinite(t) || !std::isfinite(v)) return std::unexpected("Width values must be finite.");
  t = std::clamp(t, 0.0f, 1.0f);
  v = std::min(v, 100.0f);
  std::optional<std::size_t> nearest;
  for (std::size_t i = 0; i < profile.size(); ++i)
    if (!nearest || std::fabs(profile[i][0] - t) < std::fabs(profile[*nearest][0] - t)) nearest = i;
  // A point closer than 0.005 is changed in place and keeps its t: a drag at 0.503 edits a point
  // at 0.5, one at 0.51 adds a new point. The limit below therefore applies to additions only.
  if (nearest && std::fabs(profile[*nearest][0] - t) < 0.005f) {
    profile[*nearest][1] = v;
  } else {
    if (profile.size() >= kMaxWidthPoints)
      return std::unexpected("This stroke already has 512 width points. Remove a point before adding another.");
    profile.push_back({t, v});
  }
  std::stable_sort(profile.begin(), profile.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  AppearanceItem out = row;
  out.width = base;
  out.width_profile = std::move(profile);
  return out;
}

}  // namespace quoril
