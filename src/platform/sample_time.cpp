#include "platform/sample_time.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

// How fast the offset may grow: 0.2 ms for every second between reads, past the drift of any
// real clock, while a read a second late moves the samples after it by a fifth of a
// millisecond at most.
constexpr double kOffsetGrowthPerSecond = 2e-4;

}  // namespace

std::int64_t ServerTimeMap::learn(std::uint32_t server_ms, double read_seconds) {
  // Stamps are read as steps from the one before, so the 32-bit clock turning over (every
  // 49.7 days) goes on counting, and an event stamped a little before the last one is not
  // taken for a turn of the clock.
  last_unwrapped_ = last_stamp_ ? last_unwrapped_ + std::int32_t(server_ms - *last_stamp_) : server_ms;
  last_stamp_ = server_ms;
  if (!std::isfinite(read_seconds)) return last_unwrapped_;
  const double seen = read_seconds - double(last_unwrapped_) / 1000.0;
  if (!offset_ || seen < *offset_) {
    offset_ = seen;
  } else {
    const double since = std::max(read_seconds - last_read_, 0.0);
    offset_ = std::min(seen, *offset_ + since * kOffsetGrowthPerSecond);
  }
  last_read_ = std::max(last_read_, read_seconds);
  return last_unwrapped_;
}

double ServerTimeMap::place(std::int64_t stamp_ms, double read_seconds) {
  if (!offset_ || !std::isfinite(read_seconds)) return last_placed_;
  const double placed =
      std::clamp(double(stamp_ms) / 1000.0 + *offset_, std::min(last_placed_, read_seconds), read_seconds);
  last_placed_ = placed;
  return placed;
}

}  // namespace quoril
