#include "ui/commands/handler_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quoril {

float sanitize(float value, float lo, float hi, float fallback) {
  if (!std::isfinite(value)) value = fallback;
  return std::clamp(value, lo, hi);
}

float interface_scale_from(float value) { return sanitize(value, 0.6f, 2.0f, 1.0f); }
float watermark_scale_from(float value, float current) { return sanitize(value, 1.0f, 50.0f, current); }
float watermark_opacity_from(float value, float current) { return sanitize(value, 0.0f, 1.0f, current); }
std::uint32_t watermark_margin_from(std::uint32_t value) { return std::min<std::uint32_t>(value, 512); }

std::uint64_t mesh_warp_density_from(std::uint64_t value) {
  const std::uint64_t v = std::clamp<std::uint64_t>(value, 3, 9);
  return v % 2 == 0 ? v + 1 : v;
}

std::uint8_t eyedropper_sample_from(std::uint8_t value) {
  if (value < 3) return 1;
  if (value < 5) return 3;
  return 5;
}

std::uint8_t fill_expand_mode_from(std::uint8_t value) { return value <= 1 ? value : 2; }
std::int32_t fill_expand_from(std::int32_t value) { return std::clamp(value, -20, 20); }
float smudge_sample_share_from(float value) { return sanitize(value, 0.05f, 1.0f, 0.15f); }
std::uint8_t fill_tolerance_from(std::uint8_t value) { return std::min<std::uint8_t>(value, 100); }
std::uint16_t eyedropper_radius_from(std::uint16_t value) { return std::min<std::uint16_t>(value, 300); }
std::uint8_t fill_close_gap_from(std::uint8_t value) { return std::min<std::uint8_t>(value, 16); }
std::uint8_t fill_anti_alias_from(std::uint8_t value) { return std::min<std::uint8_t>(value, 3); }
float liquefy_size_from(float value, float current) { return sanitize(value, 12.0f, 1024.0f, current); }

float timelapse_speed_from(float value, float current) { return sanitize(value, 0.2f, 10.0f, current); }
float timelapse_export_rate_from(float value, float current) {
  return sanitize(value, 0.05f, 200.0f, current);
}
float timelapse_target_length_from(float value, float current) {
  return sanitize(value, 1.0f, 600.0f, current);
}
float timelapse_end_card_from(float value, float current) { return sanitize(value, 0.0f, 10.0f, current); }
float timelapse_interval_from(float value, float current) {
  return std::isfinite(value) && value > 0.0f ? value : current;
}

void pause_timelapse_clock(TimelapseClock& clock, TimelapseClock::Clock::time_point now) {
  if (!clock.running_since) return;
  const auto ran = std::max(now - *clock.running_since, TimelapseClock::Clock::duration::zero());
  const auto ran_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(ran);
  constexpr auto kMax = std::chrono::nanoseconds::max();
  clock.accumulated = ran_ns > kMax - clock.accumulated ? kMax : clock.accumulated + ran_ns;
  clock.running_since.reset();
}

void resume_timelapse_clock(TimelapseClock& clock, TimelapseClock::Clock::time_point now) {
  if (!clock.running_since) clock.running_since = now;
}

std::uint32_t grid_spacing_from(std::uint32_t value) { return std::clamp<std::uint32_t>(value, 4, 512); }
float brush_size_from(float value, float current) { return sanitize(value, 1.0f, 512.0f, current); }

void rotate_view_by(ViewRotation& v, float step_radians) {
  v.view_rotation += step_radians;
  v.view_rotation_snapped = v.view_rotation == 0.0f;
  v.rotation_snap_accumulator = 0.0f;
}

void set_view_rotation(ViewRotation& v, float radians) {
  if (!std::isfinite(radians)) return;
  v.view_rotation = radians;
  v.view_rotation_snapped = radians == 0.0f;
  v.rotation_snap_accumulator = 0.0f;
}

void reset_view_rotation(ViewRotation& v) {
  v.view_rotation = 0.0f;
  v.view_rotation_snapped = true;
  v.rotation_snap_accumulator = 0.0f;
}

void mirror_view(ViewRotation& v, bool horizontal) {
  bool& flag = horizontal ? v.view_mirrored_h : v.view_mirrored_v;
  flag = !flag;
  v.view_rotation = -v.view_rotation;
  v.rotation_snap_accumulator = -v.rotation_snap_accumulator;
}

void turn_view_by_gesture(ViewRotation& v, float radians) {
  if (!std::isfinite(radians)) return;
  constexpr float kSnapWithin = 0.04f, kLeaveAfter = 0.12f;
  if (v.view_rotation_snapped) {
    v.rotation_snap_accumulator += radians;
    if (std::fabs(v.rotation_snap_accumulator) >= kLeaveAfter) {
      v.view_rotation = v.rotation_snap_accumulator;
      v.view_rotation_snapped = false;
      v.rotation_snap_accumulator = 0.0f;
    }
    return;
  }
  v.view_rotation += radians;
  if (std::fabs(v.view_rotation) < kSnapWithin) reset_view_rotation(v);
}

std::optional<double> zoom_factor_from(double factor) {
  if (!std::isfinite(factor) || factor <= 0.0) return std::nullopt;
  return factor;
}

DropPlan plan_layer_drop(std::optional<std::size_t> dragged, std::optional<std::size_t> target,
                         bool target_is_folder) {
  if (!dragged || !target || *dragged == *target || *target == 0) return DropPlan::Nothing;
  return target_is_folder ? DropPlan::MoveIntoFolder : DropPlan::GroupWithTarget;
}

void set_symmetry_mode(RulerOptions& r, std::uint8_t mode) {
  if (mode <= 4) r.symmetry_mode = mode;
}

void set_perspective_kind(RulerOptions& r, std::uint8_t kind) {
  if (kind > 3) return;
  r.perspective_kind = kind;
  r.armed_point.reset();
  for (std::uint8_t i = 0; i < kind; ++i) {
    if (!r.vanishing_points[i]) {
      r.armed_point = i;
      break;
    }
  }
}

void arm_vanishing_point(RulerOptions& r, std::uint64_t index) {
  if (index < r.perspective_kind) r.armed_point = index;
}

void clear_vanishing_points(RulerOptions& r) {
  r.vanishing_points = {};
  if (r.perspective_kind != 0) {
    r.armed_point = 0;
  } else {
    r.armed_point.reset();
  }
}

}  // namespace quoril
