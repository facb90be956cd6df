// One line of an editable stroke layer: the pen points replayed through the brush whenever the
// layer renders, and the geometry every other stroke kernel stands on (bounds, dynamics at a
// fractional point index, the smoothed centerline as straight pieces, the half-width).
//
// A position along a line is a fractional point index s: point i sits at s = i. A line wraps
// when it is closed and holds at least 3 points; then a last segment runs back to point 0 and
// s reaches n, otherwise s ends at n - 1. A line is never edited in place: kernels return new
// point lists or a new line that the caller swaps in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "brush/brush_preset.h"
#include "brush/curve_pieces.h"

namespace quoril {

struct StrokePoint {
  float tilt_x = 0, tilt_y = 0;  // degrees, each within -90..90
  float x = 0, y = 0;            // document pixels
  float pressure = 1;
  float width_factor = 1;
  float strength_factor = 1;
  float time = 0;
  bool operator==(const StrokePoint&) const = default;
};

struct StrokeBounds {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool operator==(const StrokeBounds&) const = default;
};

struct VectorStroke {
  std::vector<StrokePoint> points;
  std::shared_ptr<const BrushPreset> brush;  // shared by every line drawn with it
  std::uint64_t id = 0;
  StrokeBounds bounds;  // everything the line can paint
  float zoom = 1;       // view zoom when the line was drawn
  bool closed = false;
  bool starts_at_origin = true;  // the first point is still the first point drawn
  bool ends_at_origin = true;
  std::array<std::uint8_t, 3> colour{};
};

struct CenterlinePiece {
  Vec2 from, to;
  float t0 = 0, t1 = 0;  // stroke parameters of the two ends
  bool operator==(const CenterlinePiece&) const = default;
};

struct StrokeDynamics {
  float pressure = 1;
  float width_factor = 1;
  float tilt_x = 0, tilt_y = 0;
};

// The brush has no per-preset bounds margins; these are the margins every line is padded by.
inline constexpr float kStrokeScreenMargin = 0.0f;
inline constexpr float kStrokeDocumentMargin = 0.5f;

VectorStroke new_vector_stroke(std::vector<StrokePoint> points, std::uint64_t id, bool closed,
                               std::shared_ptr<const BrushPreset> brush, std::array<std::uint8_t, 3> colour,
                               float zoom);
// The box of the smoothed line through the points (its control points bound it); none for an
// empty list or one without a finite position.
std::optional<StrokeBounds> stroke_samples_bounds(std::span<const StrokePoint> points, bool closed);

bool stroke_wraps(const VectorStroke& stroke);
// n when the line wraps, else n - 1 (0 for an empty line): the parameter where the line ends.
float stroke_end_param(const VectorStroke& stroke);

StrokeDynamics stroke_dynamics_at(const VectorStroke& stroke, float s);
StrokePoint stroke_point_at(const VectorStroke& stroke, float s);
std::vector<CenterlinePiece> flatten_stroke_centerline(const VectorStroke& stroke);
// The half-width of the painted line at s, in document pixels; never below 0.5.
float stroke_width_at(const VectorStroke& stroke, float s);

// The brush a line replays through (the default brush when the line holds none).
const BrushPreset& stroke_brush(const VectorStroke& stroke);
// The size's pressure factor at s (1 when the size does not follow pressure).
float stroke_pressure_factor_at(const VectorStroke& stroke, float s);
// 1 + the tilt's share of the size's tilt amount, full at 60 degrees.
float stroke_tilt_factor(const BrushPreset& brush, float tilt_x, float tilt_y);

// Every step of the brush's flattener along the smoothed segments (the closing one on a
// wrapping line), short and non-finite ones included, in order. `step` gets the segment index,
// the step's two ends and their local parameters (0..1 within the segment) and returns false to
// stop the walk; the walk returns false when it was stopped.
template <typename Step>
bool walk_stroke_centerline(const VectorStroke& stroke, Step&& step);

// ---- implementation of the walk ------------------------------------------------------------

FlattenJob stroke_segment_job(const VectorStroke& stroke, std::span<const Vec2> positions, std::size_t k);
std::vector<Vec2> stroke_positions(const VectorStroke& stroke);

template <typename Step>
bool walk_stroke_centerline(const VectorStroke& stroke, Step&& step) {
  const std::size_t n = stroke.points.size();
  if (n < 2) return true;
  const std::vector<Vec2> positions = stroke_positions(stroke);
  const std::size_t segments = stroke_wraps(stroke) ? n : n - 1;
  for (std::size_t k = 0; k < segments; ++k) {
    FlattenJob job = stroke_segment_job(stroke, positions, k);
    if (job.count == 0) continue;
    Vec2 prev = job.stack[0].p0;
    float u_prev = 0;
    while (const auto flat = next_flattened_segment(job)) {
      if (!step(k, prev, u_prev, flat->point, flat->t)) return false;
      prev = flat->point;
      u_prev = flat->t;
    }
  }
  return true;
}

}  // namespace quoril
