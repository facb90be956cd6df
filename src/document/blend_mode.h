// The 32 blend modes of layers and folders, stored as one byte. Pass Through is for
// folders only. Soft Light (Photoshop) is the soft light layered Photoshop files are drawn
// with (the square root of the backdrop over its whole range, where Soft Light takes the
// compositing standard's cubic below a quarter): a file's Soft Light opens as it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quoril {

enum class BlendMode : std::uint8_t {
  Normal = 0, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, LinearDodge,
  LinearBurn, HardLight, SoftLight, Difference, Exclusion, Hue, Saturation, Color, Luminosity,
  Subtract, Divide, VividLight, LinearLight, PinLight, HardMix, DarkerColor, LighterColor,
  PassThrough, Dissolve, GrainMerge, GrainExtract, HardMixSoft, SoftLightPhotoshop,
};

inline constexpr std::uint8_t kBlendModeCount = 32;

// The display name ("Linear Dodge (Add)", "Hard Mix (Soft)", ...).
std::string_view blend_mode_name(BlendMode mode);
// None for bytes past the last mode.
std::optional<BlendMode> blend_mode_from_byte(std::uint8_t byte);
// The next mode of the layer cycle: Pass Through and Soft Light (Photoshop) are skipped, and a
// layer holding either goes to Multiply or Normal; after Hard Mix (Soft) comes Normal.
BlendMode next_layer_blend_mode(BlendMode mode);

// How far a layer's shape cuts through what lies below it in its stack (a layered file's
// knockout), showing there what it cuts down to with the layer over it as its mode and Fill
// say: Shallow down to its folder's backdrop (what lies beneath a Pass Through folder, nothing
// in any other folder; outside every folder as Deep), Deep down to the document's bottom layer
// over the background where that layer is the document's Background (the background alone
// where the bottom is no layer outside every folder, or is no Background).
enum class Knockout : std::uint8_t { None = 0, Shallow = 1, Deep = 2 };

// Whether a knockout layer cuts through to the document's bottom layer as the compositor draws
// it: shown (it and every folder around it), clipped to nothing, and deep, or shallow outside
// every folder. Inside a folder a shallow one cuts only to what lies beneath that folder. A base
// of layers clipped to it cuts as one with them (their group, by the base's shape).
constexpr bool knockout_reaches_bottom(Knockout knockout, bool shown, bool clipped, bool in_folder) {
  return shown && !clipped && (knockout == Knockout::Deep || (knockout == Knockout::Shallow && !in_folder));
}

}  // namespace quoril
