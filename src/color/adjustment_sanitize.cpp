#include "color/adjustment_sanitize.h"

#include <cmath>
#include <type_traits>

namespace quoril {

namespace {

template <class T>
void fix(T& v, T fallback) {
  if (!std::isfinite(v)) v = fallback;
}

template <class T, std::size_t N>
void fix_all(std::array<T, N>& values, const std::array<T, N>& fallback) {
  for (std::size_t i = 0; i < N; ++i) fix(values[i], fallback[i]);
}

}  // namespace

void sanitize_adjustment(AdjustmentKind& kind) {
  std::visit(
      [](auto& k) {
        using K = std::remove_cvref_t<decltype(k)>;
        const K d{};
        if constexpr (std::is_same_v<K, LevelsData>) {
          fix(k.input_black, d.input_black);
          fix(k.input_white, d.input_white);
          fix(k.gamma, d.gamma);
          fix(k.output_black, d.output_black);
          fix(k.output_white, d.output_white);
        } else if constexpr (std::is_same_v<K, CurvesData>) {
          for (auto& curve : k.curves) {
            for (auto& p : curve.points) {
              fix(p.x, 0.0f);
              fix(p.y, 0.0f);
            }
          }
        } else if constexpr (std::is_same_v<K, BrightnessContrastData>) {
          fix(k.brightness, d.brightness);
          fix(k.contrast, d.contrast);
        } else if constexpr (std::is_same_v<K, ColorBalanceData>) {
          fix_all(k.shadows, d.shadows);
          fix_all(k.midtones, d.midtones);
          fix_all(k.highlights, d.highlights);
        } else if constexpr (std::is_same_v<K, GradientMapData>) {
          for (auto& stop : k.stops) fix(stop.position, 0.0f);
        } else if constexpr (std::is_same_v<K, ThresholdData>) {
          fix(k.level, d.level);
        } else if constexpr (std::is_same_v<K, HslData>) {
          fix(k.hue, d.hue);
          fix(k.saturation, d.saturation);
          fix(k.lightness, d.lightness);
        } else if constexpr (std::is_same_v<K, ExposureData>) {
          fix(k.exposure, d.exposure);
          fix(k.offset, d.offset);
          fix(k.gamma, d.gamma);
        } else if constexpr (std::is_same_v<K, BlackWhiteData>) {
          fix_all(k.tint_color, d.tint_color);
        } else if constexpr (std::is_same_v<K, GaussianBlurData>) {
          fix(k.radius, d.radius);
        } else if constexpr (std::is_same_v<K, MotionBlurData>) {
          fix(k.angle, d.angle);
        } else if constexpr (std::is_same_v<K, SharpenData>) {
          fix(k.amount, d.amount);
          fix(k.radius, d.radius);
        }
      },
      kind);
}

}  // namespace quoril
