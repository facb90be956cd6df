/*
 * Checks the transform tool in two halves: the geometry that turns drags into parameters, and the
 * pass that resamples pixels through the resulting map. A drag is a press with a handle, some
 * moves and a release, all working on one geometry state. Its parameters give the quad, the
 * forward map and the destination box, and the pass renders that box from the source pixels. The
 * pixel tests set the parameters directly and compare whole buffers or chosen pixels.
 */
#include "tools/transform/transform_geometry.h"
#include "tools/transform/transform_pass.h"

#include <gtest/gtest.h>

#include "common/process_values.h"

#include <cmath>
#include <random>

namespace quoril {
namespace {

TEST(TransformGeometry, QuadMaps) {
  const TransformQuad para{Vec2{0, 0}, Vec2{10, 2}, Vec2{13, 12}, Vec2{3, 10}};
  const Projective m = square_to_quad(para);
  // The corners form a parallelogram, since (10, 2) + (3, 10) = (13, 12), so the map is affine.
  // Its two perspective terms must be exactly zero, not merely small.
  EXPECT_EQ(m[6], 0.0f);
  EXPECT_EQ(m[7], 0.0f);
  const TransformQuad unit{Vec2{0, 0}, Vec2{1, 0}, Vec2{1, 1}, Vec2{0, 1}};
  const TransformQuad trap{Vec2{0, 0}, Vec2{10, 0}, Vec2{8, 5}, Vec2{2, 5}};
  const auto q = quad_to_quad(unit, trap);
  ASSERT_TRUE(q);
  for (int i = 0; i < 4; ++i) {
    const Vec2 p = apply_projective(*q, unit[i]);
    EXPECT_NEAR(p.x, trap[i].x, 1e-4f);
    EXPECT_NEAR(p.y, trap[i].y, 1e-4f);
  }
  // Three corners on one line span no area, so no map from this quad exists and the result is
  // empty.
  const TransformQuad collinear{Vec2{0, 0}, Vec2{1, 1}, Vec2{2, 2}, Vec2{0, 5}};
  EXPECT_FALSE(quad_to_quad(collinear, trap));

  EXPECT_TRUE(point_in_quad({5, 0}, trap));  // on an edge
  EXPECT_TRUE(point_in_quad({5, 2}, trap));
  // At y = 4 the left edge has reached x = 1.6, so (0, 4) is outside the quad although it is
  // inside its bounding box.
  EXPECT_FALSE(point_in_quad({0, 4}, trap));
  const TransformQuad dot{Vec2{1, 1}, Vec2{1, 1}, Vec2{1, 1}, Vec2{1, 1}};
  // Points on an edge count as inside, but a quad without area contains nothing, not even its own
  // corner.
  EXPECT_FALSE(point_in_quad({1, 1}, dot));

  EXPECT_TRUE(tiles_for_float_rect(10.5f, 10.5f, 10.5f, 20, 512, 512).empty());
  EXPECT_EQ(tiles_for_float_rect(0, 0, 256.2f, 1, 512, 512), (std::vector<std::uint64_t>{0, 1}));
}

TEST(TransformGeometry, DestBounds) {
  auto s = start_transform_geometry(10, 10, 19, 19, {9, 9, 12, 12}, TransformMode::Free);
  // The source rectangle starts at 9 and is 12 wide, so its far edge is at 21. Both ends of a
  // PixelBox are inclusive.
  EXPECT_EQ(*transform_dest_bounds(100, 100, s.params), (PixelBox{9, 9, 21, 21}));
  s.params.translation = {500, 0};
  EXPECT_FALSE(transform_dest_bounds(100, 100, s.params));
  // A perspective corner pulled through the horizon: the whole canvas.
  auto p = start_transform_geometry(10, 10, 19, 19, {9, 9, 12, 12}, TransformMode::Distort);
  p.params.corners = {Vec2{10, 10}, Vec2{20, 10}, Vec2{-200, -300}, Vec2{10, 20}};
  const auto b = transform_dest_bounds(100, 100, p.params);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (PixelBox{0, 0, 99, 99}));
  EXPECT_FALSE(transform_dest_bounds(0, 100, s.params));
}

TEST(TransformGeometry, FreeDragRules) {
  auto s = start_transform_geometry(0, 0, 99, 49, {0, 0, 100, 50}, TransformMode::Free);
  const TransformModifiers none{};
  // Handles: a corner, inside (move), outside.
  EXPECT_EQ(hit_test_transform_handle(s, {100, 50}, 5, 400, 400, 5), (std::pair<std::int64_t, std::uint64_t>{1, 2}));
  // The first number of a hit is the handle kind that transform_press takes: 1 for a corner, with
  // its index counted from the top left by way of the top right, and 0 for a move. A miss gives
  // -1. The rotation drag below passes kind 2.
  EXPECT_EQ(hit_test_transform_handle(s, {50, 25}, 5, 400, 400, 5).first, 0);
  EXPECT_EQ(hit_test_transform_handle(s, {300, 300}, 5, 400, 400, 5).first, -1);

  // Move.
  transform_press(s, {50, 25}, {0, 0});
  transform_drag_to(s, {60, 30}, none);
  EXPECT_EQ(s.params.translation, (Vec2{10, 5}));
  transform_release(s);
  // A release keeps the parameters, so the move is undone by hand to let the corner drag start
  // from the original quad.
  s.params.translation = {};

  // Bottom-right corner to (200, 100): double size, the top-left corner stays.
  transform_press(s, {100, 50}, {1, 2});
  transform_drag_to(s, {200, 100}, none);
  TransformQuad q = transform_quad(s.params);
  EXPECT_NEAR(q[0].x, 0, 1e-3f);
  EXPECT_NEAR(q[0].y, 0, 1e-3f);
  EXPECT_NEAR(q[2].x, 200, 1e-3f);
  EXPECT_NEAR(s.params.scale.x, 2, 1e-5f);
  // Past the anchor: the scale flips sign, never below 0.05 in magnitude.
  transform_drag_to(s, {-50, 0.5f}, none);
  // The same press is still active, and the scale is measured from the fixed top-left corner. The
  // pointer asks for -50 / 100 = -0.5 across and 0.5 / 50 = 0.01 down, and the second is raised to
  // 0.05.
  EXPECT_LT(s.params.scale.x, 0);
  EXPECT_GE(std::abs(s.params.scale.y), 0.05f);
  // Proportional with Shift.
  transform_drag_to(s, {300, 60}, TransformModifiers{true, false, false});
  // The pointer alone would ask for 3 across and 1.2 down; Shift forces one factor for both.
  EXPECT_NEAR(s.params.scale.x, s.params.scale.y, 1e-5f);
  transform_release(s);

  // Rotation with Shift snaps to 15 degrees.
  auto r = start_transform_geometry(0, 0, 99, 99, {0, 0, 100, 100}, TransformMode::Free);
  transform_press(r, {150, 50}, {2, 0});
  // The pointer turns 0.5 radians, about 28.6 degrees, around the centre (50, 50). The nearest
  // multiple of 15 is 30 degrees, or 0.5236 radians.
  transform_drag_to(r, {50 + 100 * std::cos(0.5f), 50 + 100 * std::sin(0.5f)}, TransformModifiers{true, false, false});
  EXPECT_NEAR(r.params.rotation, 0.5235988f, 1e-5f);

  // Numeric entry and its limits.
  EXPECT_TRUE(set_transform_field(r, 0, 0.0f));
  EXPECT_EQ(r.params.scale.x, 0.05f);
  // Zero is accepted and raised to the smallest scale, whereas NaN is refused with false.
  EXPECT_FALSE(set_transform_field(r, 1, NAN));
  mirror_transform(r, true);
  EXPECT_EQ(r.params.scale.x, -0.05f);
}

TEST(TransformGeometry, CornerModes) {
  auto s = start_transform_geometry(0, 0, 9, 9, {0, 0, 10, 10}, TransformMode::Skew);
  transform_press(s, {0, 0}, {1, 0});
  transform_drag_to(s, {3, 3}, {});  // |dx| = |dy| moves the edge horizontally
  // The vertical part of the drag is dropped. Corners 0 and 1 shift by 3 together and the bottom
  // edge stays, which gives the skew.
  EXPECT_EQ(s.params.corners[0], (Vec2{3, 0}));
  EXPECT_EQ(s.params.corners[1], (Vec2{13, 0}));
  EXPECT_EQ(s.params.corners[3], (Vec2{0, 10}));

  auto p = start_transform_geometry(0, 0, 9, 9, {0, 0, 10, 10}, TransformMode::Perspective);
  transform_press(p, {0, 0}, {1, 0});
  transform_drag_to(p, {2, 0}, {});
  EXPECT_EQ(p.params.corners[0], (Vec2{2, 0}));
  // The corner diagonally opposite moves the other way: +2 in x at corner 0 becomes -2 at corner
  // 2.
  EXPECT_EQ(p.params.corners[2], (Vec2{8, 10}));

  // Free -> Distort -> Free keeps the free parameters.
  auto f = start_transform_geometry(0, 0, 9, 9, {0, 0, 10, 10}, TransformMode::Free);
  f.params.translation = {4, 5};
  const TransformQuad before = transform_quad(f.params);
  set_transform_mode(f, TransformMode::Distort);
  // Entering Distort takes over the current free quad as its corners, so the switch alone moves
  // nothing. The drag that follows edits those corners only, and going back to Free drops it.
  EXPECT_EQ(transform_quad(f.params), before);
  transform_press(f, {14, 15}, {1, 2});
  transform_drag_to(f, {20, 20}, {});
  set_transform_mode(f, TransformMode::Free);
  EXPECT_EQ(transform_quad(f.params), before);
}

// Fills RGBA pixels whose colour bytes never exceed their alpha, as premultiplied data requires:
// the remainder by a + 1 lies in 0 to a, and alpha 0 forces black. The fixed seed makes every run
// use the same pixels.
std::vector<std::uint8_t> random_pixels(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const std::uint8_t a = static_cast<std::uint8_t>(rng());
    px[i + 3] = a;
    for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>(rng() % (a + 1u));
  }
  return px;
}

