/*
 * Shrinks a page to a thumbnail in three steps: new_thumbnail_downscaler fixes the target size and
 * the mode, add_rows takes the pixels in one or more bands, and finish turns the totals into
 * bytes. A page that already fits is copied, a larger one is summed per target pixel. finish takes
 * the pixels or totals out of the downscaler, so it must come last.
 */
#include "book/book_thumbnail.h"

#include <algorithm>

#include "common/assert.h"

namespace quoril {

std::optional<ThumbnailDownscaler> new_thumbnail_downscaler(std::size_t w, std::size_t h) {
  if (w == 0 || h == 0) return std::nullopt;
  ThumbnailDownscaler s;
  s.source_width = w;
  s.source_height = h;
  if (w >= h) {
    s.target_width = std::min(w, kThumbnailEdgeMax);
    // The shorter edge keeps the ratio but at least 1 pixel: 4000 x 3000 gives 256 x 192, and 5000
    // x 10 is raised from 0 to 1. The upper bound keeps small pages from growing.
    s.target_height = std::clamp<std::size_t>(h * kThumbnailEdgeMax / w, 1, h);
  } else {
    s.target_height = std::min(h, kThumbnailEdgeMax);
    s.target_width = std::clamp<std::size_t>(w * kThumbnailEdgeMax / h, 1, w);
  }
  s.copy = s.target_width == w && s.target_height == h;
  if (s.copy) {
    s.pixels.assign(w * h * 4, 0);
    return s;
  }
  // A step of 2 needs two or more source columns per target pixel, so no target pixel goes without
  // a sample.
  s.column_step = std::min<std::size_t>(w / s.target_width, 2);
  s.row_step = std::min<std::size_t>(h / s.target_height, 2);
  s.sums.assign(s.target_width * s.target_height * 4, 0);
  s.counts.assign(s.target_width * s.target_height, 0);
  return s;
}

void add_rows(ThumbnailDownscaler& s, std::size_t first_row, std::span<const std::uint8_t> rows) {
  const std::size_t stride = s.source_width * 4;
  if (s.copy) {
    QUORIL_ASSERT(first_row * stride + rows.size() <= s.pixels.size(), "thumbnail band inside the page");
    std::copy(rows.begin(), rows.end(), s.pixels.begin() + static_cast<std::ptrdiff_t>(first_row * stride));
    return;
  }
  const std::size_t count = rows.size() / stride;
  const std::size_t end = std::min(first_row + count, s.source_height);
  for (std::size_t y = first_row; y < end; ++y) {
    // Tests the row's number in the page, not in the band, so the banding does not change which
    // rows are sampled.
    if (y % s.row_step != 0) continue;
    const std::size_t ty = std::min(s.target_height - 1, y * s.target_height / s.source_height);
    const std::uint8_t* row = rows.data() + (y - first_row) * stride;
    for (std::size_t x = 0; x < s.source_width; x += s.column_step) {
      const std::size_t tx = std::min(s.target_width - 1, x * s.target_width / s.source_width);
      const std::uint8_t* px = row + x * 4;
      const std::uint64_t a = px[3];
      std::uint64_t* sum = s.sums.data() + (ty * s.target_width + tx) * 4;
      sum[0] += px[0] * a;
      sum[1] += px[1] * a;
      sum[2] += px[2] * a;
      sum[3] += a;
      ++s.counts[ty * s.target_width + tx];
    }
  }
}

PageThumbnail finish(ThumbnailDownscaler&& s) {
  PageThumbnail out;
  out.width = static_cast<std::uint32_t>(s.target_width);
  out.height = static_cast<std::uint32_t>(s.target_height);
  if (s.copy) {
    out.rgba = std::move(s.pixels);
    return out;
  }
  out.rgba.assign(s.target_width * s.target_height * 4, 0);
  for (std::size_t i = 0; i < s.counts.size(); ++i) {
    if (s.counts[i] == 0) continue;
    const std::uint64_t* sum = s.sums.data() + i * 4;
    std::uint8_t* px = out.rgba.data() + i * 4;
    // One opaque red and one transparent pixel give red 65025 / 255 = 255 and alpha 255 / 2 = 127.
    if (sum[3] != 0)
      for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(sum[c] / sum[3]);
    px[3] = static_cast<std::uint8_t>(sum[3] / s.counts[i]);
  }
  return out;
}

PageThumbnail downscale_page_thumbnail(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  auto scaler = new_thumbnail_downscaler(width, height);
  if (!scaler || rgba.size() != std::size_t{width} * height * 4) return {};
  add_rows(*scaler, 0, rgba);
  return finish(std::move(*scaler));
}

}  // namespace quoril
