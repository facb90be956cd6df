/*
 * Edits a settings record in one step for each button: computed input limits for Levels, defaults
 * for the resets, and whole stop lists for the Gradient Map. Presets pass through
 * `gradient_map_stops_from`, which builds a complete map with a valid stop count. Apart from the
 * constant preset table no state is kept, and the record belongs to the caller.
 */
#include "color/panels/option_rows_model.h"

#include "color/adjustment_sanitize.h"

#include <algorithm>

namespace quoril {

void levels_auto(ChannelLevels& levels, const LayerHistogram& histogram) {
  LevelsData* sets[3] = {&levels.red, &levels.green, &levels.blue};
  for (int c = 0; c < 3; ++c) {
    const auto& counts = histogram[c + 1];
    std::uint64_t total = 0;
    for (std::uint32_t v : counts) total += v;
    int lo = 0, hi = 255;
    if (total > 0) {
      // With 10000 pixels the threshold is 60. The comparison below is strict, so an end level is
      // the first whose running count reaches 61. The full total exceeds the threshold, so both
      // scans find a level.
      const double threshold = static_cast<double>(total) * 0.006;
      std::uint64_t run = 0;
      lo = 0;
      for (int i = 0; i < 256; ++i) {
        run += counts[i];
        if (static_cast<double>(run) > threshold) {
          lo = i;
          break;
        }
      }
      run = 0;
      hi = 255;
      for (int j = 255; j >= 0; --j) {
        run += counts[j];
        if (static_cast<double>(run) > threshold) {
          hi = j;
          break;
        }
      }
      // A channel whose pixels sit in a single level gives `lo == hi`, which would leave no input
      // range, so the full range is used as for an empty histogram.
      if (!(lo < hi)) lo = 0, hi = 255;
    }
    *sets[c] = LevelsData{lo / 255.0f, hi / 255.0f, 1, 0, 1};
  }
  levels.per_channel = true;
}

// The red, green and blue sets keep their values and are only switched off.
void levels_reset(ChannelLevels& levels) {
  levels.per_channel = false;
  levels.master = LevelsData{};
}

void curves_reset_channel(CurvesData& curves) {
  // A channel number outside the array resets nothing.
  if (curves.channel < curves.curves.size()) curves.curves[curves.channel] = identity_curve();
}

void curves_reset_all(CurvesData& curves) {
  for (auto& c : curves.curves) c = identity_curve();
  curves.channel = 0;
}

void color_balance_reset(ColorBalanceData& balance) {
  balance = ColorBalanceData{};
  balance.preserve_luminosity = true;
}

const std::vector<GradientMapPreset>& gradient_map_presets() {
  static const std::vector<GradientMapPreset> kPresets = {
      {"B/W", {{0, {0x00, 0x00, 0x00}}, {1, {0xff, 0xff, 0xff}}}},
      {"Sepia", {{0, {0x1e, 0x12, 0x08}}, {0.55f, {0xa6, 0x7c, 0x52}}, {1, {0xf8, 0xf0, 0xdc}}}},
      {"Duotone", {{0, {0x1c, 0x10, 0x54}}, {0.5f, {0xa8, 0x38, 0x80}}, {1, {0xff, 0xd6, 0x8c}}}},
      {"Heat", {{0, {0x00, 0x00, 0x00}}, {0.35f, {0x80, 0x10, 0x10}}, {0.65f, {0xff, 0x80, 0x00}},
                {1, {0xff, 0xff, 0xd2}}}},
      {"Cyanotype", {{0, {0x0a, 0x18, 0x3c}}, {1, {0xd2, 0xeb, 0xff}}}},
  };
  return kPresets;
}

GradientMapData gradient_map_stops_from(std::span<const GradientPresetStop> stops) {
  GradientMapData map = new_gradient_map();
  const std::size_t n = std::min<std::size_t>(stops.size(), 8);
  for (std::size_t i = 0; i < n; ++i) {
    float p = stops[i].position;
    // `p == p` is false only for NaN, which `std::clamp` would let through.
    p = p == p ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
    map.stops[i] = {p, stops[i].color};
  }
  // A single given stop still makes a count of 2, the second stop being the one `new_gradient_map`
  // put there.
  map.stop_count = static_cast<std::uint8_t>(std::clamp<std::size_t>(stops.size(), 2, 8));
  return map;
}

void apply_gradient_preset(GradientMapData& map, const GradientMapPreset& preset) {
  // Saved first because the next line replaces the whole map, the selection included.
  const bool reverse = map.reverse;
  map = gradient_map_stops_from(preset.stops);
  map.reverse = reverse;
}

bool remove_selected_stop(GradientMapData& map) {
  if (map.stop_count <= 2 || map.selected_stop >= map.stop_count) return false;
  for (std::size_t i = map.selected_stop; i + 1 < map.stop_count; ++i) map.stops[i] = map.stops[i + 1];
  --map.stop_count;
  // Removing the last of four stops leaves indices 0 to 2, so selection 3 becomes 2. Removing an
  // earlier one selects the stop that moved into its place.
  map.selected_stop = std::min<std::uint8_t>(map.selected_stop, map.stop_count - 1);
  return true;
}

}  // namespace quoril
