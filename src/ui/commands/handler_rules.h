// The checks and clamps the command handlers add on top of the operations they forward to,
// as plain functions so they are tested without an App. A payload that is not a finite
// number never reaches the settings or the view: it falls back to the given value (the
// default or the current one) before clamping.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace quoril {

float sanitize(float value, float lo, float hi, float fallback);

// File and preference actions.
float interface_scale_from(float value);  // non-finite 1.0, else 0.6 .. 2.0
struct WatermarkFields {
  float scale_pct = 15.0f;
  float opacity = 1.0f;
  std::uint32_t margin_px = 24;
  std::uint8_t corner = 3;
};
float watermark_scale_from(float value, float current);    // 1 .. 50
float watermark_opacity_from(float value, float current);  // 0 .. 1
std::uint32_t watermark_margin_from(std::uint32_t value);  // at most 512

// Edit and tool option actions.
std::uint64_t mesh_warp_density_from(std::uint64_t value);  // 3 .. 9, odd (even rounds up)
std::uint8_t eyedropper_sample_from(std::uint8_t value);    // 1, 3 or 5
std::uint8_t fill_expand_mode_from(std::uint8_t value);     // 0, 1, else 2
std::int32_t fill_expand_from(std::int32_t value);          // -20 .. 20
float smudge_sample_share_from(float value);                // non-finite 0.15, else 0.05 .. 1
std::uint8_t fill_tolerance_from(std::uint8_t value);       // at most 100
std::uint16_t eyedropper_radius_from(std::uint16_t value);  // at most 300
std::uint8_t fill_close_gap_from(std::uint8_t value);       // at most 16
std::uint8_t fill_anti_alias_from(std::uint8_t value);      // at most 3
float liquefy_size_from(float value, float current);        // 12 .. 1024

// Timelapse settings and the recording clock.
float timelapse_speed_from(float value, float current);          // 0.2 .. 10
float timelapse_export_rate_from(float value, float current);    // 0.05 .. 200
float timelapse_target_length_from(float value, float current);  // 1 .. 600 s
float timelapse_end_card_from(float value, float current);       // 0 .. 10 s
// The capture interval is stored as given, except that a value that is not a finite positive
// number (which would spin the capture timer) keeps the current one.
float timelapse_interval_from(float value, float current);

struct TimelapseClock {
  using Clock = std::chrono::steady_clock;
  std::chrono::nanoseconds accumulated{0};
  std::optional<Clock::time_point> running_since;  // absent while paused
};
// Pause: adds the running time once (saturating) and stops; a second pause adds nothing.
void pause_timelapse_clock(TimelapseClock& clock, TimelapseClock::Clock::time_point now);
void resume_timelapse_clock(TimelapseClock& clock, TimelapseClock::Clock::time_point now);

// Shell actions: the view and tool settings.
std::uint32_t grid_spacing_from(std::uint32_t value);  // 4 .. 512
float brush_size_from(float value, float current);     // 1 .. 512

// The turn and the mirrors of the canvas view. The rotation is in radians, positive turning
// clockwise on screen, and never wrapped, so twenty-four steps of 15 degrees leave about 2 pi.
struct ViewRotation {
  float view_rotation = 0.0f;
  bool view_rotation_snapped = true;  // held upright at exactly 0
  float rotation_snap_accumulator = 0.0f;  // gesture turn gathered while snapped
  bool view_mirrored_h = false, view_mirrored_v = false;
};
// 15 degrees, the float nearest to pi / 12.
inline constexpr float kViewRotationStep = 0.2617994f;
void rotate_view_by(ViewRotation& v, float step_radians);  // RotateCw +step, RotateCcw -step
void set_view_rotation(ViewRotation& v, float radians);    // non-finite ignored; exact 0 is snapped
void reset_view_rotation(ViewRotation& v);
// Toggles one mirror and negates the turn, so a turned view keeps its apparent turn.
void mirror_view(ViewRotation& v, bool horizontal);
// A rotate gesture: snaps to 0 within 0.04 radians and leaves the snap only once 0.12 radians
// have gathered.
void turn_view_by_gesture(ViewRotation& v, float radians);
// A zoom factor that is not finite and positive does nothing.
std::optional<double> zoom_factor_from(double factor);

// Dropping a layer on a layer: nothing, move into the target folder, or group the two.
enum class DropPlan : std::uint8_t { Nothing, MoveIntoFolder, GroupWithTarget };
DropPlan plan_layer_drop(std::optional<std::size_t> dragged_index,
                         std::optional<std::size_t> target_index, bool target_is_folder);

// The symmetry and perspective ruler options.
struct RulerOptions {
  std::uint8_t symmetry_mode = 0;  // 0 Off .. 4 Radial
  std::uint8_t perspective_kind = 0;  // vanishing points in use, 0 .. 3
  struct Point {
    float x = 0, y = 0;
    bool operator==(const Point&) const = default;
  };
  std::array<std::optional<Point>, 3> vanishing_points{};
  std::optional<std::uint64_t> armed_point;
  bool snap_to_perspective = true;
  bool operator==(const RulerOptions&) const = default;
};
// Out-of-range modes and kinds are ignored (they would index past the three point slots).
void set_symmetry_mode(RulerOptions& r, std::uint8_t mode);
void set_perspective_kind(RulerOptions& r, std::uint8_t kind);
void arm_vanishing_point(RulerOptions& r, std::uint64_t index);
// Unplaces all points and arms point 0 while a kind is set.
void clear_vanishing_points(RulerOptions& r);

}  // namespace quoril
