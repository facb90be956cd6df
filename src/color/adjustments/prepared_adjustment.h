// The lookup tables an adjustment is turned into once, when it is installed or changed:
// per-channel tables, a grey-indexed colour ramp, a colour lattice, or nothing for the four
// spatial kinds. Derived data: never stored, always rebuilt from the `AdjustmentKind`.
#pragma once

#include "color/adjustments/color_lattice.h"
#include "records/fill_adjustment_records.h"

#include <array>
#include <cstdint>
#include <variant>

namespace quoril {

// Output fraction of each channel at the input channel's byte.
struct AdjustmentChannelTables {
  std::array<std::array<float, 256>, 3> tables{};
  bool operator==(const AdjustmentChannelTables&) const = default;
};
// Output colour (fractions) for a grey level of the input pixel.
struct AdjustmentGreyRamp {
  std::array<std::array<float, 3>, 256> entries{};
  bool operator==(const AdjustmentGreyRamp&) const = default;
};
struct NoAdjustmentTable {
  bool operator==(const NoAdjustmentTable&) const = default;
};

// Variant index = the prepared form's tag (0 tables, 1 ramp, 2 lattice, 3 none).
using PreparedAdjustment =
    std::variant<AdjustmentChannelTables, AdjustmentGreyRamp, ColorLattice, NoAdjustmentTable>;

// Expects an adjustment repaired by `sanitize_adjustment`.
PreparedAdjustment prepare_adjustment(const AdjustmentKind& kind);

// How Exposure counts its stops: in linear light through the sRGB curve (the canvas's own), or
// on values taken to light by a plain 2.2 power, as a document mixed on its stored values has
// them (Photoshop counts them so in 8- and 16-bit documents).
enum class ExposureStops : std::uint8_t { SrgbLight, Gamma22 };
AdjustmentChannelTables prepare_exposure(const ExposureData& exposure, ExposureStops stops);

// The brightening curve of the Photoshop-style Brightness / Contrast.
double brightness_curve(std::uint32_t n, double x);

// Tone curve of the Photoshop-style Brightness / Contrast at u in 0..1.
double modern_brightness_contrast_value(const ModernBrightnessContrastData& a, double u);

// The sRGB transfer functions (thresholds 0.04045 and 0.0031308).
float srgb_decode(float c);
float srgb_encode(float v);

}  // namespace quoril
