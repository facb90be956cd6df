// Adjustment layers in Photoshop's own form: the tagged block (or, for the modern Brightness
// / Contrast, two blocks) that Photoshop reads back as a live adjustment layer. Rounding:
// halves away from zero, then saturated to the field; 8-bit levels are value x 255,
// percentages value x 100.
#pragma once

#include <cstdint>
#include <vector>

namespace quoril {

struct AdjustmentKind;

// The complete block bytes ("8BIM", key, padded length, payload, padding); no bytes for a
// kind without a Photoshop form (the live filters).
std::vector<std::uint8_t> encode_psd_adjustment_layer(const AdjustmentKind& kind);

}  // namespace quoril
