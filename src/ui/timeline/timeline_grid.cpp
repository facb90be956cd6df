#include "ui/timeline/timeline_grid.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace quoril {

std::uint32_t frame_at_x(float x, float x0, float column_width, std::uint32_t frame_count) {
  const std::uint32_t last = frame_count > 0 ? frame_count - 1 : 0;
  if (!(column_width > 0)) return 0;
  const auto frame = saturating_cast<std::int64_t>(std::floor((x - x0) / column_width));
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(frame, 0, last));
}

std::uint32_t ruler_label_step(float column_width) {
  if (!(column_width > 0)) return 1;
  return std::max<std::uint32_t>(1, saturating_cast<std::uint32_t>(std::ceil(26.0f / column_width)));
}

float ruler_pill_half_width(float column_width) { return std::clamp(column_width - 4.0f, 12.0f, 20.0f) / 2.0f; }

float clamp_timeline_zoom(float zoom) { return std::isnan(zoom) ? 1.0f : std::clamp(zoom, 0.4f, 3.0f); }

}  // namespace quoril
