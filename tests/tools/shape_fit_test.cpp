#include "tools/shapes/shape_fit.h"
#include "common/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quoril {
namespace {


std::vector<ShapePoint> ellipse_points(float cx, float cy, float rx, float ry, float from, float to, int n,
                                       float angle = 0) {
  std::vector<ShapePoint> p;
  for (int i = 0; i < n; ++i) {
    const float t = from + (to - from) * float(i) / float(n - 1);
    const float x = rx * std::cos(t), y = ry * std::sin(t);
    p.push_back({cx + x * std::cos(angle) - y * std::sin(angle), cy + x * std::sin(angle) + y * std::cos(angle)});
  }
  return p;
}

std::vector<ShapePoint> polyline(std::vector<ShapePoint> corners, int per_edge, bool closed) {
  std::vector<ShapePoint> p;
  const std::size_t edges = closed ? corners.size() : corners.size() - 1;
  for (std::size_t e = 0; e < edges; ++e) {
    const ShapePoint a = corners[e], b = corners[(e + 1) % corners.size()];
    for (int i = 0; i < per_edge; ++i) {
      const float t = float(i) / float(per_edge);
      p.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    }
  }
  p.push_back(closed ? corners.front() : corners.back());
  return p;
}

template <typename T>
bool is(const std::optional<SnapShape>& s) {
  return s && std::holds_alternative<T>(*s);
}

TEST(ShapeFit, Table) {
  // Line, with a single doubling back still a line over the projected extent.
  auto line = polyline({{10, 10}, {110, 60}}, 20, false);
  auto s = fit_shape(line);
  ASSERT_TRUE(is<snap::Line>(s));
  EXPECT_NEAR(std::get<snap::Line>(*s).a.x, 10, 0.5f);
  EXPECT_NEAR(std::get<snap::Line>(*s).b.x, 110, 0.5f);
  auto back = polyline({{10, 10}, {110, 10}, {60, 10}}, 20, false);
  EXPECT_TRUE(is<snap::Line>(fit_shape(back)));

  // An axis-aligned ellipse: the plain and the rotated ellipse fits both explain it exactly.
  const auto oval = fit_shape(ellipse_points(100, 100, 60, 30, 0, 2 * kPi, 80));
  EXPECT_TRUE(is<snap::Ellipse>(oval) || is<snap::RotatedEllipse>(oval));
  EXPECT_TRUE(is<snap::Rectangle>(fit_shape(polyline({{10, 10}, {110, 10}, {110, 70}, {10, 70}}, 15, true))));
  EXPECT_TRUE(is<snap::RotatedEllipse>(fit_shape(ellipse_points(100, 100, 80, 20, 0, 2 * kPi, 120, 0.6f))));
  EXPECT_TRUE(is<snap::Polygon>(fit_shape(polyline({{50, 10}, {100, 90}, {0, 90}}, 20, true))));
  // A square turned by 45 degrees passes the polygon fit.
  auto diamond = fit_polygon(polyline({{60, 0}, {120, 60}, {60, 120}, {0, 60}}, 15, true), 170);
  ASSERT_TRUE(diamond);
  EXPECT_EQ(std::get<snap::Polygon>(diamond->shape).vertices.size(), 4u);
  EXPECT_FALSE(fit_polygon(polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 15, true), 141));

  // An open stroke sweeping 180 degrees: an arc through three of its own points.
  auto half = ellipse_points(100, 100, 50, 50, 0, kPi, 40);
  s = fit_shape(half);
  ASSERT_TRUE(is<snap::Arc>(s));
  EXPECT_EQ(std::get<snap::Arc>(*s).start.x, half.front().x);
  EXPECT_EQ(std::get<snap::Arc>(*s).middle.y, half[20].y);
}

TEST(ShapeFit, Refusals) {
  EXPECT_FALSE(fit_shape(polyline({{0, 0}, {100, 0}}, 6, false)));   // 7 points
  EXPECT_FALSE(fit_shape(polyline({{0, 0}, {8, 0}}, 10, false)));      // shorter than 12
  // A zigzag with four reversals.
  EXPECT_FALSE(fit_shape(polyline({{0, 0}, {100, 5}, {0, 10}, {100, 15}, {0, 20}, {100, 25}}, 10, false)));
  // A closed loop 5 pixels tall, drawn round twice (so it is no line either).
  EXPECT_FALSE(fit_shape(polyline({{0, 0}, {60, 0}, {60, 5}, {0, 5}, {0, 0}, {60, 0}, {60, 5}, {0, 5}}, 10, true)));
  // Arcs outside 0.43 .. 5.76 radians of sweep.
  EXPECT_FALSE(fit_arc(ellipse_points(0, 0, 100, 100, 0, 0.3f, 20), 30));
  EXPECT_FALSE(fit_arc(ellipse_points(0, 0, 50, 50, 0, 5.9f, 60), 295));
  // A circle whose ends are 20 % of the path apart is closed; 35 % apart is an arc.
  auto closed = fit_shape(ellipse_points(100, 100, 50, 50, 0, 2 * kPi * 0.8f, 60));
  EXPECT_TRUE(closed && !std::holds_alternative<snap::Arc>(*closed));
  EXPECT_TRUE(is<snap::Arc>(fit_shape(ellipse_points(100, 100, 50, 50, 0, 2 * kPi * 0.65f, 60))));
  // Very elongated loops are no rotated ellipse.
  EXPECT_FALSE(fit_rotated_ellipse(ellipse_points(0, 0, 90, 10, 0, 2 * kPi, 60), {0, 0}, 0));
}

TEST(ShapeFit, Simplify) {
  std::vector<ShapePoint> p{{0, 0}, {5, 0.5f}, {10, 0}, {10, 10}};
  EXPECT_EQ(simplify_stroke_points(p, 1).size(), 3u);
  EXPECT_EQ(simplify_stroke_points(p, 20).size(), 2u);
  EXPECT_EQ(simplify_stroke_points(std::span(p).first(2), 0).size(), 2u);
}

}  // namespace
}  // namespace quoril

#include "tools/shapes/shape_raster.h"

namespace quoril {
namespace {

TEST(ShapeRaster, BorderOnlyAlongTheEdge) {
  for (ShapeKind kind : {ShapeKind::Rectangle, ShapeKind::Ellipse}) {
    const auto p = render_shape_border(kind, 10, 10, 50, 30, 4, {255, 0, 0}, 100, 100);
    ASSERT_TRUE(p);
    const std::uint32_t w = p->bounds.x1 - p->bounds.x0 + 1;
    auto alpha = [&](std::uint32_t x, std::uint32_t y) {
      return p->rgba[(std::size_t(y - p->bounds.y0) * w + (x - p->bounds.x0)) * 4 + 3];
    };
    EXPECT_EQ(alpha(30, 20), 0) << "the middle stays clear";
    EXPECT_EQ(alpha(30, 10), 255) << "the top edge is covered";
    EXPECT_EQ(alpha(50, 20), 255) << "the right edge is covered";
    EXPECT_LT(alpha(30, 7), 128) << "little beyond half the width";
  }
  EXPECT_FALSE(render_shape_border(ShapeKind::Rectangle, 500, 500, 600, 600, 4, {}, 100, 100));
  EXPECT_FALSE(render_shape_border(ShapeKind::Ellipse, 1, 1, 5, 5, 0, {}, 100, 100));
  // Clipped to the canvas.
  const auto edge = render_shape_border(ShapeKind::Rectangle, -10, -10, 20, 20, 2, {}, 100, 100);
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->bounds.x0, 0u);
}

}  // namespace
}  // namespace quoril
