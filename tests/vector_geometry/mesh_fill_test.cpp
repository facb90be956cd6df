/*
 * Covers control grids and the mesh gradients drawn through them: which grids are accepted, how
 * position and colour are interpolated inside a grid, and how the result is painted into a pixmap
 * within a path. Grid points are stored row by row, and the tests rely on that order when they
 * pick out or replace single points.
 */
#include "vector/geometry/mesh_fill.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vector/geometry/cubic_runs.h"
#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

// Point (row i, column j) lands at index i · columns + j, with x growing along the columns and y
// along the rows.
std::vector<VectorPoint> grid(std::uint32_t rows, std::uint32_t columns, float cell) {
  std::vector<VectorPoint> p;
  for (std::uint32_t i = 0; i < rows; ++i)
    for (std::uint32_t j = 0; j < columns; ++j) p.push_back({float(j) * cell, float(i) * cell});
  return p;
}

TEST(ControlGrid, ValidationTable) {
  EXPECT_TRUE(validate_control_grid(3, 3, grid(3, 3, 10)));
  auto dragged = grid(3, 3, 10);
  // Index 4 starts at (10, 10) and its right neighbour is at x = 20, so 25 folds the cells between
  // them.
  dragged[4] = {25, 10};  // the centre point past its right neighbour
  auto mirrored = grid(2, 3, 10);
  // The cells stay convex but are wound the other way, which is refused as a fold.
  for (auto& p : mirrored) p[0] = -p[0];
  auto nan = grid(2, 2, 10);
  nan[1][0] = std::nanf("");
  struct Case {
    const char* name;
    std::uint32_t rows, columns;
    std::vector<VectorPoint> points;
    const char* error;
  } cases[] = {
      {"dragged past a neighbour", 3, 3, dragged, "Control cells must remain convex and cannot fold or collapse."},
      {"mirrored", 2, 3, mirrored, "Control cells must remain convex and cannot fold or collapse."},
      {"ten rows", 10, 2, grid(10, 2, 1), "A grid needs 2 to 9 rows and columns with finite positions."},
      {"NaN", 2, 2, nan, "A grid needs 2 to 9 rows and columns with finite positions."},
      {"count mismatch", 2, 2, grid(2, 3, 1), "A grid needs 2 to 9 rows and columns with finite positions."},
  };
  for (const Case& c : cases) {
    const auto r = validate_control_grid(c.rows, c.columns, c.points);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // A 2 x 9 strip bent into a ring whose ends overlap: every cell convex, the boundary crosses.
  std::vector<VectorPoint> ring(18);
  // Each step turns by 360 / 7.5 = 48 degrees, so eight steps reach 384 and the last cell lies 24
  // degrees over the first. Checking cells one by one cannot notice this; only the boundary test
  // does.
  for (int j = 0; j < 9; ++j) {
    const float a = 2 * std::numbers::pi_v<float> * float(j) / 7.5f;
    ring[std::size_t(j)] = {100 * std::cos(a), 100 * std::sin(a)};
    ring[std::size_t(9 + j)] = {60 * std::cos(a), 60 * std::sin(a)};
  }
  const auto bent = validate_control_grid(2, 9, ring);
  ASSERT_FALSE(bent);
  EXPECT_EQ(bent.error(), "The control grid boundary cannot intersect itself.");
}

TEST(ControlGrid, EvaluationAndColourLerp) {
  // Blue has alpha 0 and so adds no colour: the result is pure red at half alpha. A plain blend of
  // the channels would give a half-transparent purple.
  EXPECT_EQ(lerp_rgba_premultiplied({255, 0, 0, 255}, {0, 0, 255, 0}, 0.5f), (Rgba8Bytes{255, 0, 0, 128}));
  const std::vector<MeshPoint> m = {{{0, 0}, {255, 0, 0, 255}}, {{10, 0}, {255, 0, 0, 255}},
                                    {{0, 10}, {0, 0, 255, 255}}, {{10, 10}, {0, 0, 255, 255}}};
  // Parameters of exactly 1 belong to the grid and must land on the last point, not step past it.
  const MeshSample corner = evaluate_mesh_point(2, 2, m, 1, 1);
  EXPECT_EQ(corner.position, (VectorPoint{10, 10}));
  EXPECT_EQ(corner.colour, (Rgba8Bytes{0, 0, 255, 255}));
  const MeshSample mid = evaluate_mesh_point(2, 2, m, 0.5f, 0.5f);
  EXPECT_EQ(mid.position, (VectorPoint{5, 5}));
  // Halfway is 127.5 in both red and blue, which rounds up to 128.
  EXPECT_EQ(mid.colour, (Rgba8Bytes{128, 0, 128, 255}));
  // A grid with a single row has no cell to interpolate in, so the answer is transparent black.
  EXPECT_EQ(evaluate_mesh_point(1, 2, m, 0, 0).colour, (Rgba8Bytes{0, 0, 0, 0}));
}

TEST(MeshFill, GradientClippedToThePath) {
  AdvMesh mesh{2, 2, {{{0, 0}, {255, 0, 0, 255}}, {{40, 0}, {255, 0, 0, 255}},
                      {{0, 40}, {0, 0, 255, 255}}, {{40, 40}, {0, 0, 255, 255}}}};
  BezPath path;
  append_subpath_to_bezpath(test::square_path(10, 0, 20), kIdentityTransform, path);  // x 10..30, y 0..20
  std::vector<std::uint32_t> px(40 * 40, 0);
  // The pixmap writes through to px, which the lambda below reads back directly.
  Pixmap pm{px, 40, 40};
  ASSERT_TRUE(render_mesh_fill(pm, path, &mesh, kIdentityTransform, kIdentityTransform, std::nullopt, 0));
  auto at = [&](int x, int y) { return px[std::size_t(y * 40 + x)]; };
  EXPECT_EQ(at(5, 5), 0u) << "outside the path nothing is painted";
  // Red sits in the lowest byte of a pixel, blue in bits 16 to 23 and alpha in the top byte.
  EXPECT_GT(at(20, 1) & 0xFF, (at(20, 18) & 0xFF)) << "red fades downwards";
  EXPECT_LT((at(20, 1) >> 16) & 0xFF, (at(20, 18) >> 16) & 0xFF) << "blue grows downwards";
  EXPECT_EQ(at(20, 10) >> 24, 255u);

  std::vector<std::uint32_t> none(40 * 40, 0);
  Pixmap pm2{none, 40, 40};
  const std::vector<std::uint8_t> zeros(40 * 40, 0);
  // The mask covers nothing, so all 1,600 pixels stay 0, yet the call returns true: success does
  // not mean that pixels changed. A null mesh is what makes it return false.
  EXPECT_TRUE(render_mesh_fill(pm2, path, &mesh, kIdentityTransform, kIdentityTransform, std::span(zeros), 0));
  EXPECT_EQ(std::count(none.begin(), none.end(), 0u), 1600);
  EXPECT_FALSE(render_mesh_fill(pm2, path, nullptr, kIdentityTransform, kIdentityTransform, std::nullopt, 0));
}

}  // namespace
}  // namespace quoril
