// What a committed Free Transform or Mesh Warp keeps on its layer so Edit Transform can open it
// again on the original pixels: the session's numbers in their stored form and back, the size
// the record counts against its limit, and the check that a kept record still fits the canvas.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "records/doc_extension_records.h"
#include "tools/transform/mesh_warp.h"
#include "tools/transform/transform_geometry.h"

namespace quoril {

inline constexpr std::uint64_t kRetainedTransformLimit = 268'435'456;  // 256 MiB

RetainedAffine retained_affine(const TransformParams& params, TransformMode mode);
// The session geometry of a kept affine transform over the source area (x, y, width, height).
TransformSessionGeometry geometry_from_retained(const RetainedAffine& kept, std::array<float, 4> area);

RetainedWarp retained_warp(const MeshGrid& rest, std::span<const Vec2> moved);
// The grid at rest of a kept warp.
MeshGrid mesh_from_retained(const RetainedWarp& kept);

// The packed source, the present base tiles and 8 bytes per warp point, saturating.
std::uint64_t retained_transform_bytes(const RetainedTransformData& data);

// Whether a kept record still fits: the source area lies on the canvas, the box inside the
// source, every coordinate finite and within max(width, height) x 4 + 65,536, scale factors
// of magnitude 1/1024 to 1024, warps of 2 to 64 columns and rows (at most 4,096 points), and
// at least one source tile, each a distinct slot of the layer's grid.
bool transform_state_is_valid(const RetainedTransformData& data, std::uint32_t width, std::uint32_t height,
                              std::uint64_t tile_count);
// The tile slots of the kept source tiles, in their order.
std::vector<std::uint64_t> retained_source_tile_slots(std::span<const std::pair<std::uint32_t, StoredTile>> tiles);

}  // namespace quoril
