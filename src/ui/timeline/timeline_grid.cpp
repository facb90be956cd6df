/*
 * Turns pointer positions, column widths and thumbnail sizes into frame numbers, row heights and
 * scroll offsets. Each function works from its arguments alone, so a ruler and rows that pass the
 * same origin and width agree on where a frame lies. Width guards are written as `!(x > 0)`, which
 * sends NaN the same way out as zero or a negative width.
 */
#include "ui/timeline/timeline_grid.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace quoril {

std::uint32_t frame_at_x(float x, float x0, float column_width, std::uint32_t frame_count) {
  const std::uint32_t last = frame_count > 0 ? frame_count - 1 : 0;
  if (!(column_width > 0)) return 0;
  // The cast saturates before the clamp, since a float beyond the integer's range has no defined
  // conversion. With x0 = 100 and 24-point columns, x = 171 floors 2.96 to frame 2.
  const auto frame = saturating_cast<std::int64_t>(std::floor((x - x0) / column_width));
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(frame, 0, last));
}

std::uint32_t ruler_label_step(float column_width) {
  if (!(column_width > 0)) return 1;
  // Leaves at least 26 points between labels: 24-point columns give a step of 2, 72-point ones a
  // step of 1.
  return std::max<std::uint32_t>(1, saturating_cast<std::uint32_t>(std::ceil(26.0f / column_width)));
}

float ruler_pill_half_width(float column_width) { return std::clamp(column_width - 4.0f, 12.0f, 20.0f) / 2.0f; }

float clamp_timeline_zoom(float zoom) { return std::isnan(zoom) ? 1.0f : std::clamp(zoom, 0.4f, 3.0f); }

namespace {
float by_thumb_size(std::uint8_t size, float small, float medium, float large) {
  return size == 0 ? small : size == 2 ? large : medium;
}
}  // namespace

float timeline_layer_row_height(std::uint8_t thumb_size) { return by_thumb_size(thumb_size, 28, 40, 64); }
float timeline_filmstrip_height(std::uint8_t thumb_size) { return by_thumb_size(thumb_size, 34, 46, 70); }
float timeline_camera_row_height(std::uint8_t thumb_size) { return by_thumb_size(thumb_size, 28, 40, 64); }

std::optional<float> thumbnail_fit_scale(float box_width, float box_height, std::uint32_t width, std::uint32_t height) {
  const float scale = std::min(box_width / static_cast<float>(width), box_height / static_cast<float>(height));
  if (!std::isnormal(scale) || scale < 0) return std::nullopt;
  return scale;
}

std::uint32_t hold_end_at_x(float x, float x0, float column_width, std::uint32_t start, std::uint32_t limit) {
  // Widened to 64 bits so that start + 1 cannot wrap; `high` is raised to `low` to keep the
  // clamp's bounds in order.
  const std::int64_t low = std::int64_t{start} + 1, high = std::max<std::int64_t>(limit, low);
  if (!(column_width > 0)) return static_cast<std::uint32_t>(low);
  // Rounded half away from zero; a NaN pointer counts as the first boundary.
  const auto end = saturating_round<std::int64_t>((x - x0) / column_width);
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(end, low, high));
}

std::optional<float> timeline_follow_scroll(std::uint32_t current, std::optional<std::uint32_t> followed,
                                            float column_width, float scroll, float visible) {
  if (followed == current || !(visible > column_width) || !(column_width > 0)) return std::nullopt;
  const float left = float(current) * column_width, right = left + column_width;
  // A column's margin either side, so the playhead does not sit on the edge.
  const float margin = std::min(column_width, visible / 4);
  if (left >= scroll && right <= scroll + visible) return std::nullopt;
  // A step is a move of less than a view's width (playback may pass over a frame or two).
  const bool forward = followed && current > *followed && float(current - *followed) * column_width < visible;
  const bool back = followed && current < *followed && float(*followed - current) * column_width < visible;
  float to = left + column_width / 2 - visible / 2;
  // With 24-point columns, a view of 240 and no scroll, stepping on to frame 10 scrolls to 240 -
  // 24 = 216.
  if (forward && right > scroll + visible) to = left - margin;
  else if (back && left < scroll) to = right + margin - visible;
  return std::max(0.0f, to);
}

}  // namespace quoril
