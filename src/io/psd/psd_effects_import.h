// A PSD layer's effects ("lmfx", else "lfx2", else "lrFX") read into the program's live
// effect stack. All or nothing: one malformed part drops the layer's whole effect set with
// one note naming it. Effects the program cannot draw (satin, gradient and pattern strokes,
// embosses, glows coloured by a gradient, a pattern overlay whose pattern the file lacks) are
// kept by name only, with a note.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "effects/layer_effect_entries.h"
#include "io/psd/psd_fill_import.h"
#include "io/psd/psd_layer_record.h"
#include "io/psd/psd_pattern_store.h"

namespace quoril {

// The stack of one layer record's blocks, or none (no block, effects switched off, nothing
// enabled, or unreadable; the last with a note).
// Pattern overlays take their tile from `patterns` (a copy each, counted in `copies`); one
// whose pattern is missing makes the set undrawable, with the note. Gradient strokes go to
// `gradient_strokes` when it is given (the set is then drawn, not live), else they make it
// undrawable. A shadow or bevel set to use the global light takes `light`'s angle and
// altitude where the document has them. A gradient overlay moved from its centre, and a drop
// shadow the layer does not knock out, are listed in `apart` when it is given (the set is then
// drawn, not live), else they make the set undrawable. `linear_rgb` reads colours as a 32-bit
// document keeps them, in linear light.
std::optional<LayerEffects> read_psd_layer_effects(const std::vector<PsdLayerBlock>& blocks, std::string_view layer_name,
                                                   std::vector<std::string>& notes,
                                                   const PsdPatternStore* patterns = nullptr,
                                                   PsdPatternCopies* copies = nullptr,
                                                   std::vector<PsdGradientStroke>* gradient_strokes = nullptr,
                                                   PsdGlobalLight light = {},
                                                   PsdEffectsApart* apart = nullptr, bool linear_rgb = false);

// The effects payload alone (versions, descriptor, padding): the stack, none when switched
// off or empty, or the reason it cannot be read. `linked_patterns` counts the pattern
// overlays linked with their layer; such an overlay is laid from `reference`, the layer's
// effects reference point in canvas pixels, shifted by its own phase. `left_out` counts what
// the stack's drawn glows and bevel hold that their live forms leave out.
struct PsdEffectsLeftOut {
  std::size_t contoured_glows = 0;  // glows whose contour does not read, drawn straight
  std::size_t glow_settings = 0;    // glows with jitter or the Precise technique
  bool bevel_options = false;       // a gloss contour, a contour or a texture on the bevel
};
std::expected<std::optional<LayerEffects>, std::string> read_psd_effects_payload(
    std::span<const std::uint8_t> payload, std::vector<PsdGradientStroke>* gradient_strokes = nullptr,
    PsdGlobalLight light = {}, std::size_t* linked_patterns = nullptr, std::array<double, 2> reference = {},
    PsdEffectsApart* apart = nullptr, bool linear_rgb = false, PsdEffectsLeftOut* left_out = nullptr);

}  // namespace quoril
