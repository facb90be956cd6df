// Pixel operations every raster export shares, on straight RGBA8 (rows top to bottom, no
// padding): crop, box downscale, flatten on white, and the watermark stamp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quoril {

struct CropRect {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t left = 0;
  std::uint32_t top = 0;
};

struct ExportResize {
  std::uint32_t mode = 0;  // 1: fit to target_width (shrink only); anything else: keep
  std::uint32_t target_width = 0;
};

struct WatermarkStamp {
  std::vector<std::uint8_t> pixels;  // RGBA8
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float opacity = 1.0f;
  std::uint32_t margin = 0;
  std::uint8_t corner = 3;  // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right, 4 centre
};

struct ExportImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::vector<std::uint8_t> crop_rgba(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                    const CropRect& rect);
std::vector<std::uint8_t> resize_rgba_box(std::span<const std::uint8_t> pixels, std::uint32_t src_w,
                                          std::uint32_t src_h, std::uint32_t dst_w,
                                          std::uint32_t dst_h);
std::vector<std::uint8_t> flatten_rgba_on_white(std::span<const std::uint8_t> pixels);
void stamp_watermark(const WatermarkStamp& stamp, std::span<std::uint8_t> frame,
                     std::uint32_t frame_w, std::uint32_t frame_h);

// Crop, then shrink to fit, then stamp, in that order.
ExportImage prepare_export_image(ExportImage image, const std::optional<CropRect>& crop,
                                 const ExportResize& resize,
                                 const std::optional<WatermarkStamp>& watermark);

}  // namespace quoril
