#include <chrono>
#include <cmath>

#include "common/numeric.h"
#include "platform/pen_input.h"

namespace quoril {

namespace {

float finite_or_zero(double v) { return std::isfinite(v) ? static_cast<float>(v) : 0.0f; }

float clamp_f(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

PenReading reading_of(const TabletPenState& s, bool pen_down) {
  return {s.tilt_x, s.tilt_y, s.timestamp, s.pressure, s.device_id, pen_down, s.device_name};
}

std::uint64_t nonzero_stamp(double now_seconds) {
  const std::uint64_t ms = millisecond_stamp(now_seconds);
  return ms == 0 ? 1 : ms;
}

}  // namespace

double input_clock_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::uint64_t millisecond_stamp(double seconds) { return saturating_cast<std::uint64_t>(seconds * 1000.0); }

void read_tablet_point(TabletPenState& state, const TabletSample& sample, double now_seconds) {
  std::lock_guard lock(state.mutex);
  state.tilt_x = clamp_f(finite_or_zero(sample.tilt_x) * 90.0f, -90.0f, 90.0f);
  state.tilt_y = clamp_f(finite_or_zero(sample.tilt_y) * -90.0f, -90.0f, 90.0f);
  state.pressure = clamp_f(finite_or_zero(sample.pressure), 0.0f, 1.0f);
  state.timestamp = std::isfinite(sample.timestamp) ? sample.timestamp : now_seconds;
  state.device_id = sample.device_id;
  state.device_name.assign(sample.device_name.substr(0, kPenDeviceNameMax));
  state.last_seen_ms = nonzero_stamp(now_seconds);
}

void read_positioned_tablet_point(TabletPenState& state, const TabletSample& sample, double x, double y,
                                  double now_seconds) {
  read_tablet_point(state, sample, now_seconds);
  std::lock_guard lock(state.mutex);
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  state.history[state.history_next] = {x, y, reading_of(state, state.pen_down)};
  state.history_next = (state.history_next + 1) % kPenSampleHistory;
  if (state.history_count < kPenSampleHistory) ++state.history_count;
}

std::optional<PenReading> pen_reading_at(TabletPenState& state, double x, double y, double sample_seconds) {
  if (state.disabled || !std::isfinite(sample_seconds)) return std::nullopt;
  std::lock_guard lock(state.mutex);
  std::optional<PenReading> best;
  double best_gap = 0;
  for (std::size_t i = 0; i < state.history_count; ++i) {
    const std::size_t at = (state.history_next + kPenSampleHistory - 1 - i) % kPenSampleHistory;
    const PositionedPenSample& s = state.history[at];
    const double gap = std::fabs(sample_seconds - s.reading.timestamp);
    if (s.reading.timestamp < sample_seconds - 0.05) break;  // older ones are older still
    if (gap > 0.05 || std::fabs(s.x - x) > 1.0 || std::fabs(s.y - y) > 1.0) continue;
    if (best && gap >= best_gap) continue;
    best = s.reading;
    best_gap = gap;
  }
  if (best) best->pen_down = state.pen_down;
  return best;
}

void tablet_proximity(TabletPenState& state, bool entering, std::uint32_t device_id, double timestamp,
                      double now_seconds, std::string_view device_name) {
  std::lock_guard lock(state.mutex);
  state.device_id = device_id;
  state.device_name.assign(device_name.substr(0, kPenDeviceNameMax));
  state.timestamp = std::isfinite(timestamp) ? timestamp : now_seconds;
  if (entering) {
    state.last_seen_ms = nonzero_stamp(now_seconds);
    return;
  }
  if (state.pen_down.exchange(false)) state.pen_up_pending = true;
  state.last_seen_ms = 0;
}

void tablet_tip(TabletPenState& state, bool pressed) { state.pen_down = pressed; }

void disable_tablet(TabletPenState& state) {
  bool expected = false;
  if (!state.disabled.compare_exchange_strong(expected, true)) return;
  if (state.pen_down.exchange(false)) state.pen_up_pending = true;
  std::lock_guard lock(state.mutex);
  state.last_seen_ms = 0;
}

std::optional<PenReading> current_pen_reading(TabletPenState& state, double now_seconds) {
  if (state.disabled) return std::nullopt;
  std::lock_guard lock(state.mutex);
  if (state.pen_down) return reading_of(state, true);
  if (state.last_seen_ms == 0) return std::nullopt;
  const std::uint64_t now = millisecond_stamp(now_seconds);
  const std::uint64_t age = now > state.last_seen_ms ? now - state.last_seen_ms : 0;
  if (age >= 250) return std::nullopt;
  return reading_of(state, false);
}

bool pointer_sample_is_pen(const std::optional<PenReading>& reading, double now_seconds) {
  if (!reading) return false;
  if (reading->pen_down) return true;
  const double age = now_seconds - reading->timestamp;
  return age >= 0 && age <= 0.05;
}

std::optional<PenReading> take_pen_up(TabletPenState& state) {
  if (!state.pen_up_pending.exchange(false)) return std::nullopt;
  std::lock_guard lock(state.mutex);
  return reading_of(state, state.pen_down);
}

}  // namespace quoril
