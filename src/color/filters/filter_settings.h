// One destructive filter with its parameters (the Filter menu's filters and the destructive
// adjustment entries), the values each starts with, and the test for settings that cannot
// change a pixel. An empty `FilterSettings` (std::monostate) means no filter.
#pragma once

#include "color/adjustments/tone_tables.h"
#include "color/filters/filter_pixels.h"
#include "records/fill_adjustment_records.h"

#include <cstdint>
#include <optional>
#include <variant>

namespace quoril {

struct GaussianBlurFilter {
  float radius = 4.0f;
  bool operator==(const GaussianBlurFilter&) const = default;
};
struct ThresholdFilter {
  float level = 0.5f;
  bool operator==(const ThresholdFilter&) const = default;
};
struct ColorToAlphaFilter {
  float transparency = 0.0f, opacity = 1.0f;
  Rgb8 color{255, 255, 255};
  bool operator==(const ColorToAlphaFilter&) const = default;
};
struct MedianFilter {
  std::uint32_t radius = 3;
  float percentile = 50.0f;
  bool operator==(const MedianFilter&) const = default;
};
struct LensBlurFilter {
  std::uint32_t radius = 8;
  bool operator==(const LensBlurFilter&) const = default;
};
struct MotionBlurFilter {
  float angle = 0.0f;
  std::uint32_t distance = 20;
  bool operator==(const MotionBlurFilter&) const = default;
};
struct EmbossFilter {
  float light_angle = 135.0f, amount = 1.0f;
  bool operator==(const EmbossFilter&) const = default;
};
struct EdgeDetectFilter {
  bool invert = false;
  bool operator==(const EdgeDetectFilter&) const = default;
};

// Variant index - 1 = the filter kind number (0 Hue / Saturation .. 17 Edge Detect).
using FilterSettings =
    std::variant<std::monostate, HslData, ChannelLevels, CurvesData, ColorBalanceData,
                 GradientMapData, GaussianBlurFilter, SharpenData, InvertData, PosterizeData,
                 ThresholdFilter, BrightnessContrastData, HalftoneParams, ColorToAlphaFilter,
                 MedianFilter, LensBlurFilter, MotionBlurFilter, EmbossFilter, EdgeDetectFilter>;

inline constexpr std::uint8_t kFilterKindCount = 18;

// The kind number of non-empty settings.
std::optional<std::uint8_t> filter_kind_of(const FilterSettings& s);
const char* filter_display_name(std::uint8_t kind);
// The values a filter of this kind starts with (and its panel's Reset gives).
FilterSettings new_filter_settings(std::uint8_t kind);

// True exactly when the settings cannot change any pixel.
bool filter_settings_is_neutral(const FilterSettings& s);

}  // namespace quoril
