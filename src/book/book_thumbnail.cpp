#include "book/book_thumbnail.h"

#include <algorithm>

namespace quoril {

PageThumbnail downscale_page_thumbnail(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t max_edge) {
  PageThumbnail out;
  if (width == 0 || height == 0 || max_edge == 0 || rgba.size() < std::size_t{width} * height * 4) return out;
  const double scale = std::min(1.0, double(max_edge) / std::max(width, height));
  out.width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(width * scale + 0.5));
  out.height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(height * scale + 0.5));
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  // Each output pixel averages the source block [x0, x1) x [y0, y1); blocks tile the source.
  for (std::uint32_t ty = 0; ty < out.height; ++ty) {
    const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t{ty} * height / out.height);
    const std::uint32_t y1 = std::max(y0 + 1, static_cast<std::uint32_t>(std::uint64_t{ty + 1} * height / out.height));
    for (std::uint32_t tx = 0; tx < out.width; ++tx) {
      const std::uint32_t x0 = static_cast<std::uint32_t>(std::uint64_t{tx} * width / out.width);
      const std::uint32_t x1 = std::max(x0 + 1, static_cast<std::uint32_t>(std::uint64_t{tx + 1} * width / out.width));
      std::uint64_t r = 0, g = 0, b = 0, a = 0;
      for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = rgba.data() + (std::size_t{y} * width + x0) * 4;
        for (std::uint32_t x = x0; x < x1; ++x, row += 4) {
          r += std::uint64_t{row[0]} * row[3];
          g += std::uint64_t{row[1]} * row[3];
          b += std::uint64_t{row[2]} * row[3];
          a += row[3];
        }
      }
      std::uint8_t* px = out.rgba.data() + (std::size_t{ty} * out.width + tx) * 4;
      const std::uint64_t count = std::uint64_t{x1 - x0} * (y1 - y0);
      if (a == 0) {
        px[0] = px[1] = px[2] = px[3] = 0;
        continue;
      }
      px[0] = static_cast<std::uint8_t>((r + a / 2) / a);
      px[1] = static_cast<std::uint8_t>((g + a / 2) / a);
      px[2] = static_cast<std::uint8_t>((b + a / 2) / a);
      px[3] = static_cast<std::uint8_t>((a + count / 2) / count);
    }
  }
  return out;
}

}  // namespace quoril
