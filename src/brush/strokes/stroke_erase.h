// Taking stretches out of a line of an editable stroke layer: parameter intervals and their
// arithmetic, the arc-length table that turns parameters into distances along the smoothed
// centerline and back, and the erase step every eraser mode ends in. Stretches left shorter
// than a usable line are erased with the rest.
#pragma once

#include <span>
#include <vector>

#include "brush/strokes/stroke_line.h"

namespace quoril {

struct ParamInterval {
  float start = 0, end = 0;
  bool operator==(const ParamInterval&) const = default;
};

// Rising parameters beside rising arc lengths; the first entry is (0, 0).
struct StrokeArcTable {
  std::vector<float> params;
  std::vector<double> lengths;
};

struct StrokeEraseResult {
  std::vector<std::vector<StrokePoint>> runs;  // each becomes a new open line
  std::vector<ParamInterval> removed;
};

// Intervals closer than this merge; gaps narrower than this are not uncovered.
inline constexpr float kIntervalJoinGap = 0.0001f;

StrokeArcTable build_stroke_arc_table(const VectorStroke& stroke);
double arc_length_at_param(const StrokeArcTable& table, float s);
float param_at_arc_length(const StrokeArcTable& table, double length);

// `intervals` sorted by start.
std::vector<ParamInterval> merge_param_intervals(std::span<const ParamInterval> intervals);
std::vector<ParamInterval> sort_and_merge_intervals(std::span<const ParamInterval> intervals);
std::vector<ParamInterval> sort_and_merge_intervals_owned(std::vector<ParamInterval> intervals);
// The uncovered parts of 0..end, for a merged list sorted by start.
std::vector<ParamInterval> complement_param_intervals(std::span<const ParamInterval> intervals, float end);

// n for a closed line of more than 2 points, else n - 1 (0 for an empty line).
float stroke_erase_end(const VectorStroke& stroke);
StrokeEraseResult erase_stroke_intervals(const VectorStroke& stroke, std::span<const ParamInterval> intervals);

// Floats in IEEE total order (-NaN < -inf < ... < -0 < +0 < ... < inf < NaN), for sorts that
// must stay well defined whatever the values.
bool total_order_less(float a, float b);

}  // namespace quoril
