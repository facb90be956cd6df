/*
 * Turns a session's transform or mesh numbers into the stored record and back, adds up the
 * record's bytes, and decides whether a record fits a given canvas. An affine record carries its
 * box, seven floats in a fixed order, a mode byte and optional corners; a warp record carries
 * bounds, counts and the moved points. Writing, reading and checking share that float order, so
 * they have to change together. The readers do little checking of their own, so
 * transform_state_is_valid belongs before them for a record that may be damaged.
 */
#include "tools/transform/retained_transform.h"
#include "common/numeric.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quoril {

namespace {


// Saturates where a plain cast would wrap: 4,294,967,296 becomes 4,294,967,295, not 0.
std::uint32_t clamp_u32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); }

}  // namespace

RetainedAffine retained_affine(const TransformParams& p, TransformMode mode) {
  RetainedAffine a;
  a.box = {clamp_u32(p.left), clamp_u32(p.top), clamp_u32(p.right), clamp_u32(p.bottom)};
  a.values = {p.pivot.x, p.pivot.y, p.translation.x, p.translation.y, p.scale.x, p.scale.y, p.rotation};
  a.mode = static_cast<std::uint8_t>(mode);
  // The presence of the quad is itself the stored flag for explicit corners; reading back tests
  // has_value().
  if (p.explicit_corners)
    a.quad = std::array<float, 8>{p.corners[0].x, p.corners[0].y, p.corners[1].x, p.corners[1].y,
                                  p.corners[2].x, p.corners[2].y, p.corners[3].x, p.corners[3].y};
  return a;
}

TransformSessionGeometry geometry_from_retained(const RetainedAffine& kept, std::array<float, 4> area) {
  // The start geometry fills in whatever the record doesn't hold, so it comes first and the kept
  // numbers overwrite its params. A mode byte above 3 is cut to 3 before the cast.
  TransformSessionGeometry g = start_transform_geometry(kept.box[0], kept.box[1], kept.box[2], kept.box[3], area,
                                                        static_cast<TransformMode>(std::min<std::uint8_t>(kept.mode, 3)));
  TransformParams& p = g.params;
  p.pivot = {kept.values[0], kept.values[1]};
  p.translation = {kept.values[2], kept.values[3]};
  p.scale = {kept.values[4], kept.values[5]};
  p.rotation = kept.values[6];
  p.explicit_corners = kept.quad.has_value();
  if (kept.quad)
    for (int i = 0; i < 4; ++i) p.corners[i] = {(*kept.quad)[2 * i], (*kept.quad)[2 * i + 1]};
  return g;
}

RetainedWarp retained_warp(const MeshGrid& rest, std::span<const Vec2> moved) {
  RetainedWarp w;
  w.bounds = {rest.x0, rest.y0, rest.x1, rest.y1};
  w.columns = clamp_u32(rest.columns);
  w.rows = clamp_u32(rest.rows);
  // Only the moved points are stored; the rest points follow from the bounds and counts. That
  // their number equals columns x rows is checked in transform_state_is_valid, not here.
  for (const Vec2& p : moved) w.points.push_back({p.x, p.y});
  return w;
}

// Rest points are spaced evenly again: bounds 0 to 100 with 3 columns give x = 0, 50 and 100.
MeshGrid mesh_from_retained(const RetainedWarp& kept) {
  return build_mesh_grid_points(kept.bounds[0], kept.bounds[1], kept.bounds[2], kept.bounds[3], kept.columns,
                                kept.rows);
}

std::uint64_t retained_transform_bytes(const RetainedTransformData& d) {
  std::uint64_t total = d.source.size();
  // A slot without a tile adds nothing here, though it still counts as a slot in the validity
  // check.
  for (const auto& [index, tile] : d.tiles)
    if (tile) total = saturating_add(total, tile->size());
  if (const auto* warp = std::get_if<RetainedWarp>(&d.params)) total = saturating_add(total, std::uint64_t{8} * warp->points.size());
  return total;
}

