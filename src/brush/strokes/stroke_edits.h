// Picking and editing lines of an editable stroke layer: the nearest position on a line, whether
// a circle touches its painted body, and the point edits (insert, simplify, cut out a stretch,
// split, rebuild a line from a piece). Nothing changes a line in place; callers swap results in.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "brush/strokes/stroke_line.h"

namespace quoril {

struct StrokeNearest {
  bool found = false;
  float param = 0;
  float distance = 0;
};

// A piece worth keeping as a line: at least 2 points over a polyline length of at least 0.7.
inline constexpr float kShortestStrokePiece = 0.7f;

float stroke_polyline_length(std::span<const StrokePoint> points);
bool stroke_piece_long_enough(std::span<const StrokePoint> points);

StrokeNearest nearest_stroke_param(const VectorStroke& stroke, Vec2 q);
// The circle reaches the painted line: its half-width, scatter spread and the radius together
// cover the distance somewhere along it.
bool stroke_touches_circle(const VectorStroke& stroke, Vec2 centre, float radius);

struct InsertedStrokePoint {
  std::vector<StrokePoint> points;
  std::size_t index = 0;
};
// The point at s, placed right after the point at floor(s) (clamped into the list).
InsertedStrokePoint insert_stroke_point(const VectorStroke& stroke, float s);
std::vector<StrokePoint> simplify_stroke_points(std::span<const StrokePoint> points, float tolerance);
// The points from parameter a to b: the point at a, the whole points strictly between, the
// point at b. None when b is not above a.
std::optional<std::vector<StrokePoint>> stroke_points_between(const VectorStroke& stroke, float a, float b);
// Both halves, when each is long enough; a split ignores a closing segment.
std::optional<std::pair<std::vector<StrokePoint>, std::vector<StrokePoint>>> split_stroke_at(
    const VectorStroke& stroke, float s);
// An open line from a piece of `source`, with its id, brush, colour and zoom; each origin flag
// holds only while the piece still starts (ends) where the drawn line did.
VectorStroke stroke_from_piece(const VectorStroke& source, std::vector<StrokePoint> points);

}  // namespace quoril
