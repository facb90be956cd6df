#include "platform/sample_time.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

// How fast the offset may grow: a millisecond for every second between reads.
constexpr double kOffsetGrowthPerSecond = 1e-3;

}  // namespace

double ServerTimeMap::map(std::uint32_t server_ms, double read_seconds) {
  if (!std::isfinite(read_seconds)) return last_mapped_;
  // Stamps are read as steps from the one before, so the 32-bit clock turning over (every
  // 49.7 days) goes on counting, and an event stamped a little before the last one is not
  // taken for a turn of the clock.
  last_unwrapped_ = last_stamp_ ? last_unwrapped_ + std::int32_t(server_ms - *last_stamp_) : server_ms;
  last_stamp_ = server_ms;
  const double stamp = double(last_unwrapped_) / 1000.0;
  const double seen = read_seconds - stamp;
  if (!offset_ || seen < *offset_) {
    offset_ = seen;
  } else {
    const double since = std::max(read_seconds - last_read_, 0.0);
    offset_ = std::min(seen, *offset_ + since * kOffsetGrowthPerSecond);
  }
  last_read_ = read_seconds;
  const double mapped = std::clamp(stamp + *offset_, std::min(last_mapped_, read_seconds), read_seconds);
  last_mapped_ = mapped;
  return mapped;
}

}  // namespace quoril
