// Control grids (envelopes, mesh gradients, perspective corners): their validation, the
// bilinear evaluation of a mesh's positions and colours, and the mesh gradient fill that
// paints a mesh object's colours into a premultiplied pixmap clipped to the object's path.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "common/rgb8.h"
#include "records/doc_extension_records.h"
#include "vector/geometry/bez_path.h"
#include "vector/vector_node.h"

namespace quoril {

std::expected<void, std::string> validate_control_grid(std::uint32_t rows, std::uint32_t columns,
                                                       std::span<const VectorPoint> positions);

struct MeshSample {
  VectorPoint position{};
  Rgba8Bytes colour{};
};
// u along the columns, v along the rows, both clamped to 0..1.
MeshSample evaluate_mesh_point(std::uint32_t rows, std::uint32_t columns, std::span<const MeshPoint> points, float u,
                               float v);
Rgba8Bytes lerp_rgba_premultiplied(const Rgba8Bytes& a, const Rgba8Bytes& b, float t);

struct Pixmap {
  std::span<std::uint32_t> pixels;  // premultiplied RGBA, R in the low byte
  std::uint32_t width = 0, height = 0;
};

// Paints the mesh's colours where `path` (object space) covers pixels, under the object's
// and the view's transforms; false (nothing painted) when `mesh` is none.
bool render_mesh_fill(Pixmap& pixmap, const BezPath& path, const AdvMesh* mesh, const VectorTransform& object,
                      const VectorTransform& view, std::optional<std::span<const std::uint8_t>> clip,
                      std::uint8_t fill_rule);

}  // namespace quoril
