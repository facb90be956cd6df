/*
 * Fits a canvas into video dimensions in two successive steps, long edge then short edge, and
 * derives the export's speed factor from its timing settings. Each shrinking step goes through the
 * same rounding to even sides.
 */
#include "common/timelapse_rules.h"

#include <algorithm>
#include <cmath>

namespace quoril {

std::uint32_t conform_timelapse_side(double x) {
  double r = std::round(x);  // halves away from zero
  // The negated test also catches NaN, which must not reach the integer cast.
  if (!(r > 0)) r = 0;
  const std::uint32_t v = r >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(r);
  // Clearing the low bit rounds odd sides down, so 1081 becomes 1080.
  return (v < 3 ? 2u : v) & ~1u;
}

std::pair<std::uint32_t, std::uint32_t> timelapse_recording_size(std::uint32_t canvas_w, std::uint32_t canvas_h,
                                                                 std::uint8_t choice) {
  const std::uint32_t limit = kTimelapseLongEdges[std::min<std::uint8_t>(choice, 2)];
  // The factors are single precision, as the encoder's size checks expect.
  const auto scaled = [](std::uint32_t side, float s) {
    return conform_timelapse_side(static_cast<double>(static_cast<float>(side) * s));
  };
  std::uint32_t w = canvas_w, h = canvas_h;
  if (std::max(w, h) > limit) {
    const float s = static_cast<float>(limit) / static_cast<float>(std::max(w, h));
    w = scaled(canvas_w, s);
    h = scaled(canvas_h, s);
  }
  if (std::min(w, h) > kTimelapseShortEdge) {
    const float s = static_cast<float>(kTimelapseShortEdge) / static_cast<float>(std::min(w, h));
    // Works on the sides already limited above: 5000 x 4000 with choice 0 becomes 3840 x 3072,
    // then 2700 x 2160.
    const std::uint32_t nw = scaled(w, s), nh = scaled(h, s);
    w = nw;
    h = nh;
  }
  return {w, h};
}

float timelapse_export_speed_for(std::uint8_t timing, float speed, float target_length_s, std::uint32_t frames) {
  if (timing == 1) return std::clamp(speed, 0.05f, 200.0f);
  // 3000 frames last 100 s at 30 fps, so a 20 s target gives 5.
  if (timing == 2 && frames > 0 && target_length_s > 0.0f)
    return std::clamp((static_cast<float>(frames) / static_cast<float>(kTimelapseFps)) / target_length_s, 0.05f, 200.0f);
  return 1.0f;
}

}  // namespace quoril
