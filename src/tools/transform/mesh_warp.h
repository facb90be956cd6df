// Mesh Warp: a grid of control points laid over the lifted pixels' rectangle; moving points
// bends the pixels. The moved points span a smooth surface (Catmull-Rom through every point,
// so the pixels bend without creases where the grid's cells meet); the warp draws it as a fine
// triangle mesh whose shared edges cover every pixel exactly once, bands of destination rows
// split over the worker pool.
#pragma once

#include "tools/transform/transform_geometry.h"
#include "tools/transform/transform_pass.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quoril {

struct MeshGrid {
  std::vector<Vec2> points;  // row by row: column i of row j at j x columns + i
  std::uint64_t columns = 0, rows = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

Vec2 mesh_grid_point(float x0, float y0, float x1, float y1, std::uint64_t columns, std::uint64_t rows,
                     std::uint64_t column, std::uint64_t row);
MeshGrid build_mesh_grid_points(float x0, float y0, float x1, float y1, std::uint64_t columns, std::uint64_t rows);
// Two triangles per cell: a, a + 1, a + columns and a + 1, a + columns + 1, a + columns.
std::vector<std::uint32_t> mesh_grid_indices(std::uint64_t columns, std::uint64_t rows);

// The point of the moved surface at grid coordinates (u, v): column u, row v, fractions
// between; the control point itself at whole u and v. (0, 0) for a grid that does not match.
Vec2 mesh_surface_point(const MeshGrid& rest, std::span<const Vec2> moved, float u, float v);

// The canvas pixels the moved surface covers (clipped); none when it lies off the canvas.
std::optional<PixelBox> mesh_dest_bounds(const MeshGrid& rest, std::span<const Vec2> moved, std::uint32_t width,
                                         std::uint32_t height);

// The source drawn through the mesh: `rest` holds the grid's rest points, `moved` the same
// points displaced. Pixels outside every triangle stay transparent.
std::vector<std::uint8_t> render_mesh_warp(const TransformSource& src, const MeshGrid& rest,
                                           std::span<const Vec2> moved, const PixelBox& dest);

}  // namespace quoril
