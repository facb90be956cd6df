// Adjustment layers in Photoshop's own form: the tagged block (or, for the modern Brightness
// / Contrast, two blocks) that Photoshop reads back as a live adjustment layer. Rounding:
// halves away from zero, then saturated to the field; 8-bit levels are value x 255,
// percentages value x 100.
#pragma once

#include <cstdint>
#include <vector>

#include "common/rgb8.h"

namespace quoril {

struct AdjustmentKind;

// The complete block bytes ("8BIM", key, padded length, payload, padding); no bytes for a
// kind without a Photoshop form (the live filters).
std::vector<std::uint8_t> encode_psd_adjustment_layer(const AdjustmentKind& kind);

// The "SoCo" payload of a solid-colour fill layer: its colour as the descriptor Photoshop
// keeps (the alpha lives in the layer's pixels, as Photoshop draws it).
std::vector<std::uint8_t> encode_psd_solid_fill(const Rgba8Bytes& colour);

}  // namespace quoril
