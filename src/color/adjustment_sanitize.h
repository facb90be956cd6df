// The adjustment model's rules beside the stored records: the repair every path runs before
// an adjustment is used (no NaN or infinity reaches evaluation, curves and gradient maps are
// ordered and in range), which animation channels drive which kind, and the values a new
// adjustment of each kind starts with.
#pragma once

#include "records/fill_adjustment_records.h"

#include <cstdint>
#include <optional>

namespace quoril {

void sanitize_adjustment(AdjustmentKind& kind);

// Repairs one curve; true when anything changed.
bool sanitize_curve(AdjCurve& curve);

// True when the animation channel type drives a parameter of the adjustment's kind.
bool adjustment_has_channel(const AdjustmentKind& kind, std::uint8_t channel_type);

// The value of the parameter a channel type drives, for keyframing; none when the kind has
// no such channel. Posterize gives its level count as a float.
std::optional<float> adjustment_channel_value(const AdjustmentKind& kind, std::uint8_t channel_type);
// Writes a keyed value into the parameter, first clamped to the channel's keyed range
// (Posterize: 2..255, rounded half away from zero). False when the kind has no such channel.
bool apply_adjustment_channel(AdjustmentKind& kind, std::uint8_t channel_type, float value);

// The adjustment the Adjustments menu creates for a kind tag (0..20); a tag out of range
// gives Levels.
AdjustmentKind new_adjustment(std::uint16_t tag);

// The identity curve (count 2, (0, 0) and (1, 1)) and the black-to-white gradient map.
AdjCurve identity_curve();
GradientMapData new_gradient_map();

// The adjustment kind's display name ("Hue / Saturation").
const char* adjustment_display_name(const AdjustmentKind& kind);

}  // namespace quoril
