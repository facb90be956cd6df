// Conversions between a brush preset and its stored record, with every clamp a loaded value
// goes through. Loading is infallible: each stored value is taken, clamped to the range the
// brush editor allows, or replaced by its default, and fields the record's version does not
// carry take their defaults.
#pragma once

#include "brush/brush_preset.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

struct BrushData;
struct BrushRecord;
struct GrainData;

// The record of file version 17..21 for this preset.
BrushRecord brush_data_from_preset(const BrushPreset& preset, uint32_t version);

// The 30 base fields alone (what documents store with their brushes); copies, no clamps.
BrushData brush_data_base_from_preset(const BrushPreset& preset);

// A preset from a record stored by file version 6..21.
BrushPreset preset_from_brush_data(const BrushRecord& record, uint32_t version);

GrainData grain_data_from_texture(const GrainTexture& texture);

// Trims white space and drops control characters; at most 128 characters.
std::string sanitize_pack_name(std::string_view text);

// The values a version rule reads, with their stored clamps (non-finite gives the default).
float stored_auto_spacing_coefficient(float v);
float stored_tail_aggressiveness(float v);
float stored_stabilizer_delay(float v);
float stored_delay_aux(float v);

// Brings every numeric field into the range the brush editor allows; non-finite values take
// their defaults. Applied to every loaded or imported preset.
void clamp_preset_to_editor_ranges(BrushPreset& preset);

}  // namespace quoril
