// The export watermark: the chosen image loaded, scaled to a share of the exported width
// (Catmull-Rom), and packaged with its corner, margin and opacity for stamp_watermark.
#pragma once

#include "io/raster/export_pixels.h"
#include "settings/app_settings.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quoril {

inline constexpr std::uint32_t kMaxWatermarkMargin = 512;

std::expected<WatermarkStamp, std::string> prepare_watermark(const WatermarkSettings& settings,
                                                             std::uint32_t frame_width,
                                                             std::uint32_t frame_height);

// Catmull-Rom (bicubic) resampling of straight RGBA8, separable, clamped at the edges.
std::vector<std::uint8_t> resize_rgba_catmull_rom(std::span<const std::uint8_t> pixels, std::uint32_t src_w,
                                                  std::uint32_t src_h, std::uint32_t dst_w,
                                                  std::uint32_t dst_h);

// The same with a triangle (linear) filter.
std::vector<std::uint8_t> resize_rgba_triangle(std::span<const std::uint8_t> pixels, std::uint32_t src_w,
                                               std::uint32_t src_h, std::uint32_t dst_w, std::uint32_t dst_h);

}  // namespace quoril
