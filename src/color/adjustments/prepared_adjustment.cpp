#include "color/adjustments/prepared_adjustment.h"

#include "color/adjustments/color_lookup.h"
#include "color/adjustments/tone_tables.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace quoril {

namespace {

AdjustmentChannelTables one_curve(auto&& value_at) {
  AdjustmentChannelTables t;
  for (int i = 0; i < 256; ++i) {
    const float v = std::clamp(static_cast<float>(value_at(i)), 0.0f, 1.0f);
    for (auto& table : t.tables) table[i] = v;
  }
  return t;
}

AdjustmentChannelTables from(const std::array<std::array<float, 256>, 3>& tables) {
  AdjustmentChannelTables t;
  t.tables = tables;
  return t;
}

double h00(double t) { return 2 * t * t * t - 3 * t * t + 1; }
double h10(double t) { return t * t * t - 2 * t * t + t; }
double h01(double t) { return -2 * t * t * t + 3 * t * t; }
double h11(double t) { return t * t * t - t * t; }

}  // namespace

float srgb_decode(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
float srgb_encode(float v) {
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

double brightness_curve(std::uint32_t n, double x) {
  constexpr double r = 1.006321233202252;
  if (n > 100) {
    constexpr double knee = 0.2662602723599901, len = 0.7337397276400099, a100 = 1.8778618213234166;
    if (x <= knee) {
      x = x * a100;
    } else {
      const double t = (x - knee) / len;
      x = std::min(1.0, 0.5 * h00(t) + len * a100 * h10(t) + h01(t) + len * 0.1 * h11(t));
    }
    n -= 100;
  }
  double a = 1.0;
  for (std::uint32_t k = 0; k < n; ++k) a *= r;
  const double b = 0.5 / a;
  if (x <= b) return x * a;
  const double L = 1 - b, t = (x - b) / L;
  const double m = std::max(1.0 / (12.0 * (a - 1) + 1), 0.1);
  return std::min(1.0, 0.5 * h00(t) + L * a * h10(t) + h01(t) + L * m * h11(t));
}

double modern_brightness_contrast_value(const ModernBrightnessContrastData& a, double u) {
  const double b = std::clamp(a.brightness, -150, 150);
  const double c = std::clamp(a.contrast, -50, 100);
  const double S = 1 - 0.0076 * c, A = 2 - 2 * S;
  auto f = [&](double y) {
    return y <= 0.5 ? A * y * y + S * y : 1 - (A * (1 - y) * (1 - y) + S * (1 - y));
  };
  double y = u;
  if (a.brightness > 0) {
    y = brightness_curve(static_cast<std::uint32_t>(b), u);
  } else if (a.brightness < 0) {
    const auto nb = static_cast<std::uint32_t>(-b);
    if (u <= 0) y = 0;
    else if (u >= 1) y = 1;
    else {
      double lo = 0, hi = 1;
      for (int k = 0; k < 64; ++k) {
        const double mid = (lo + hi) * 0.5;
        if (brightness_curve(nb, mid) < u) lo = mid;
        else hi = mid;
      }
      y = (lo + hi) * 0.5;
    }
  }
  return std::clamp(f(y), 0.0, 1.0);
}

AdjustmentChannelTables prepare_exposure(const ExposureData& k, ExposureStops stops) {
  const float g = 1.0f / std::min(std::max(k.gamma, 0.01f), 9.99f);
  const float m = std::exp2(k.exposure);
  const bool power = stops == ExposureStops::Gamma22;
  return one_curve([&](int i) {
    const float x = static_cast<float>(i) / 255.0f;
    const float c = power ? std::pow(x, 2.2f) : srgb_decode(x);
    const float v = std::pow(std::max(c * m + k.offset, 0.0f), g);
    return power ? std::pow(std::min(v, 1.0f), 1.0f / 2.2f) : srgb_encode(v);
  });
}

PreparedAdjustment prepare_adjustment(const AdjustmentKind& kind) {
  return std::visit(
      [](const auto& k) -> PreparedAdjustment {
        using K = std::remove_cvref_t<decltype(k)>;
        if constexpr (std::is_same_v<K, LevelsData>) {
          const float g = 1.0f / std::min(std::max(k.gamma, 0.01f), 9.99f);
          const float lo = 255.0f * k.input_black;
          float range = 255.0f * k.input_white - lo;
          if (!(range > 0.001f)) range = 0.001f;
          return one_curve([&](int i) {
            const float t = std::clamp((static_cast<float>(i) - lo) / range, 0.0f, 1.0f);
            return std::pow(t, g) * (k.output_white - k.output_black) + k.output_black;
          });
        } else if constexpr (std::is_same_v<K, CurvesData>) {
          return from(curves_channel_tables(k));
        } else if constexpr (std::is_same_v<K, BrightnessContrastData>) {
          const float b = std::clamp(k.brightness, -1.0f, 1.0f);
          const float c = std::clamp(k.contrast, -1.0f, 1.0f);
          const float slope = c >= 0 ? 1.0f / (1.0f - 0.99f * c) : 1.0f + c;
          const float offset = 127.5f * b;
          return one_curve([&](int i) {
            return ((static_cast<float>(i) - 127.5f) * slope + 127.5f + offset) / 255.0f;
          });
        } else if constexpr (std::is_same_v<K, ColorBalanceData>) {
          const auto moves = [](const std::array<float, 3>& t) {
            return std::ranges::any_of(t, [](float v) { return v != 0.0f; });
          };
          if (k.preserve_luminosity && (moves(k.shadows) || moves(k.midtones) || moves(k.highlights)))
            return color_balance_lattice(k);
          return from(build_color_balance_tables(k));
        } else if constexpr (std::is_same_v<K, PosterizeData>) {
          const std::uint32_t n = std::min<std::uint32_t>(k.levels >= 3 ? k.levels : 2, 256);
          return one_curve([&](int i) {
            const std::uint32_t q = std::min(n - 1, static_cast<std::uint32_t>(i) * n / 256);
            return static_cast<float>(q * 255 / (n - 1)) / 255.0f;
          });
        } else if constexpr (std::is_same_v<K, InvertData>) {
          return one_curve([](int i) { return static_cast<float>(255 - i) / 255.0f; });
        } else if constexpr (std::is_same_v<K, ExposureData>) {
          return prepare_exposure(k, ExposureStops::SrgbLight);
        } else if constexpr (std::is_same_v<K, ModernBrightnessContrastData>) {
          return one_curve([&](int i) { return modern_brightness_contrast_value(k, i / 255.0); });
        } else if constexpr (std::is_same_v<K, GradientMapData>) {
          AdjustmentGreyRamp ramp;
          for (int i = 0; i < 256; ++i) {
            const Rgb8 c = sample_gradient_map(k, static_cast<float>(i) / 255.0f);
            for (int ch = 0; ch < 3; ++ch) ramp.entries[i][ch] = c[ch] / 255.0f;
          }
          return ramp;
        } else if constexpr (std::is_same_v<K, ThresholdData>) {
          const int count = static_cast<int>(std::clamp(k.level, 0.0f, 1.0f) * 255.0f + 0.5f);
          AdjustmentGreyRamp ramp;
          for (int i = 0; i < 256; ++i) ramp.entries[i].fill(i < count ? 0.0f : 1.0f);
          return ramp;
        } else if constexpr (std::is_same_v<K, HslData>) {
          return hsl_lattice(k);
        } else if constexpr (std::is_same_v<K, BlackWhiteData>) {
          return black_white_lattice(k);
        } else if constexpr (std::is_same_v<K, VibranceData>) {
          return vibrance_lattice(k);
        } else if constexpr (std::is_same_v<K, ColorLookupWire>) {
          return build_color_lookup_lattice(k);
        } else if constexpr (std::is_same_v<K, PhotoFilterData>) {
          return photo_filter_lattice(k);
        } else if constexpr (std::is_same_v<K, SelectiveColorData>) {
          return selective_color_lattice(k);
        } else if constexpr (std::is_same_v<K, ChannelMixerData>) {
          return channel_mixer_lattice(k);
        } else {
          return NoAdjustmentTable{};
        }
      },
      kind);
}

}  // namespace quoril
