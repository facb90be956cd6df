/*
 * Averages a square window around each pixel by working along rows first and then down the columns
 * of that result. box_blur_rows has to run first: it fills the intermediate image and returns its
 * first row and width, which box_blur_columns needs to place the output rectangle in it. Each pass
 * rounds to 8 bits, so the intermediate holds averages and not sums.
 */
#include "brush/box_blur.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>

namespace quoril {

namespace {

// Rounds to nearest: sum 5 over window 3 gives 2.17 after the added half and is cut to 2.
std::uint8_t average(std::uint32_t sum, std::uint32_t window) {
  const double v = static_cast<double>(sum) / window + 0.5;
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

std::int64_t clamp_index(std::int64_t i, std::int64_t lo, std::int64_t hi) { return std::clamp(i, lo, hi); }

}  // namespace

// 100 rows on 8 threads give 13, raised to 16; 10 rows on 4 threads give 16, cut to 10. The floor
// of 1 covers zero rows, as a TBB grain size must be positive.
std::uint32_t box_blur_chunk_rows(std::uint32_t rows, std::uint32_t threads) {
  threads = std::max<std::uint32_t>(threads, 1);
  const std::uint32_t c = (rows + threads - 1) / threads;
  const std::uint32_t chunk = c >= 16 ? c : 16;
  return std::max<std::uint32_t>(1, std::min(rows, chunk));
}

BoxBlurRows box_blur_rows(std::span<const std::uint8_t> source, std::uint32_t width, std::uint32_t height,
                          std::uint32_t radius, const BlurRect& rect, std::vector<std::uint8_t>& intermediate) {
  const std::int64_t r = radius;
  const std::uint32_t ya = rect.y0 > radius ? rect.y0 - radius : 0;
  const std::uint32_t yb = static_cast<std::uint32_t>(std::min<std::int64_t>(std::int64_t{rect.y1} + r, height - 1));
  const std::uint32_t cols = rect.x1 - rect.x0 + 1;
  intermediate.assign(static_cast<std::size_t>(yb - ya + 1) * cols * 4, 0);
  const std::uint32_t window = 2 * radius + 1;
  const std::int64_t last = std::int64_t{width} - 1;
  tbb::parallel_for(ya, yb + 1, [&](std::uint32_t y) {
    const std::uint8_t* row = source.data() + static_cast<std::size_t>(y) * width * 4;
    std::uint8_t* out = intermediate.data() + static_cast<std::size_t>(y - ya) * cols * 4;
    for (int ch = 0; ch < 4; ++ch) {
      std::uint32_t sum = 0;
      // Clamped indices repeat the edge pixel: at x0 = 0 with radius 2, pixel 0 is counted three
      // times, then pixels 1 and 2.
      for (std::int64_t x = std::int64_t{rect.x0} - r; x <= std::int64_t{rect.x0} + r; ++x)
        sum += row[clamp_index(x, 0, last) * 4 + ch];
      for (std::uint32_t i = 0; i < cols; ++i) {
        out[i * 4 + ch] = average(sum, window);
        const std::int64_t x = std::int64_t{rect.x0} + i;
        // Slides the window one pixel right. The value removed was added earlier, so the unsigned
        // sum cannot drop below zero.
        sum -= row[clamp_index(x - r, 0, last) * 4 + ch];
        sum += row[clamp_index(x + r + 1, 0, last) * 4 + ch];
      }
    }
  });
  return {ya, cols};
}

void box_blur_columns(std::span<const std::uint8_t> intermediate, const BoxBlurRows& rows, std::uint32_t radius,
                      const BlurRect& rect, std::vector<std::uint8_t>& output) {
  const std::uint32_t cols = rows.columns;
  const std::uint32_t out_rows = rect.y1 - rect.y0 + 1;
  output.assign(static_cast<std::size_t>(out_rows) * cols * 4, 0);
  const std::int64_t ya = rows.first_row;
  // The last row is derived from the buffer size, so `intermediate` must be exactly what
  // box_blur_rows left for this rectangle and radius.
  const std::int64_t yb = ya + static_cast<std::int64_t>(intermediate.size() / (std::size_t{cols} * 4)) - 1;
  const std::int64_t r = radius;
  const std::uint32_t window = 2 * radius + 1;
  const auto threads = static_cast<std::uint32_t>(tbb::this_task_arena::max_concurrency());
  const std::uint32_t chunk = box_blur_chunk_rows(out_rows, threads);
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, out_rows, chunk), [&](const tbb::blocked_range<std::uint32_t>& range) {
    std::vector<std::uint32_t> sums(std::size_t{cols} * 4);
    for (std::uint32_t oy = range.begin(); oy != range.end(); ++oy) {
      std::fill(sums.begin(), sums.end(), 0u);
      const std::int64_t y = std::int64_t{rect.y0} + oy;
      // Each row sums its whole window afresh, so the result does not depend on how tasks split
      // the range.
      for (std::int64_t k = y - r; k <= y + r; ++k) {
        const std::uint8_t* row = intermediate.data() + static_cast<std::size_t>(clamp_index(k, ya, yb) - ya) * cols * 4;
        for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += row[i];
      }
      std::uint8_t* out = output.data() + static_cast<std::size_t>(oy) * cols * 4;
      for (std::size_t i = 0; i < sums.size(); ++i) out[i] = average(sums[i], window);
    }
  }, tbb::simple_partitioner());
}

}  // namespace quoril