// The row-parallel pass against the plain per-pixel loop, and exact moves where the map is exact.
TEST(TransformPass, MatchesScalarReferenceAndExactMoves) {
  const std::uint32_t w = 40, h = 30;
  const auto px = random_pixels(w, h, 3);
  const TransformSource src{px, 5, 7, w, h};
  auto s = start_transform_geometry(5, 7, 5 + w - 1, 7 + h - 1, {5, 7, float(w), float(h)}, TransformMode::Free);
  s.params.rotation = 0.5235988f;
  s.params.scale = {1.3f, 0.8f};
  for (TransformFilter f : {TransformFilter::Bilinear, TransformFilter::Bicubic}) {
    const auto fwd = *transform_forward_map(s.params);
    const PixelBox dest = *transform_dest_bounds(100, 100, s.params);
    const auto out = render_transform(src, fwd, dest, f);
    // Rendering walks the destination and asks where each pixel came from, so the reference loop
    // needs the inverse of the forward map.
    const auto inv = *invert_projective(fwd);
    std::vector<std::uint8_t> ref(out.size());
    // The box is inclusive, so its width needs the + 1; without it the rows of the reference would
    // overlap.
    const std::uint32_t dw = dest.x1 - dest.x0 + 1;
    for (std::uint32_t y = dest.y0; y <= dest.y1; ++y)
      for (std::uint32_t x = dest.x0; x <= dest.x1; ++x)
        sample_transformed_pixel(src, inv, x, y, f, ref.data() + (std::size_t(y - dest.y0) * dw + (x - dest.x0)) * 4);
    EXPECT_EQ(out, ref);
    // Colour premultiplied in linear light: a stored byte is at most the encoded alpha.
    for (std::size_t i = 0; i < out.size(); i += 4)
      for (int c = 0; c < 3; ++c) ASSERT_LE(out[i + c], linear_light_scale_table()[255u * 256u + out[i + 3]]);
  }
  {
    // Half-strength red is stored as 188 at alpha 128; a whole-pixel move keeps it.
    const std::vector<std::uint8_t> half_red{188, 0, 0, 128};
    auto moved = start_transform_geometry(0, 0, 0, 0, {0, 0, 1, 1}, TransformMode::Free);
    moved.params.translation = {2, 1};
    EXPECT_EQ(render_transform({half_red, 0, 0, 1, 1}, *transform_forward_map(moved.params), {2, 1, 2, 1},
                               TransformFilter::Bilinear),
              half_red);
  }
  // Identity, a whole-pixel move and a half turn reproduce the pixels exactly.
  auto id = start_transform_geometry(5, 7, 5 + w - 1, 7 + h - 1, {5, 7, float(w), float(h)}, TransformMode::Free);
  id.params.translation = {3, 2};
  // The destination box is the source box moved by the same (3, 2), from (5, 7) to (8, 9), so the
  // buffers line up byte for byte.
  auto out = render_transform(src, *transform_forward_map(id.params), {8, 9, 8 + w - 1, 9 + h - 1}, TransformFilter::Bicubic);
  EXPECT_EQ(out, px);
  id.params.translation = {};
  id.params.rotation = float(M_PI);
  out = render_transform(src, *transform_forward_map(id.params), {5, 7, 5 + w - 1, 7 + h - 1}, TransformFilter::Bilinear);
  // After a half turn the first output pixel is the last source pixel; its red and alpha bytes are
  // compared.
  EXPECT_EQ(out[0], px[px.size() - 4]);
  EXPECT_EQ(out[3], px[px.size() - 1]);
  // Flip by a negative scale.
  id.params.rotation = 0;
  id.params.scale = {-1, 1};
  out = render_transform(src, *transform_forward_map(id.params), {5, 7, 5 + w - 1, 7 + h - 1}, TransformFilter::Bilinear);
  // The flip keeps the rows, so the first output pixel is the last one of the first source row, at
  // byte 39 * 4 = 156.
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 4, px.begin() + (w - 1) * 4));
}

TEST(TransformPass, CompositeOver) {
  std::vector<std::uint8_t> bottom{100, 50, 0, 200, 10, 10, 10, 10};
  const std::vector<std::uint8_t> top{255, 0, 0, 255, 0, 0, 0, 0};
  // The result is written into bottom. An opaque top pixel replaces what lies under it, and a
  // fully transparent one leaves it unchanged.
  composite_premultiplied_over(bottom, top);
  EXPECT_EQ(bottom, (std::vector<std::uint8_t>{255, 0, 0, 255, 10, 10, 10, 10}));
}

}  // namespace
}  // namespace quoril
