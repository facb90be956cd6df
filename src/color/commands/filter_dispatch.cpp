#include "color/commands/filter_dispatch.h"

#include "color/filters/convolution_filters.h"
#include "color/filters/filter_pixels.h"
#include "color/filters/reduced_preview.h"
#include "color/filters/spatial_filters.h"

#include <type_traits>

namespace quoril {

bool filter_is_per_pixel(const FilterSettings& s) {
  switch (s.index()) {
    case 1: case 2: case 3: case 4: case 5: case 8: case 9: case 10: case 11: case 13: return true;
    default: return false;
  }
}

bool filter_preview_is_final(const FilterSettings& s) {
  return !std::holds_alternative<GaussianBlurFilter>(s) && !std::holds_alternative<SharpenData>(s) &&
         !std::holds_alternative<MedianFilter>(s) && !std::holds_alternative<LensBlurFilter>(s) &&
         !std::holds_alternative<MotionBlurFilter>(s);
}

void run_filter(const FilterCanvas& canvas, const FilterSelection& sel,
                const FilterSettings& settings, FilterMode mode) {
  const std::uint32_t w = canvas.width, h = canvas.height;
  Pixels px = canvas.pixels.first(std::min(canvas.pixels.size(), std::size_t{w} * h * 4));
  Mask mask = sel.mask;
  if (filter_is_per_pixel(settings) && !mask.empty() && sel.first_row && sel.last_row &&
      *sel.first_row <= *sel.last_row && *sel.last_row < h) {
    const std::size_t y0 = *sel.first_row, y1 = std::size_t{*sel.last_row} + 1;
    px = px.subspan(y0 * w * 4, (y1 - y0) * w * 4);
    mask = mask.subspan(y0 * w, (y1 - y0) * w);
  }
  const bool preview = mode == FilterMode::Preview;
  std::visit(
      [&](const auto& k) {
        using K = std::remove_cvref_t<decltype(k)>;
        if constexpr (std::is_same_v<K, HslData>) apply_hue_saturation(px, mask, k);
        else if constexpr (std::is_same_v<K, ChannelLevels>)
          apply_channel_tables(px, mask, build_channel_levels_tables(k));
        else if constexpr (std::is_same_v<K, CurvesData>)
          apply_channel_tables(px, mask, curves_byte_tables(k));
        else if constexpr (std::is_same_v<K, ColorBalanceData>) apply_color_balance(px, mask, k);
        else if constexpr (std::is_same_v<K, GradientMapData>)
          apply_gradient_map(px, mask, gradient_map_table(k));
        else if constexpr (std::is_same_v<K, GaussianBlurFilter>) {
          if (preview) gaussian_blur_downscaled(px, w, h, mask, k.radius);
          else gaussian_blur(px, w, h, mask, k.radius);
        } else if constexpr (std::is_same_v<K, SharpenData>) apply_sharpen(px, w, h, mask, k, mode);
        else if constexpr (std::is_same_v<K, InvertData>) invert_colors(px, mask);
        else if constexpr (std::is_same_v<K, PosterizeData>) apply_posterize(px, mask, k.levels);
        else if constexpr (std::is_same_v<K, ThresholdFilter>) threshold_filter(px, mask, k.level);
        else if constexpr (std::is_same_v<K, BrightnessContrastData>)
          apply_brightness_contrast(px, mask, k.brightness, k.contrast);
        else if constexpr (std::is_same_v<K, HalftoneParams>)
          halftone_filter(px, w, h, mask, canvas.resolution_dpi, k);
        else if constexpr (std::is_same_v<K, ColorToAlphaFilter>)
          apply_color_to_alpha(px, mask, k.transparency, k.opacity, k.color);
        else if constexpr (std::is_same_v<K, MedianFilter>) {
          if (preview) median_preview(px, w, h, mask, k.percentile, k.radius);
          else median_filter(px, w, h, mask, k.percentile, k.radius);
        } else if constexpr (std::is_same_v<K, LensBlurFilter>) {
          if (preview) lens_blur_preview(px, w, h, mask, k.radius);
          else lens_blur(px, w, h, mask, k.radius);
        } else if constexpr (std::is_same_v<K, MotionBlurFilter>) {
          if (preview) motion_blur_preview(px, w, h, mask, k.angle, k.distance);
          else motion_blur(px, w, h, mask, k.angle, k.distance);
        }
        else if constexpr (std::is_same_v<K, EmbossFilter>)
          convolve_image(px, w, h, mask, emboss_kernel(k.light_angle, k.amount), ConvolveChannels::ColorOnly);
        else if constexpr (std::is_same_v<K, EdgeDetectFilter>) edge_detect(px, w, h, mask, k.invert);
      },
      settings);
}

}  // namespace quoril
