#include "color/filters/filter_settings.h"

#include "color/adjustment_sanitize.h"

#include <type_traits>

namespace quoril {

std::optional<std::uint8_t> filter_kind_of(const FilterSettings& s) {
  if (s.index() == 0) return std::nullopt;
  return static_cast<std::uint8_t>(s.index() - 1);
}

const char* filter_display_name(std::uint8_t kind) {
  static constexpr const char* kNames[kFilterKindCount] = {
      "Hue / Saturation", "Levels",    "Curves",    "Color Balance",         "Gradient Map",
      "Gaussian Blur",    "Sharpen",   "Invert",    "Posterize",             "Threshold",
      "Brightness / Contrast", "Halftone", "Color to Alpha", "Median",       "Lens Blur",
      "Motion Blur",      "Emboss",    "Edge Detect"};
  return kind < kFilterKindCount ? kNames[kind] : "";
}

FilterSettings new_filter_settings(std::uint8_t kind) {
  switch (kind) {
    case 0: return HslData{};
    case 1: return ChannelLevels{};
    case 2: return std::get<CurvesData>(new_adjustment(1));
    case 3: return ColorBalanceData{};
    case 4: return new_gradient_map();
    case 5: return GaussianBlurFilter{};
    case 6: return SharpenData{1.0f, 2.0f, false, 0};
    case 7: return InvertData{};
    case 8: return PosterizeData{6};
    case 9: return ThresholdFilter{};
    case 10: return BrightnessContrastData{};
    case 11: return HalftoneParams{};
    case 12: return ColorToAlphaFilter{};
    case 13: return MedianFilter{};
    case 14: return LensBlurFilter{};
    case 15: return MotionBlurFilter{};
    case 16: return EmbossFilter{};
    case 17: return EdgeDetectFilter{};
    default: return std::monostate{};
  }
}

bool filter_settings_is_neutral(const FilterSettings& settings) {
  const LevelsData identity{0, 1, 1, 0, 1};
  return std::visit(
      [&](const auto& k) -> bool {
        using K = std::remove_cvref_t<decltype(k)>;
        if constexpr (std::is_same_v<K, HslData>) {
          return k.hue == 0 && k.saturation == 0 && k.lightness == 0;
        } else if constexpr (std::is_same_v<K, ChannelLevels>) {
          return k.master == identity &&
                 (!k.per_channel || (k.red == identity && k.green == identity && k.blue == identity));
        } else if constexpr (std::is_same_v<K, CurvesData>) {
          for (const auto& c : k.curves)
            if (!curve_is_identity(c)) return false;
          return true;
        } else if constexpr (std::is_same_v<K, ColorBalanceData>) {
          for (const auto* shifts : {&k.shadows, &k.midtones, &k.highlights})
            for (float v : *shifts)
              if (!(v == 0)) return false;
          return true;
        } else if constexpr (std::is_same_v<K, GaussianBlurFilter>) {
          return k.radius < 0.5f;
        } else if constexpr (std::is_same_v<K, SharpenData>) {
          return k.amount <= 0;
        } else if constexpr (std::is_same_v<K, PosterizeData>) {
          return k.levels >= 256;
        } else if constexpr (std::is_same_v<K, BrightnessContrastData>) {
          return k.brightness == 0 && k.contrast == 0;
        } else if constexpr (std::is_same_v<K, MedianFilter>) {
          return k.radius == 0;
        } else if constexpr (std::is_same_v<K, LensBlurFilter>) {
          return k.radius == 0;
        } else if constexpr (std::is_same_v<K, MotionBlurFilter>) {
          return k.distance < 2;
        } else if constexpr (std::is_same_v<K, EmbossFilter>) {
          return k.amount <= 0;
        } else {
          return false;
        }
      },
      settings);
}

}  // namespace quoril