bool transform_state_is_valid(const RetainedTransformData& d, std::uint32_t width, std::uint32_t height,
                              std::uint64_t tile_count) {
  const auto& [x, y, w, h] = d.source_box;
  // Summed in 64 bits, so a huge x plus w can't wrap round and pass as a small number.
  if (w == 0 || h == 0 || std::uint64_t{x} + w > width || std::uint64_t{y} + h > height) return false;
  // Coordinates may reach well past the canvas (a scaled-up or moved transform), but a record
  // far beyond any plausible reach is damage, not a transform.
  const float limit = static_cast<float>(std::max(std::max(width, height), 1u)) * 4.0f + 65536.0f;
  // On a 1000 x 800 canvas the limit is 1000 x 4 + 65,536 = 69,536, for either sign.
  auto near = [limit](float v) { return std::isfinite(v) && std::fabs(v) <= limit; };
  auto all_near = [&](const auto& values) { return std::all_of(values.begin(), values.end(), near); };
  if (const auto* warp = std::get_if<RetainedWarp>(&d.params)) {
    const auto& [x0, y0, x1, y1] = warp->bounds;
    if (!all_near(warp->bounds) || !(x1 > x0) || !(y1 > y0)) return false;
    if (warp->columns < 2 || warp->columns > 64 || warp->rows < 2 || warp->rows > 64) return false;
    // The mesh functions refuse a point list that doesn't match the counts, so a mismatch is
    // refused here first.
    if (std::uint64_t{warp->columns} * warp->rows != warp->points.size() || warp->points.size() > 4096) return false;
    if (!std::all_of(warp->points.begin(), warp->points.end(), [&](const Vec2f& p) { return near(p[0]) && near(p[1]); }))
      return false;
  } else {
    const auto& a = std::get<RetainedAffine>(d.params);
    const auto& [bx0, by0, bx1, by1] = a.box;
    // Box corners are inclusive: bx1 = width - 1 is the last that passes, and bx0 = bx1 is a box
    // one pixel wide.
    if (a.mode > 3 || bx0 > bx1 || bx1 >= width || by0 > by1 || by1 >= height) return false;
    // Edit Transform reopens the box over the kept source pixels, so it must lie inside them.
    if (bx0 < x || by0 < y || std::uint64_t{bx1} >= std::uint64_t{x} + w || std::uint64_t{by1} >= std::uint64_t{y} + h)
      return false;
    const auto& v = a.values;  // pivot x, y, translation x, y, scale x, y, angle
    if (!near(v[0]) || !near(v[1]) || !near(v[2]) || !near(v[3])) return false;
    // Magnitude is tested, so a mirroring scale of -1 passes while 0 fails.
    for (float scale : {v[4], v[5]})
      if (!std::isfinite(scale) || std::fabs(scale) < 0.0009765625f || std::fabs(scale) > 1024.0f) return false;
    if (!std::isfinite(v[6]) || (a.quad && !all_near(*a.quad))) return false;
  }
  if (d.tiles.empty()) return false;
  std::vector<std::uint64_t> slots = retained_source_tile_slots(d.tiles);
  if (std::any_of(slots.begin(), slots.end(), [&](std::uint64_t slot) { return slot >= tile_count; })) return false;
  // Sorting brings duplicates side by side: 7, 3, 7 becomes 3, 7, 7 and is refused. The slots are
  // a copy, so the record's tile order stays.
  std::sort(slots.begin(), slots.end());
  return std::adjacent_find(slots.begin(), slots.end()) == slots.end();
}

std::vector<std::uint64_t> retained_source_tile_slots(std::span<const std::pair<std::uint32_t, StoredTile>> tiles) {
  std::vector<std::uint64_t> slots;
  slots.reserve(tiles.size());
  for (const auto& [slot, tile] : tiles) slots.push_back(slot);
  return slots;
}

}  // namespace quoril
