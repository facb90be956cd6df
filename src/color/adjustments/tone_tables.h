// Per-channel transfer tables of Levels, Color Balance and Curves, and the colour of a
// gradient map at a position. Pure functions, callable from any thread.
#pragma once

#include "common/rgb8.h"
#include "records/fill_adjustment_records.h"

#include <array>
#include <cstdint>

namespace quoril {

using ByteTable = std::array<std::uint8_t, 256>;
using FloatTable = std::array<float, 256>;

// The Levels filter's payload: a per-channel switch, red, green and blue sets, the master.
struct ChannelLevels {
  bool per_channel = false;
  LevelsData red, green, blue, master;
  bool operator==(const ChannelLevels&) const = default;
};

// A fraction as a byte: clamp to 0..1, times 255, plus 0.5, truncated (inline: every
// per-pixel filter ends in it).
inline std::uint8_t unit_to_byte(float v) {
  if (!(v == v)) v = 0.0f;
  const float c = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
  return static_cast<std::uint8_t>(c * 255.0f + 0.5f);
}

float level_transfer(float v, const LevelsData& set);
// The byte table of one level set on the 0..255 scale.
ByteTable level_byte_table(const LevelsData& set);
std::array<ByteTable, 3> build_channel_levels_tables(const ChannelLevels& levels);
// Shifts in the order shadows, midtones, highlights; each red, green, blue.
std::array<FloatTable, 3> build_color_balance_tables(const ColorBalanceData& balance);
// One channel's value after the balance at the input l (0..1): what those tables hold at l.
float color_balance_level(const ColorBalanceData& balance, int channel, float l);

using CurveTangents = std::array<float, 16>;
CurveTangents curve_tangents(const AdjCurve& curve);
float eval_curve(const AdjCurve& curve, const CurveTangents& tangents, float x);
bool curve_is_identity(const AdjCurve& curve);
std::array<FloatTable, 3> curves_channel_tables(const CurvesData& curves);
std::array<ByteTable, 3> curves_byte_tables(const CurvesData& curves);

Rgb8 sample_gradient_map(const GradientMapData& map, float t);

}  // namespace quoril
