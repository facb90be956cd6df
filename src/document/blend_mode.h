// The 31 blend modes of layers and folders, stored as one byte. Pass Through is for
// folders only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quoril {

enum class BlendMode : std::uint8_t {
  Normal = 0, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, LinearDodge,
  LinearBurn, HardLight, SoftLight, Difference, Exclusion, Hue, Saturation, Color, Luminosity,
  Subtract, Divide, VividLight, LinearLight, PinLight, HardMix, DarkerColor, LighterColor,
  PassThrough, Dissolve, GrainMerge, GrainExtract, HardMixSoft,
};

inline constexpr std::uint8_t kBlendModeCount = 31;

// The display name ("Linear Dodge (Add)", "Hard Mix (Soft)", ...).
std::string_view blend_mode_name(BlendMode mode);
// None for bytes past the last mode.
std::optional<BlendMode> blend_mode_from_byte(std::uint8_t byte);
// The next mode of the layer cycle: Pass Through is skipped, and a layer holding it goes to
// Multiply; after Hard Mix (Soft) comes Normal.
BlendMode next_layer_blend_mode(BlendMode mode);

}  // namespace quoril
