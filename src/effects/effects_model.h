// The live layer-effect stack (`LayerEffects`, restored by the document loader) seen from the
// effect renderer: range checks, the row list of the editor, the output slots and which
// layers take part in a live effect.
//
// Output slots follow the kind order drop shadow, outer glow, pattern overlay, gradient
// overlay, inner shadow, colour overlay, inner glow, stroke, bevel shadows, bevel highlights
// (codes 0..9); a bevel yields two slots. `generated_layers` (stored as `outputs`) names one
// layer per slot, in slot order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "effects/layer_effect_entries.h"

namespace quoril {

struct Layer;

// The kind keys in row order.
inline constexpr std::array<std::string_view, 9> kEffectKindKeys{
    "drop_shadow", "outer_glow", "pattern_overlay", "gradient_overlay", "inner_shadow",
    "color_overlay", "inner_glow", "stroke", "bevel"};

enum class EffectSlotKind : std::uint8_t {
  DropShadow = 0, OuterGlow, PatternOverlay, GradientOverlay, InnerShadow, ColorOverlay,
  InnerGlow, Stroke, BevelShadows, BevelHighlights,
};

struct EffectSlotKey {
  std::uint32_t index = 0;  // within its kind
  EffectSlotKind kind = EffectSlotKind::DropShadow;
  bool operator==(const EffectSlotKey&) const = default;
  auto operator<=>(const EffectSlotKey&) const = default;
};

std::vector<EffectSlotKey> effect_slot_keys(const LayerEffects& fx);
// The number of entries of the kind named by a key (0 or 1 for "outer_glow" and "bevel");
// 0 for any other key.
std::size_t layer_effects_count(const LayerEffects& fx, std::string_view kind_key);
bool layer_effects_has(const LayerEffects& fx, std::string_view kind_key);
// The most entries a kind may hold (10, or 1 for the outer glow and the bevel).
std::size_t effect_kind_limit(std::string_view kind_key);

// Range checks. A stack passes when it holds at least one effect, every list is within its
// count, it names no effect it cannot draw, and every value is finite and inside its range;
// Pass Through fails everywhere.
bool bevel_within_limits(const EffectBevelWire& bevel);
bool inner_glows_valid(std::span<const EffectInnerGlowWire> list);
bool gradient_overlays_valid(std::span<const EffectGradientOverlayWire> list);
bool pattern_overlays_valid(std::span<const EffectPatternOverlayWire> list);
bool layer_effects_within_limits(const LayerEffects& fx);

// Every field but the generated-layer ids.
bool layer_effects_settings_eq(const LayerEffects& a, const LayerEffects& b);

// The editor's rows: one per kind key in row order, each with its instances (an existing
// entry's index, or none for an instance added in the editor).
struct EffectRow {
  std::string kind_key;
  std::vector<std::optional<std::uint32_t>> instances;
};
using EffectRows = std::vector<EffectRow>;
EffectRows layer_effect_rows(const LayerEffects& fx);
void add_effect_row_instance(EffectRows& rows, std::string_view kind_key);

// True when the layer has live effects of its own, or another layer's live effects list it
// among their generated layers.
bool layer_in_live_effect(std::span<const Layer> layers, std::uint64_t layer_id);
// The owner whose live effects list the layer among their generated layers.
std::optional<std::uint64_t> generated_layer_owner(std::span<const Layer> layers,
                                                   std::uint64_t layer_id);

}  // namespace quoril
