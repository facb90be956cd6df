// Evaluating the tool gradient: the colour of a stop list at a position, the 256-entry ramp
// the fill kernels read and the built-in presets (a Gradient Map's stop set: gradient_map.h).
// This is the one gradient model of the program: the Gradient tool, gradient fill layers,
// the gradient overlay effect and every gradient preview sample through it.
//
// Colours are straight (unmultiplied) RGBA8. Stop lists are expected in the canonical form
// of sanitize_gradient_stops (common/tool_gradient.h); sample_gradient also takes an empty
// list.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "common/rgb8.h"
#include "common/tool_gradient.h"

namespace quoril {


// The colour at x: the first stop's at or before it, the last stop's at or after it, else
// each channel interpolated linearly between the neighbours and rounded half away from zero.
// A `use_main` stop contributes `main`'s RGB and its own alpha; no stops give `main`, opaque.
Rgba8Bytes sample_gradient(std::span<const ToolGradientStop> stops, Rgb8 main, float x);

// Entry i is the colour at i / 255 (at 1 − i / 255 when `reverse`).
using GradientRamp = std::array<Rgba8Bytes, 256>;
GradientRamp build_gradient_ramp(std::span<const ToolGradientStop> stops, Rgb8 main, bool reverse);

// Whether some stop sits at or before the one in front of it: a writer that needs strictly
// rising offsets refuses such a list. Fewer than two stops never overlap; a NaN offset does.
bool stops_overlap(std::span<const ToolGradientStop> stops);

struct GradientPreset {
  std::string name;
  ToolGradient gradient;
};
// The eight built-in presets, in their fixed order; all Linear, not reversed, dithered.
std::vector<GradientPreset> builtin_gradient_presets();

}  // namespace quoril
