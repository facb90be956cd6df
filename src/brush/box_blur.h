// A separable box blur of a rectangle of an RGBA8 image, for stroke previews that need a
// blurred copy of what lies under them: square window of 2r + 1 samples, edge pixels
// repeated, each window sum divided by 2r + 1 and rounded. Two passes, each spreading its
// rows over the worker pool; the tasks write disjoint rows and share nothing mutable.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quoril {

// Inclusive pixel bounds, inside the source.
struct BlurRect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct BoxBlurRows {
  std::uint32_t first_row = 0;  // ya = max(y0 - r, 0)
  std::uint32_t columns = 0;    // x1 - x0 + 1
};

// The horizontal pass over rows ya..yb = min(y1 + r, height - 1); `intermediate` is resized
// to (yb - ya + 1) x columns x 4 bytes and cleared first.
BoxBlurRows box_blur_rows(std::span<const std::uint8_t> source, std::uint32_t width, std::uint32_t height,
                          std::uint32_t radius, const BlurRect& rect, std::vector<std::uint8_t>& intermediate);

// The vertical pass into `output`, (x1 - x0 + 1) x (y1 - y0 + 1) RGBA8, row-major.
void box_blur_columns(std::span<const std::uint8_t> intermediate, const BoxBlurRows& rows, std::uint32_t radius,
                      const BlurRect& rect, std::vector<std::uint8_t>& output);

// Rows per task of the vertical pass: ceil(rows / threads) when that is 16 or more, else 16,
// never more than the rows nor fewer than 1.
std::uint32_t box_blur_chunk_rows(std::uint32_t rows, std::uint32_t threads);

}  // namespace quoril
