#include "tools/transform/mesh_warp.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

TEST(MeshGrid, PointsAndIndices) {
  const auto g = build_mesh_grid_points(0, 0, 100, 50, 3, 2);
  EXPECT_EQ(g.points, (std::vector<Vec2>{{0, 0}, {50, 0}, {100, 0}, {0, 50}, {50, 50}, {100, 50}}));
  EXPECT_EQ(build_mesh_grid_points(10, 0, 90, 40, 1, 3).points, (std::vector<Vec2>{{10, 0}, {10, 20}, {10, 40}}));
  EXPECT_EQ(build_mesh_grid_points(10, 5, 90, 40, 1, 1).points, (std::vector<Vec2>{{10, 5}}));
  EXPECT_TRUE(build_mesh_grid_points(0, 0, 1, 1, 0, 3).points.empty());
  EXPECT_EQ(mesh_grid_indices(3, 2), (std::vector<std::uint32_t>{0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4}));
  EXPECT_TRUE(mesh_grid_indices(1, 5).empty());
}

TEST(MeshWarp, RestGridAndShiftReproducePixels) {
  const std::uint32_t w = 24, h = 16;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i + 3] = 255;
    px[i] = static_cast<std::uint8_t>(i * 7);
    px[i + 1] = static_cast<std::uint8_t>(i / 3);
  }
  const TransformSource src{px, 10, 20, w, h};
  const MeshGrid rest = build_mesh_grid_points(10, 20, 10 + float(w), 20 + float(h), 4, 3);
  auto out = render_mesh_warp(src, rest, rest.points, {10, 20, 10 + w - 1, 20 + h - 1});
  EXPECT_EQ(out, px);
  std::vector<Vec2> moved = rest.points;
  for (Vec2& p : moved) p = {p.x + 5, p.y + 2};
  const auto b = mesh_dest_bounds(rest, moved, 100, 100);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (PixelBox{15, 22, 39, 38}));
  out = render_mesh_warp(src, rest, moved, {15, 22, 15 + w - 1, 22 + h - 1});
  EXPECT_EQ(out, px);
  // A grid pulled off the canvas has no bounds.
  for (Vec2& p : moved) p.x += 1000;
  EXPECT_FALSE(mesh_dest_bounds(rest, moved, 100, 100));
}

// A 4 x 4 grid over a 192 x 192 area with two inner points pulled far apart.
struct BentGrid {
  MeshGrid rest = build_mesh_grid_points(0, 0, 192, 192, 4, 4);
  std::vector<Vec2> moved = rest.points;
  BentGrid() {
    moved[5] = {moved[5].x + 24, moved[5].y + 13};
    moved[10] = {moved[10].x + 9, moved[10].y - 21};
  }
};

TEST(MeshWarp, SurfaceMeetsEveryPointAndBendsWithoutCreases) {
  const BentGrid g;
  for (std::uint64_t k = 0; k < 16; ++k) {
    const Vec2 p = mesh_surface_point(g.rest, g.moved, float(k % 4), float(k / 4));
    EXPECT_NEAR(p.x, g.moved[k].x, 1e-3) << k;
    EXPECT_NEAR(p.y, g.moved[k].y, 1e-3) << k;
  }
  // At rest the surface is the plain grid between the points too.
  const Vec2 r = mesh_surface_point(g.rest, g.rest.points, 1.3f, 2.7f);
  EXPECT_NEAR(r.x, 1.3f * 64, 1e-3);
  EXPECT_NEAR(r.y, 2.7f * 64, 1e-3);
  // The slope along a row and down a column is the same just before and just after a grid
  // line: no fold where cells meet (the triangle mesh bent there, by tens of pixels per cell).
  const float h = 1e-3f;
  for (const float line : {1.0f, 2.0f})
    for (const float across : {0.5f, 1.0f, 1.6f}) {
      const auto slope = [&](float u0, float v0, float du, float dv) {
        const Vec2 a = mesh_surface_point(g.rest, g.moved, u0, v0), b = mesh_surface_point(g.rest, g.moved, u0 + du, v0 + dv);
        return Vec2{(b.x - a.x) / h, (b.y - a.y) / h};
      };
      const Vec2 before = slope(line - h, across, h, 0), after = slope(line, across, h, 0);
      EXPECT_NEAR(before.x, after.x, 1.0) << line << " " << across;
      EXPECT_NEAR(before.y, after.y, 1.0) << line << " " << across;
      const Vec2 above = slope(across, line - h, 0, h), below = slope(across, line, 0, h);
      EXPECT_NEAR(above.x, below.x, 1.0) << line << " " << across;
      EXPECT_NEAR(above.y, below.y, 1.0) << line << " " << across;
    }
}

TEST(MeshWarp, BentMeshCoversEveryPixelOnceAndFollowsTheSurface) {
  const BentGrid g;
  // Each source pixel tells where it came from: red its column, green its row.
  const std::uint32_t n = 192;
  std::vector<std::uint8_t> px(std::size_t{n} * n * 4);
  for (std::uint32_t y = 0; y < n; ++y)
    for (std::uint32_t x = 0; x < n; ++x) {
      std::uint8_t* p = px.data() + (std::size_t{y} * n + x) * 4;
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 0, p[3] = 255;
    }
  const TransformSource src{px, 0, 0, n, n};
  const auto box = mesh_dest_bounds(g.rest, g.moved, 400, 400);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (PixelBox{0, 0, 192, 192}));
  const auto out = render_mesh_warp(src, g.rest, g.moved, *box);
  const std::uint32_t w = box->x1 + 1;
  // The outer edge did not move: every pixel inside it is drawn whole, with no crack along
  // the edges the mesh's pieces share (the outermost pixels blend with the clear beyond the
  // source where the bend stretches them).
  int holes = 0;
  for (std::uint32_t y = 2; y + 2 < n; ++y)
    for (std::uint32_t x = 2; x + 2 < n; ++x) holes += out[(std::size_t{y} * w + x) * 4 + 3] != 255;
  EXPECT_EQ(holes, 0);
  // Inside a bent cell the pixels come from where the surface says, not from a flat
  // triangle between the cell's corners.
  for (const auto& [u, v] : {std::pair{0.5f, 0.5f}, {1.5f, 1.5f}, {1.25f, 0.6f}, {2.4f, 1.8f}}) {
    const Vec2 at = mesh_surface_point(g.rest, g.moved, u, v);
    const auto x = static_cast<std::uint32_t>(at.x), y = static_cast<std::uint32_t>(at.y);
    const std::uint8_t* p = out.data() + (std::size_t{y} * w + x) * 4;
    EXPECT_NEAR(p[0], u * 64, 2.5) << u << " " << v;
    EXPECT_NEAR(p[1], v * 64, 2.5) << u << " " << v;
  }
}

}  // namespace
}  // namespace quoril
