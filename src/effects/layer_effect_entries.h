// A layer's live effect stack and its stored form.
//
// Shadows, strokes and colour overlays are converted entry by entry: every value must lie in
// its range and the stored blend code (0..30, the layer table without Pass Through) becomes
// a BlendMode; one entry out of range makes the whole list give no result. The outer glow
// and the later effect kinds keep their stored fields until the effect renderer owns them.
// The stack names the layers that show its generated output, one per effect (two for a
// bevel).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/rgb8.h"
#include "document/blend_mode.h"
#include "records/doc_extension_records.h"

namespace quoril {

inline constexpr std::size_t kMaxEffectsPerKind = 10;

struct EffectShadow {
  Rgb8 color{};
  BlendMode blend_mode = BlendMode::Normal;
  float opacity = 1, angle = 0, distance = 0, spread = 0, size = 0;
  bool operator==(const EffectShadow&) const = default;
};
struct EffectStroke {
  Rgb8 color{};
  BlendMode blend_mode = BlendMode::Normal;
  float opacity = 1, size = 0;
  std::uint8_t position = 0;  // 0..2
  bool operator==(const EffectStroke&) const = default;
};
struct EffectColorOverlay {
  Rgb8 color{};
  BlendMode blend_mode = BlendMode::Normal;
  float opacity = 1;
  bool operator==(const EffectColorOverlay&) const = default;
};

struct LayerEffects {
  std::vector<EffectShadow> drop_shadows;
  std::vector<EffectShadow> inner_shadows;
  std::optional<EffectGlowWire> outer_glow;
  std::vector<EffectStroke> strokes;
  std::vector<EffectColorOverlay> color_overlays;
  std::vector<EffectInnerGlowWire> inner_glows;
  std::vector<EffectGradientOverlayWire> gradient_overlays;
  std::vector<EffectPatternOverlayWire> pattern_overlays;
  std::optional<EffectBevelWire> bevel;
  // Effects that came with the layer from another program and cannot be drawn here: only
  // their names are held. A stack that names any is shown, never rendered or edited. The
  // document records have no place for them, so they are not saved.
  std::vector<std::string> unsupported_effects;
  std::vector<std::uint64_t> outputs;  // the layers that show the generated output
  bool operator==(const LayerEffects&) const = default;
};

// Stored blend code 0..30 to its mode; none from 31 on.
std::optional<BlendMode> effect_blend_mode(std::uint32_t stored);
std::uint32_t effect_blend_code(BlendMode mode);

std::optional<std::vector<EffectShadow>> convert_stored_shadows(std::vector<EffectShadowWire> list);
std::optional<std::vector<EffectStroke>> convert_stored_strokes(std::vector<EffectStrokeWire> list);
std::optional<std::vector<EffectColorOverlay>> convert_stored_color_overlays(
    std::vector<EffectOverlayWire> list);

// The live stack of a stored row and its extended record (none when the row is unusable:
// a list longer than 10 entries or an entry out of range).
std::optional<LayerEffects> layer_effects_from_stored(LayerEffectEntry row,
                                                      const ExtendedEffectsEntry* extended);
std::size_t layer_effect_output_count(const LayerEffects& effects);
bool layer_effects_empty(const LayerEffects& effects);

// A glow's range as Photoshop's dialog gives it and as the glow holds it. Photoshop's range R
// lays the straight fade over the glow's first R of cover (min(1, c / R)), so a glow there at
// its default of 50 % is full at the layer's edge. The glow here holds half of that, so that
// its default (a half, straight) stays the plain blurred fade every glow drew before ranges
// came in, which is Photoshop's 100 %. Photoshop's 1 % comes in as 2 %, the least kept.
inline float glow_range_from_photoshop(float percent_fraction) {
  return std::clamp(percent_fraction * 0.5f, 0.01f, 1.0f);
}
inline float glow_range_to_photoshop(float range) { return std::clamp(range * 2.0f, 0.01f, 1.0f); }

// Whether a glow's fall-off is shaped otherwise than straight over a range of a half, or
// coloured by a gradient.
template <typename Glow>
bool glow_is_shaped(const Glow& g) {
  return g.contour.has_value() || g.range != kGlowRangeDefault || !g.gradient.empty();
}

// The stored forms; the extended record only when the stack uses a later kind. Neither holds
// a glow's contour, range or gradient: those go to `effect_shapes_to_stored`, one entry a shaped glow,
// and come back with `attach_effect_shapes` (the entries naming the layer).
LayerEffectEntry layer_effects_to_stored(std::uint64_t layer_id, const LayerEffects& effects);
std::optional<ExtendedEffectsEntry> extended_effects_to_stored(std::uint64_t layer_id,
                                                               const LayerEffects& effects);
std::vector<EffectShapeEntry> effect_shapes_to_stored(std::uint64_t layer_id, const LayerEffects& effects);
void attach_effect_shapes(LayerEffects& effects, std::uint64_t layer_id, std::span<const EffectShapeEntry> shapes);

}  // namespace quoril
