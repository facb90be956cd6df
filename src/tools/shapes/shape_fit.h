// The Smart Shape recogniser: the one clean shape (line, arc, ellipse, rectangle, polygon or
// rotated ellipse) that best explains a stroke's points, or none for a scribble. Pure geometry
// on canvas-pixel points.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace quoril {

struct ShapePoint {
  float x = 0, y = 0;
  bool operator==(const ShapePoint&) const = default;
};

namespace snap {
struct Line {
  ShapePoint a, b;
};
struct Ellipse {  // axis-aligned, inscribed in its box
  float cx = 0, cy = 0, rx = 0, ry = 0;
};
struct Rectangle {
  ShapePoint min, max;
};
struct Polygon {
  std::vector<ShapePoint> vertices;  // 3 to 7, closed
};
struct RotatedEllipse {
  float cx = 0, cy = 0, rx = 0, ry = 0, angle = 0;  // rx along (cos angle, sin angle)
};
struct Arc {
  ShapePoint start, middle, end;
};
struct Curve {
  std::vector<ShapePoint> points;
};
}  // namespace snap

using SnapShape = std::variant<snap::Line, snap::Ellipse, snap::Rectangle, snap::Polygon, snap::RotatedEllipse,
                               snap::Arc, snap::Curve>;

struct ShapeFitCandidate {
  float error = 0;
  SnapShape shape;
};

std::optional<SnapShape> fit_shape(std::span<const ShapePoint> points);
std::optional<snap::Arc> fit_arc(std::span<const ShapePoint> points, float path_length);
std::optional<ShapeFitCandidate> fit_polygon(std::span<const ShapePoint> points, float diagonal);
std::optional<ShapeFitCandidate> fit_rotated_ellipse(std::span<const ShapePoint> points, ShapePoint centroid,
                                                     float angle);
std::vector<ShapePoint> simplify_stroke_points(std::span<const ShapePoint> points, float epsilon);

}  // namespace quoril
