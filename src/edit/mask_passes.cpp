/*
 * Filters a rectangle of a byte plane with one-dimensional passes, first along its rows into a
 * temporary and then along its columns back into the plane. The public functions validate the
 * rectangle and own the scratch buffers, which are reused from line to line. Morphing makes one
 * such round trip with a sliding maximum or minimum, feathering makes three with a box average.
 * Since a filter sees just one line of the rectangle, pixels outside it cannot influence the
 * result.
 */
#include "edit/mask_passes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/numeric.h"

namespace quoril {
namespace {

// Where a line of the rectangle starts in a plane and how far apart its bytes are.
struct LineLayout {
  std::uint8_t* base = nullptr;
  std::uint64_t line_step = 0;  // from one line's first byte to the next line's
  std::uint64_t byte_step = 0;  // from one byte of a line to the next
};

// Runs `filter` (in, out) over `lines` lines of `n` bytes, reading from `src` and writing
// to `dst`. Lines are copied through two small buffers, so rows and columns share one loop.
template <class Filter>
void run_lines(LineLayout src, LineLayout dst, std::uint64_t lines, std::uint64_t n, Filter&& filter) {
  // The line is copied out before filtering because the filters read neighbours they would
  // otherwise have overwritten, and for columns the bytes are not adjacent.
  std::vector<std::uint8_t> in(n), out(n);
  for (std::uint64_t l = 0; l < lines; ++l) {
    const std::uint8_t* s = src.base + l * src.line_step;
    for (std::uint64_t k = 0; k < n; ++k) in[k] = s[k * src.byte_step];
    filter(std::span<const std::uint8_t>(in), std::span<std::uint8_t>(out));
    std::uint8_t* d = dst.base + l * dst.line_step;
    for (std::uint64_t k = 0; k < n; ++k) d[k * dst.byte_step] = out[k];
  }
}

// Row pass from the plane into the temporary, then column pass back into the plane.
template <class Filter>
void separable(std::span<std::uint8_t> plane, std::uint64_t width, const PixelRect& r,
               std::vector<std::uint8_t>& temp, Filter&& filter) {
  const std::uint64_t bw = r.x1 - r.x0 + 1, bh = r.y1 - r.y0 + 1;
  std::uint8_t* origin = plane.data() + r.y0 * width + r.x0;
  run_lines({origin, width, 1}, {temp.data(), bw, 1}, bh, bw, filter);
  // The temporary is bw wide without padding, so stepping by bw walks down a column; here the
  // lines are the bw columns, each bh long.
  run_lines({temp.data(), 1, bw}, {origin, 1, width}, bw, bh, filter);
}

// Keeps a queue of indices whose values strictly fall (Expand) or rise (Contract) from head to
// back, so the head is the extreme of the window. Each index is pushed once and dropped at most
// once, which keeps the cost independent of r. With r = 1 and Expand, 5 9 2 gives 9 9 9.
void sliding_extreme_pass(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                          std::uint64_t r, MorphDirection dir, std::vector<std::uint64_t>& queue) {
  const std::uint64_t n = in.size();
  const bool grow = dir == MorphDirection::Expand;
  queue.clear();
  std::uint64_t head = 0, next = 0;
  for (std::uint64_t j = 0; j < n; ++j) {
    // The guard keeps j + r from wrapping for a huge radius; the window then ends at the last
    // byte.
    const std::uint64_t reach = std::min(n - 1, j > UINT64_MAX - r ? n - 1 : j + r);
    for (; next <= reach; ++next) {
      // An older value that does not beat the new one can never win again, because it also leaves
      // the window sooner.
      while (queue.size() > head &&
             (grow ? in[queue.back()] <= in[next] : in[queue.back()] >= in[next]))
        queue.pop_back();
      queue.push_back(next);
    }
    while (j >= r && queue[head] < j - r) ++head;
    out[j] = in[queue[head]];
  }
}

// Blends the averages of the two whole radii around rho, so fractional radii change the result
// smoothly. For rho 1.5 and a lone 255, the averages 255 / 3 = 85 and 255 / 5 = 51 mix half and
// half to 68.
void box_blur_pass(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, float rho,
                   std::vector<std::uint32_t>& sums) {
  const std::uint64_t n = in.size();
  const std::uint64_t lo = saturating_cast<std::uint64_t>(std::floor(rho));
  const std::uint64_t hi = saturating_cast<std::uint64_t>(std::ceil(rho));
  const float f = rho - float(lo);
  sums.assign(n + 1, 0);
  // sums[k] is the total of the first k bytes, so a window's sum is one subtraction.
  for (std::uint64_t k = 0; k < n; ++k) sums[k + 1] = sums[k] + in[k];
  auto window = [&](std::uint64_t j, std::uint64_t rad) {
    const std::uint64_t end = std::min(n - 1, j + rad) + 1;
    const std::uint64_t start = j - std::min(rad, j);
    // The divisor stays the full window size even where the window is cut off, which is what makes
    // pixels past the edge count as 0.
    return (sums[end] - sums[start]) / std::uint32_t(2 * rad + 1);
  };
  for (std::uint64_t j = 0; j < n; ++j) {
    const float a = float(window(j, lo));
    const float b = float(window(j, hi));
    const float v = a + (b - a) * f;
    out[j] = std::uint8_t(std::clamp(std::round(v), 0.0f, 255.0f));
  }
}

bool usable(std::span<std::uint8_t> plane, std::uint64_t width, std::uint64_t height, const PixelRect& r) {
  return width != 0 && height != 0 && r.x0 <= r.x1 && r.y0 <= r.y1 && r.x1 < width && r.y1 < height &&
         plane.size() / width >= height;
}

}  // namespace

void morph_mask_region(std::span<std::uint8_t> plane, std::uint64_t width, std::uint64_t height,
                       std::uint64_t radius, MorphDirection direction, const PixelRect& rect) {
  if (radius == 0 || !usable(plane, width, height, rect)) return;
  std::vector<std::uint8_t> temp((rect.x1 - rect.x0 + 1) * (rect.y1 - rect.y0 + 1));
  std::vector<std::uint64_t> queue;
  separable(plane, width, rect, temp, [&](std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    sliding_extreme_pass(in, out, radius, direction, queue);
  });
}

void feather_mask_region(std::span<std::uint8_t> plane, std::uint64_t width, std::uint64_t height,
                         const PixelRect& rect, float feather) {
  if (!std::isfinite(feather) || feather < 0.5f || !usable(plane, width, height, rect)) return;
  const float rho = feather / 2.0f;
  std::vector<std::uint8_t> temp((rect.x1 - rect.x0 + 1) * (rect.y1 - rect.y0 + 1));
  std::vector<std::uint32_t> sums;
  // The box passes follow one another on the same plane, each blurring the previous result, which
  // brings the profile close to a Gaussian.
  for (int pass = 0; pass < 3; ++pass)
    separable(plane, width, rect, temp, [&](std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
      box_blur_pass(in, out, rho, sums);
    });
}

}  // namespace quoril
