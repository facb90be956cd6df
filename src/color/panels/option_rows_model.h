// The effects of the filter dialog's special rows, as plain operations on the settings: the
// Levels automatic clip and resets, the Curves resets, the Color Balance reset, the gradient
// presets and stop removal, and the Median presets. The drawing layer calls them when the
// row's button is pressed and then sets the panel's changed flag.
#pragma once

#include "color/adjustments/tone_tables.h"
#include "records/fill_adjustment_records.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quoril {

// A layer histogram: plane 0 (unused here), then red, green and blue; 256 counts each.
using LayerHistogram = std::array<std::array<std::uint32_t, 256>, 4>;

// "Auto": clip 0.6% from each end of R, G and B independently; turns the per-channel switch
// on and leaves the master set alone.
void levels_auto(ChannelLevels& levels, const LayerHistogram& histogram);
void levels_reset(ChannelLevels& levels);

void curves_reset_channel(CurvesData& curves);
void curves_reset_all(CurvesData& curves);
void color_balance_reset(ColorBalanceData& balance);

struct GradientPresetStop {
  float position = 0;
  Rgb8 color{};
};
struct GradientMapPreset {
  std::string_view name;
  std::vector<GradientPresetStop> stops;
};
const std::vector<GradientMapPreset>& gradient_map_presets();
// At most 8 stops in order, positions clamped to 0..1, count 2..8 (missing stops from black at
// 0 and white at 1), the first stop selected, not reversed.
GradientMapData gradient_map_stops_from(std::span<const GradientPresetStop> stops);
// Replaces the stops with a preset's; `reverse` keeps its value.
void apply_gradient_preset(GradientMapData& map, const GradientMapPreset& preset);
// "Remove stop": false (nothing changed) at two stops or when no stop is selected.
bool remove_selected_stop(GradientMapData& map);

struct MedianPreset {
  std::string_view label, hover;
  float percentile;
};
inline constexpr std::array<MedianPreset, 3> kMedianPresets = {{
    {"Thicken ink", "Percentile 0: dark grows", 0.0f},
    {"Median", "Percentile 50: despeckle", 50.0f},
    {"Thin ink", "Percentile 100: light grows", 100.0f},
}};

}  // namespace quoril
