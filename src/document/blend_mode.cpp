/*
 * Table lookups and range checks on the byte value of a blend mode: its name, the way from a
 * stored byte to a mode, and the successor in the layer cycle. They rest on the enum values
 * running from 0 to kBlendModeCount - 1 without a gap.
 */
#include "document/blend_mode.h"

#include <array>

namespace quoril {

namespace {

// Indexed by the enum value, so the order must match BlendMode; a missing entry would still
// compile and leave the last name empty.
constexpr std::array<std::string_view, kBlendModeCount> kNames = {
    "Normal",        "Multiply",     "Screen",      "Overlay",       "Darken",
    "Lighten",       "Color Dodge",  "Color Burn",  "Linear Dodge (Add)",
    "Linear Burn",   "Hard Light",   "Soft Light",  "Difference",    "Exclusion",
    "Hue",           "Saturation",   "Color",       "Luminosity",    "Subtract",
    "Divide",        "Vivid Light",  "Linear Light", "Pin Light",    "Hard Mix",
    "Darker Color",  "Lighter Color", "Pass Through", "Dissolve",    "Grain Merge",
    "Grain Extract", "Hard Mix (Soft)", "Soft Light (Photoshop)",
};

}  // namespace

std::string_view blend_mode_name(BlendMode mode) {
  auto i = static_cast<std::uint8_t>(mode);
  return i < kBlendModeCount ? kNames[i] : std::string_view{};
}

std::optional<BlendMode> blend_mode_from_byte(std::uint8_t byte) {
  if (byte >= kBlendModeCount) return std::nullopt;
  return static_cast<BlendMode>(byte);
}

BlendMode next_layer_blend_mode(BlendMode mode) {
  switch (mode) {
    case BlendMode::LighterColor: return BlendMode::Dissolve;
    case BlendMode::PassThrough: return BlendMode::Multiply;
    case BlendMode::HardMixSoft: return BlendMode::Normal;
    default: break;
  }
  auto i = static_cast<std::uint8_t>(mode);
  // i + 1 is computed as int, so even 255 gives 256 rather than wrapping to 0, and ends at Normal.
  return i + 1 < kBlendModeCount ? static_cast<BlendMode>(i + 1) : BlendMode::Normal;
}

}  // namespace quoril
