#include "io/raster/watermark.h"

#include "io/raster/image_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

float catmull_rom(float x) {
  x = std::abs(x);
  if (x < 1) return 1.5f * x * x * x - 2.5f * x * x + 1;
  if (x < 2) return -0.5f * x * x * x + 2.5f * x * x - 4 * x + 2;
  return 0;
}

float triangle(float x) {
  x = std::abs(x);
  return x < 1 ? 1 - x : 0;
}

using Kernel = float (*)(float);

// One pass along rows: `src` is count lines of src_len samples x 4 channels with `stride`
// between samples; the result has dst_len samples a line.
std::vector<float> resample(const std::vector<float>& src, std::uint32_t lines, std::uint32_t src_len,
                            std::uint32_t dst_len, bool along_rows, Kernel kernel, float radius) {
  std::vector<float> out(std::size_t{lines} * dst_len * 4, 0.0f);
  const float ratio = float(src_len) / float(dst_len);
  const float support = radius * std::max(1.0f, ratio);
  for (std::uint32_t d = 0; d < dst_len; ++d) {
    const float centre = (d + 0.5f) * ratio;
    const int lo = std::max(0, int(std::floor(centre - support)));
    const int hi = std::min(int(src_len) - 1, int(std::ceil(centre + support)));
    const float scale = std::max(1.0f, ratio);
    std::vector<std::pair<int, float>> weights;
    float total = 0;
    for (int s = lo; s <= hi; ++s) {
      const float w = kernel((s + 0.5f - centre) / scale);
      if (w != 0) weights.emplace_back(s, w), total += w;
    }
    if (total == 0) continue;
    for (std::uint32_t line = 0; line < lines; ++line) {
      float acc[4] = {0, 0, 0, 0};
      for (const auto& [s, w] : weights) {
        const std::size_t at = along_rows ? (std::size_t{line} * src_len + s) * 4 : (std::size_t(s) * lines + line) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += src[at + c] * w;
      }
      const std::size_t to = along_rows ? (std::size_t{line} * dst_len + d) * 4 : (std::size_t{d} * lines + line) * 4;
      for (int c = 0; c < 4; ++c) out[to + c] = acc[c] / total;
    }
  }
  return out;
}

std::uint32_t fit(float v, std::uint32_t limit) {
  const auto r = static_cast<std::int64_t>(std::round(v));
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(r, 1, std::max<std::uint32_t>(limit, 1)));
}

std::vector<std::uint8_t> resize_separable(std::span<const std::uint8_t> pixels, std::uint32_t src_w,
                                           std::uint32_t src_h, std::uint32_t dst_w, std::uint32_t dst_h,
                                           Kernel kernel, float radius) {
  std::vector<float> f(pixels.begin(), pixels.end());
  const std::vector<float> wide = resample(f, src_h, src_w, dst_w, true, kernel, radius);       // dst_w x src_h
  const std::vector<float> both = resample(wide, dst_w, src_h, dst_h, false, kernel, radius);  // dst_w x dst_h
  std::vector<std::uint8_t> out(both.size());
  for (std::size_t i = 0; i < both.size(); ++i)
    out[i] = static_cast<std::uint8_t>(std::clamp(std::round(both[i]), 0.0f, 255.0f));
  return out;
}

}  // namespace

std::vector<std::uint8_t> resize_rgba_catmull_rom(std::span<const std::uint8_t> pixels, std::uint32_t src_w,
                                                  std::uint32_t src_h, std::uint32_t dst_w, std::uint32_t dst_h) {
  return resize_separable(pixels, src_w, src_h, dst_w, dst_h, catmull_rom, 2.0f);
}

std::vector<std::uint8_t> resize_rgba_triangle(std::span<const std::uint8_t> pixels, std::uint32_t src_w,
                                               std::uint32_t src_h, std::uint32_t dst_w, std::uint32_t dst_h) {
  return resize_separable(pixels, src_w, src_h, dst_w, dst_h, triangle, 1.0f);
}

std::expected<WatermarkStamp, std::string> prepare_watermark(const WatermarkSettings& settings,
                                                             std::uint32_t frame_width,
                                                             std::uint32_t frame_height) {
  if (!settings.path)
    return std::unexpected(std::string(
        "no watermark image chosen (choose one with Settings… next to Add watermark in Export As, or with "
        "Change… in the Timelapse panel)"));
  const std::string shown = settings.path->string();
  auto image = load_raster_image(*settings.path);
  if (!image) return std::unexpected(fmt::format("watermark image {} failed to load: {}", shown, image.error()));
  if (image->width == 0 || image->height == 0)
    return std::unexpected(fmt::format("watermark image {} has zero width or height", shown));
  const float p = std::clamp(settings.scale_pct, 1.0f, 50.0f);
  std::uint32_t w = fit(float(std::max(frame_width, 1u)) * p / 100.0f, frame_width);
  std::uint32_t h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::llround(double(w) * image->height / image->width)));
  if (h > frame_height) {
    h = std::max<std::uint32_t>(frame_height, 1);
    w = fit(float(double(h) * image->width / image->height), frame_width);
  }
  WatermarkStamp stamp;
  stamp.pixels = resize_rgba_catmull_rom(image->pixels, image->width, image->height, w, h);
  stamp.width = w;
  stamp.height = h;
  stamp.opacity = std::clamp(settings.opacity, 0.0f, 1.0f);
  stamp.margin = std::min(settings.margin_px, kMaxWatermarkMargin);
  stamp.corner = static_cast<std::uint8_t>(settings.corner);
  return stamp;
}

}  // namespace quoril
