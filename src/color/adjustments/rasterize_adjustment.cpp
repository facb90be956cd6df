#include "color/adjustments/rasterize_adjustment.h"

#include "color/adjustments/prepared_adjustment.h"
#include "color/adjustments/tone_tables.h"
#include "color/filters/convolution_filters.h"
#include "color/filters/filter_pixels.h"
#include "color/filters/spatial_filters.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace quoril {

void rasterize_adjustment_pixels(const AdjustmentKind& kind, std::span<std::uint8_t> px,
                                 std::uint32_t width, std::uint32_t height) {
  const Mask none{};
  std::visit(
      [&](const auto& k) {
        using K = std::remove_cvref_t<decltype(k)>;
        if constexpr (std::is_same_v<K, LevelsData>) {
          apply_tone_table_masked(px, none, level_byte_table(k));
        } else if constexpr (std::is_same_v<K, CurvesData>) {
          apply_channel_tables(px, none, curves_byte_tables(k));
        } else if constexpr (std::is_same_v<K, BrightnessContrastData>) {
          apply_brightness_contrast(px, none, k.brightness, k.contrast);
        } else if constexpr (std::is_same_v<K, ColorBalanceData>) {
          // As the layer draws it: through its lattice where it keeps the lightness.
          const PreparedAdjustment prepared = prepare_adjustment(k);
          if (const auto* lattice = std::get_if<ColorLattice>(&prepared)) {
            apply_lattice(*lattice, px.data(), px.size() / 4);
          } else {
            ColorBalanceData plain = k;
            plain.preserve_luminosity = false;
            apply_color_balance(px, none, plain);
          }
        } else if constexpr (std::is_same_v<K, PosterizeData>) {
          apply_posterize(px, none, k.levels);
        } else if constexpr (std::is_same_v<K, GradientMapData>) {
          apply_gradient_map(px, none, gradient_map_table(k));
        } else if constexpr (std::is_same_v<K, InvertData>) {
          invert_colors(px, none);
        } else if constexpr (std::is_same_v<K, ThresholdData>) {
          threshold_filter(px, none, k.level);
        } else if constexpr (std::is_same_v<K, ExposureData>) {
          const float g = 1.0f / std::clamp(k.gamma, 0.01f, 9.99f);
          const float m = std::exp2(k.exposure);
          ByteTable t{};
          for (int x = 0; x < 256; ++x) {
            const float y = std::pow(std::max(srgb_decode(x / 255.0f) * m + k.offset, 0.0f), g);
            const float e = y <= 0.0031308f ? 12.92f * y : 1.055f * std::pow(y, 0.41666666f) - 0.055f;
            t[x] = unit_to_byte(e);
          }
          apply_channel_tables(px, none, {t, t, t});
        } else if constexpr (std::is_same_v<K, ModernBrightnessContrastData>) {
          ByteTable t{};
          for (int x = 0; x < 256; ++x)
            t[x] = static_cast<std::uint8_t>(
                std::clamp(std::round(modern_brightness_contrast_value(k, x / 255.0) * 255.0), 0.0, 255.0));
          apply_tone_table_masked(px, none, t);
        } else if constexpr (std::is_same_v<K, GaussianBlurData>) {
          gaussian_blur(px, width, height, none, k.radius);
        } else if constexpr (std::is_same_v<K, MotionBlurData>) {
          motion_blur(px, width, height, none, k.angle, k.distance);
        } else if constexpr (std::is_same_v<K, SharpenData>) {
          apply_sharpen(px, width, height, none, k, FilterMode::Final);
        } else if constexpr (std::is_same_v<K, MedianData>) {
          median_filter(px, width, height, none, 50.0f, k.radius);
        } else {
          const PreparedAdjustment prepared = prepare_adjustment(k);
          if (const auto* lattice = std::get_if<ColorLattice>(&prepared))
            apply_lattice(*lattice, px.data(), px.size() / 4);
        }
      },
      kind);
}

}  // namespace quoril
