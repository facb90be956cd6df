/*
 * Maps each output pixel back into the tile's coordinates and blends the four tile pixels around
 * that point. Every check comes before the first write, so a refusal leaves no partial fill. The
 * two tile rows are chosen once per output row, then shared by all its columns and channels.
 */
#include "effects/pattern_fill.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace quoril {

namespace {

// The remainder keeps the sign of v, so a negative one needs n added: with n = 8, -1 gives 7.
std::int64_t wrap(std::int64_t v, std::int64_t n) {
  const std::int64_t r = v % n;
  return r < 0 ? r + n : r;
}

}  // namespace

void fill_with_pattern_tile(std::span<std::uint8_t> out, std::uint32_t width, std::uint32_t height,
                            const PatternTile& p, const PatternPlacement& at) {
  if (p.width < 1 || p.width > 8192 || p.height < 1 || p.height > 8192) return;
  if (p.pixels.size() != std::size_t{p.width} * p.height * 4) return;
  if (!std::isfinite(at.scale_percent) || at.scale_percent < 1 || at.scale_percent > 1000) return;
  for (double off : {at.offset_x, at.offset_y}) {
    if (!std::isfinite(off) || std::abs(off) > 1e6) return;
  }
  if (height < 1 || out.size() != std::size_t{width} * 4 * height) return;
  const double s = at.scale_percent / 100.0;
  const std::int64_t pw = p.width, ph = p.height;
  for (std::uint32_t y = 0; y < height; ++y) {
    const double py = (double(y) - at.offset_y) / s;
    // Floor, not truncation, keeps the blend weight from going negative before the offset: -0.25
    // gives row -1 and weight 0.75.
    const double gy = std::floor(py);
    const double fy = py - gy;
    const std::int64_t iy = saturating_cast<std::int64_t>(gy);
    const std::uint8_t* row0 = p.pixels.data() + std::size_t(wrap(iy, ph)) * pw * 4;
    const std::uint8_t* row1 = p.pixels.data() + std::size_t(wrap(iy + 1, ph)) * pw * 4;
    std::uint8_t* dst = out.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const double px = (double(x) - at.offset_x) / s;
      const double gx = std::floor(px);
      const double fx = px - gx;
      const std::int64_t ix = saturating_cast<std::int64_t>(gx);
      const std::size_t c0 = std::size_t(wrap(ix, pw)) * 4, c1 = std::size_t(wrap(ix + 1, pw)) * 4;
      for (int c = 0; c < 4; ++c) {
        const double a = row0[c0 + c], b = row0[c1 + c], cc = row1[c0 + c], d = row1[c1 + c];
        const double top = a + (b - a) * fx, bottom = cc + (d - cc) * fx;
        // The cast truncates, so 0.5 is added to round: halfway between 10 and 21, 15.5 becomes
        // 16.
        const double v = std::clamp(top + (bottom - top) * fy + 0.5, 0.0, 255.0);
        dst[std::size_t{x} * 4 + c] = static_cast<std::uint8_t>(v);
      }
    }
  }
}

}  // namespace quoril
