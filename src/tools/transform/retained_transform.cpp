#include "tools/transform/retained_transform.h"
#include "common/numeric.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {


std::uint32_t clamp_u32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); }

}  // namespace

RetainedAffine retained_affine(const TransformParams& p, TransformMode mode) {
  RetainedAffine a;
  a.box = {clamp_u32(p.left), clamp_u32(p.top), clamp_u32(p.right), clamp_u32(p.bottom)};
  a.values = {p.pivot.x, p.pivot.y, p.translation.x, p.translation.y, p.scale.x, p.scale.y, p.rotation};
  a.mode = static_cast<std::uint8_t>(mode);
  if (p.explicit_corners)
    a.quad = std::array<float, 8>{p.corners[0].x, p.corners[0].y, p.corners[1].x, p.corners[1].y,
                                  p.corners[2].x, p.corners[2].y, p.corners[3].x, p.corners[3].y};
  return a;
}

TransformSessionGeometry geometry_from_retained(const RetainedAffine& kept, std::array<float, 4> area) {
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
  for (const Vec2& p : moved) w.points.push_back({p.x, p.y});
  return w;
}

MeshGrid mesh_from_retained(const RetainedWarp& kept) {
  return build_mesh_grid_points(kept.bounds[0], kept.bounds[1], kept.bounds[2], kept.bounds[3], kept.columns,
                                kept.rows);
}

std::uint64_t retained_transform_bytes(const RetainedTransformData& d) {
  std::uint64_t total = d.source.size();
  for (const auto& [index, tile] : d.tiles)
    if (tile) total = saturating_add(total, tile->size());
  if (const auto* warp = std::get_if<RetainedWarp>(&d.params)) total = saturating_add(total, std::uint64_t{8} * warp->points.size());
  return total;
}

bool transform_state_is_valid(const RetainedTransformData& d, std::uint32_t width, std::uint32_t height,
                              std::uint64_t tile_count) {
  const auto& [x, y, w, h] = d.source_box;
  if (w == 0 || h == 0 || std::uint64_t{x} + w > width || std::uint64_t{y} + h > height) return false;
  for (const auto& [index, tile] : d.tiles)
    if (index >= tile_count) return false;
  auto finite = [](auto values) { return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); }); };
  if (const auto* a = std::get_if<RetainedAffine>(&d.params)) {
    if (a->mode > 3 || !finite(a->values) || (a->quad && !finite(*a->quad))) return false;
    // The source rectangle lies inside the source area.
    return a->box[0] <= a->box[2] && a->box[1] <= a->box[3] && a->box[0] >= x && a->box[1] >= y &&
           std::uint64_t{a->box[2]} < std::uint64_t{x} + w && std::uint64_t{a->box[3]} < std::uint64_t{y} + h;
  }
  const auto& warp = std::get<RetainedWarp>(d.params);
  if (warp.columns < 2 || warp.rows < 2 || std::uint64_t{warp.columns} * warp.rows != warp.points.size()) return false;
  if (!finite(warp.bounds)) return false;
  return std::all_of(warp.points.begin(), warp.points.end(), [](const Vec2f& p) { return std::isfinite(p[0]) && std::isfinite(p[1]); });
}

}  // namespace quoril
