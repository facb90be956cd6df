// Small measures used around the pen and the hold-to-snap shapes: the pressure fit of a pen
// calibration, the process-wide interned text table, the ellipse and rectangle fit errors,
// the choice of the best fitting shape and the 15-degree angle snap.
#pragma once

#include "brush/curve_pieces.h"
#include "common/pressure_curve.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

struct PressureFit {
  PressureCurve curve;
  uint64_t samples = 0;
  float low = 0.0f;     // 2nd percentile
  float median = 0.0f;  // 50th percentile
  float high = 0.0f;    // 95th percentile
};

// A suggested curve from recorded pressures (the first 4,000 usable values; none below 50).
std::optional<PressureFit> fit_pressure_curve(std::span<const float> values,
                                              std::vector<float>& scratch);

// Entry id - 1 of the process-wide text table; id 0 and unknown ids give none.
std::optional<std::string> interned_text(uint16_t id);
// The id of `text` in that table, registering it on first sight (the tablet input registers
// pen device names so pointer samples can carry a 16-bit device id). 0 for an empty text, and
// once the table holds kInternedTextMax entries (a new text then has no id of its own).
inline constexpr std::size_t kInternedTextMax = 65535;
uint16_t intern_text(std::string_view text);

struct EllipseShape {
  float cx, cy, rx, ry;
};
struct RectangleShape {
  float x0, y0, x1, y1;
};

float ellipse_fit_error(std::span<const Vec2> points, const EllipseShape& e);
float rectangle_fit_error(std::span<const Vec2> points, const RectangleShape& r);

// Index of the candidate with the smallest error under the IEEE total order (the first of
// equals), or none for an empty list.
std::optional<std::size_t> best_shape_fit(std::span<const float> errors);

// The point moved onto the nearest 15-degree direction from the anchor.
Vec2 snap_to_angle_step(Vec2 anchor, Vec2 point);

}  // namespace quoril
