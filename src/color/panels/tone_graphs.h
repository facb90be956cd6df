// What the three graph editors of the tone adjustments do with the pointer, without drawing:
// the Curves graph (points added, dragged and removed on the shown channel's curve), the
// Levels graph (five handles over a histogram and a grey ramp) and the Gradient Map stop bar
// (stops selected, added and dragged). Positions are in points from the graph's top-left
// corner. Each step takes one frame's pointer input, edits the record in place, keeps the
// grabbed item in the caller's memory and answers whether the record changed.
#pragma once

#include "records/fill_adjustment_records.h"

#include <array>
#include <cstdint>
#include <optional>

namespace quoril {

struct GraphPoint {
  float x = 0, y = 0;
};

// One frame of pointer input over a graph.
struct GraphInput {
  std::optional<GraphPoint> pointer;  // unknown: nothing happens
  bool drag_started = false;          // a primary drag began this frame
  bool dragging = false;              // a primary drag goes on (its first frame included)
  bool drag_ended = false;
  bool clicked = false;               // a primary click that is not the second of a double click
  bool double_clicked = false;
  bool secondary_clicked = false;
};

// ---- Curves: a square of side `side`; a curve point (x, y) sits at (x * side, (1 - y) * side).

inline constexpr std::size_t kMaxCurvePoints = 16;
inline constexpr float kGraphHitRadius = 9.0f;

// The curve the graph edits (the shown channel; any other channel value shows RGB).
AdjCurve& shown_curve(CurvesData& curves);
// The point within 9 points of `at`, the nearest (the lower index on a tie).
std::optional<std::size_t> curve_point_near(const AdjCurve& curve, float side, GraphPoint at);
// Adds a point at the curve coordinates of `at` unless the curve is full or some point's x lies
// within 1/255 of it; answers its index.
std::optional<std::size_t> add_curve_point_at(AdjCurve& curve, float side, GraphPoint at);
// Removes an inner point of a curve of 3 points or more; false otherwise.
bool remove_inner_curve_point(AdjCurve& curve, std::size_t index);
// One frame of the Curves graph; `dragged` is the graph's memory.
bool curves_graph_step(CurvesData& curves, float side, const GraphInput& in, std::optional<std::size_t>& dragged);

// ---- Levels: width `width`, 154 points high; input handles at y 117, output handles at 147.

inline constexpr float kLevelsHeight = 154, kLevelsHistogramHeight = 110;
inline constexpr float kLevelsInputY = 117, kLevelsRampTop = 128, kLevelsRampBottom = 140, kLevelsOutputY = 147;

// The transfer curve of the current values at x in 0..1.
float levels_graph_transfer(const LevelsData& levels, float x);
// Centres of the handles: input black, input white, gamma, output black, output white.
std::array<GraphPoint, 5> levels_handle_centres(const LevelsData& levels, float width);
std::optional<int> levels_handle_near(const LevelsData& levels, float width, GraphPoint at);
bool levels_graph_step(LevelsData& levels, float width, const GraphInput& in, std::optional<int>& grabbed);

// ---- Gradient Map bar: width `width`, 36 points high; the strip is the top 22.

inline constexpr float kGradientBarHeight = 36, kGradientStripHeight = 22;
inline constexpr std::size_t kMaxGradientMapStops = 8;

std::optional<std::size_t> gradient_stop_near(const GradientMapData& map, float width, float x);
bool gradient_bar_step(GradientMapData& map, float width, const GraphInput& in, std::optional<std::size_t>& dragged);

}  // namespace quoril
