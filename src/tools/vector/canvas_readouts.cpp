/*
 * Turns canvas measurements into label text, and tells whether a frame's overlay holds anything to
 * paint. The text functions build on two number formatters: lengths and deltas go through
 * readout_whole, angles and percentages through readout_no_decimals. They keep no state between
 * calls, so a label depends on its arguments alone.
 */
#include "tools/vector/canvas_readouts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>

namespace quoril {

namespace {

constexpr float kReadoutPi = std::numbers::pi_v<float>;
constexpr float kDegreesPerRadian = 57.29578f;

}  // namespace

bool CanvasHud::blank() const {
  return !has_rect && !has_frame && polylines.empty() && anchor_marks.empty() && handle_marks.empty() &&
         widget_marks.empty() && guide_segments.empty() && labels.empty() && highlight_marks.empty() &&
         hint_labels.empty() && marks.empty();
}

std::string readout_whole(float value) {
  if (std::isnan(value)) return "0";
  // The addend is the largest float below 0.5. Adding 0.5 itself to 0.49999997 would round up to 1
  // in float; this way that value reads 0 while 0.5 still reads 1.
  const float magnitude = std::trunc(std::fabs(value) + 0.49999997f);
  // 2147483647 is not a float: compare in double so the end itself is kept.
  const double held = std::min(double(magnitude), 2147483647.0);
  const auto whole = static_cast<std::int64_t>(held);
  return std::to_string(value < 0 && whole != 0 ? -whole : whole);
}

std::string readout_no_decimals(float value) {
  // The largest finite float prints 39 digits, so 64 characters also leave room for a sign and the
  // terminator.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0f", double(value));
  std::string text = buffer;
  if (text == "-0") text = "0";
  return text;
}

std::string size_readout(float w, float h) { return "W " + readout_whole(w) + "  H " + readout_whole(h); }

std::string move_readout(VectorPoint delta) {
  return "dX " + readout_whole(delta[0]) + "  dY " + readout_whole(delta[1]);
}

std::string distance_readout(VectorPoint from, VectorPoint to) {
  return "D " + readout_whole(std::hypot(to[0] - from[0], to[1] - from[1]));
}

std::string line_readout(VectorPoint from, VectorPoint to) {
  const float length = std::hypot(to[0] - from[0], to[1] - from[1]);
  // The y difference is reversed because canvas y grows downward: from (0, 0) to (10, -10) reads
  // "L 14  45°".
  const float angle = std::atan2(from[1] - to[1], to[0] - from[0]);
  return "L " + readout_whole(length) + "  " + readout_no_decimals(angle * kDegreesPerRadian) + "\u00B0";
}

std::string degrees_readout(float radians) { return readout_no_decimals(radians * kDegreesPerRadian) + "\u00B0"; }

std::string scale_readout(std::array<float, 2> factors) {
  if (std::fabs(factors[0] - factors[1]) < 0.005f) return readout_no_decimals(factors[0] * 100.0f) + "%";
  return readout_no_decimals(factors[0] * 100.0f) + "% x " + readout_no_decimals(factors[1] * 100.0f) + "%";
}

float swept_angle(VectorPoint centre, VectorPoint start, VectorPoint current) {
  // Each atan2 lies within half a turn of zero, so the raw difference can be off by one full turn:
  // from 170 to -170 degrees gives -340, which the loops bring to 20.
  float angle = std::atan2(current[1] - centre[1], current[0] - centre[0]) -
                std::atan2(start[1] - centre[1], start[0] - centre[0]);
  while (angle > kReadoutPi) angle -= 2 * kReadoutPi;
  while (angle <= -kReadoutPi) angle += 2 * kReadoutPi;
  return angle;
}

std::optional<PenPathHint> pen_path_hint(const PenSession& s) {
  if (s.anchors.empty()) return std::nullopt;
  const Anchor& shaped = s.anchors.back();
  const float dx = shaped.out_handle[0] - shaped.pos[0], dy = shaped.out_handle[1] - shaped.pos[1];
  if (s.pressed && (dx != 0.0f || dy != 0.0f)) return PenPathHint{true, readout_whole(std::hypot(dx, dy))};
  return PenPathHint{false, std::to_string(s.anchors.size())};
}

}  // namespace quoril
