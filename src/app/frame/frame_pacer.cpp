#include "app/frame/frame_pacer.h"

#include <array>
#include <limits>

namespace quoril {

using std::chrono::milliseconds;

void mark_dirty(FramePacer& pacer) {
  pacer.dirty = true;
  if (pacer.building) pacer.marked_while_building = true;
  pacer.blocked = false;
  pacer.blocked_until.reset();
}

void begin_frame(FramePacer& pacer) {
  pacer.in_flight = false;
  pacer.last_request.reset();
  pacer.dirty = false;
  pacer.blocked_until.reset();
  pacer.building = true;
  pacer.marked_while_building = false;
}

void reset_pacer(FramePacer& pacer) {
  const std::uint8_t outcome = pacer.failure_outcome;
  const std::uint32_t failures = pacer.failures;
  const bool building = pacer.building;
  pacer = FramePacer{};
  pacer.failure_outcome = outcome;
  pacer.failures = failures;
  pacer.building = building;  // the frame being built still finishes
}

void request_frame(FramePacer& pacer, Instant now, const std::function<bool()>& request) {
  if (!pacer.visible || !pacer.dirty || pacer.in_flight || pacer.blocked) return;
  pacer.in_flight = true;
  pacer.last_request = now;
  if (!request()) reset_pacer(pacer);
}

std::optional<milliseconds> frame_backoff(std::uint8_t outcome, std::uint32_t nth) {
  static constexpr std::array<int, 8> kRetry = {16, 33, 66, 125, 250, 250, 250, 250};
  static constexpr std::array<int, 5> kNotShown = {16, 33, 66, 125, 250};
  if (nth == 0) return std::nullopt;
  if (outcome == kFrameRetry || outcome == kFrameTimedOut) {
    if (nth <= kRetry.size()) return milliseconds(kRetry[nth - 1]);
    return std::nullopt;
  }
  if (outcome == kFrameNotShown) {
    if (nth <= kNotShown.size()) return milliseconds(kNotShown[nth - 1]);
    return std::nullopt;
  }
  if (nth == 1) return milliseconds(1000);
  return std::nullopt;
}

std::optional<std::chrono::nanoseconds> repaint_delay_left(std::optional<std::chrono::nanoseconds> delay,
                                                           Instant measured_at, Instant now) {
  if (!delay) return std::nullopt;
  const auto spent = now > measured_at ? std::chrono::nanoseconds(now - measured_at) : std::chrono::nanoseconds::zero();
  return *delay > spent ? *delay - spent : std::chrono::nanoseconds::zero();
}

std::optional<Instant> instant_after(Instant now, std::chrono::nanoseconds d) {
  using Rep = Instant::duration::rep;
  const Rep base = now.time_since_epoch().count();
  const auto step = std::chrono::duration_cast<Instant::duration>(d).count();
  if (step > 0 && base > std::numeric_limits<Rep>::max() - step) return std::nullopt;
  if (step < 0 && base < std::numeric_limits<Rep>::min() - step) return std::nullopt;
  return Instant(Instant::duration(base + step));
}

void finish_frame_pacing(FramePacer& pacer, const FrameOutcome& outcome, Instant now) {
  pacer.in_flight = false;
  pacer.last_request.reset();
  const bool marked = pacer.building && pacer.marked_while_building;
  pacer.building = false;
  pacer.marked_while_building = false;
  if (outcome.code == kFramePresented) {
    pacer.dirty = marked;
    pacer.blocked = false;
    pacer.blocked_until.reset();
    pacer.failures = 0;
    pacer.failure_outcome = kFramePresented;
    if (outcome.repaint_delay) {
      if (*outcome.repaint_delay <= std::chrono::nanoseconds::zero()) {
        pacer.dirty = true;
      } else {
        pacer.repaint_at = instant_after(now, *outcome.repaint_delay);
      }
    }
    return;
  }
  pacer.dirty = true;
  pacer.blocked = true;
  pacer.repaint_at.reset();
  if (pacer.failure_outcome == outcome.code && pacer.failures > 0) {
    if (pacer.failures < std::numeric_limits<std::uint32_t>::max()) ++pacer.failures;
  } else {
    pacer.failure_outcome = outcome.code;
    pacer.failures = 1;
  }
  const auto backoff = frame_backoff(outcome.code, pacer.failures);
  pacer.blocked_until = backoff ? instant_after(now, *backoff) : std::nullopt;
}

}  // namespace quoril
