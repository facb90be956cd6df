// Adjustment layers in Photoshop's own form: the tagged block (or, for the modern Brightness
// / Contrast, two blocks) that Photoshop reads back as a live adjustment layer. Rounding:
// halves away from zero, then saturated to the field; 8-bit levels are value x 255,
// percentages value x 100.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/rgb8.h"

namespace quoril {

struct AdjustmentKind;
struct HslData;

// The complete block bytes ("8BIM", key, padded length, payload, padding); no bytes for a
// kind without a Photoshop form (the live filters).
std::vector<std::uint8_t> encode_psd_adjustment_layer(const AdjustmentKind& kind);

// A Hue/Saturation's master hue, saturation and lightness as Photoshop's record holds them
// (degrees and percentages). Photoshop raises a colour's saturation by 1 / (1 - s) where the
// canvas stretches it by 1 + s, so a raise is written as the s that gives the canvas's stretch.
std::array<std::int16_t, 3> psd_hue_saturation_master(const HslData& d);
// The block beside "hue2" that keeps the canvas's own three values (big-endian floats), so
// this program reopens them unrounded, and tells its files from older ones, whose "hue2"
// holds the canvas's saturation itself. Photoshop passes it by.
inline constexpr char kQuorilHueSaturationKey[] = "Qhsl";

// The "SoCo" payload of a solid-colour fill layer: its colour as the descriptor Photoshop
// keeps (the alpha lives in the layer's pixels, as Photoshop draws it).
std::vector<std::uint8_t> encode_psd_solid_fill(const Rgba8Bytes& colour);

}  // namespace quoril
