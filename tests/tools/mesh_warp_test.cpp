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
  const auto b = mesh_dest_bounds(moved, 100, 100);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (PixelBox{15, 22, 39, 38}));
  out = render_mesh_warp(src, rest, moved, {15, 22, 15 + w - 1, 22 + h - 1});
  EXPECT_EQ(out, px);
  // A grid pulled off the canvas has no bounds.
  for (Vec2& p : moved) p.x += 1000;
  EXPECT_FALSE(mesh_dest_bounds(moved, 100, 100));
}

}  // namespace
}  // namespace quoril
