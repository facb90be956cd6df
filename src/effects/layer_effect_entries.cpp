/*
 * Turns a layer's live effects into the records that are stored and back again. Reading is all or
 * nothing: layer_effects_from_stored checks counts, blend codes and number ranges, and one bad
 * value refuses the whole stack. Writing splits one stack over three records: the basic entry, the
 * extended entry for inner glows, gradients, patterns and bevel, and one shape entry per glow with
 * a contour, range or gradient of its own. On loading, attach_effect_shapes has to run after
 * layer_effects_from_stored, since it finds glows by their place in the finished stack.
 */
#include "effects/layer_effect_entries.h"
#include "common/numeric.h"

#include <cmath>

namespace quoril {

namespace {

// Valid stored codes are 0..30; 31 and up are refused.
constexpr std::uint32_t kEffectBlendCodes = 31;


// Converts a list in order, or gives none at the first entry whose blend code or values are
// refused, so a caller never sees a shortened list. Live occurs in no parameter, so callers must
// spell out the template arguments.
template <class Wire, class Live, class Convert>
std::optional<std::vector<Live>> convert_all(std::vector<Wire> list, Convert convert) {
  std::vector<Live> out;
  out.reserve(list.size());
  for (const auto& wire : list) {
    auto mode = effect_blend_mode(wire.blend);
    if (!mode) return std::nullopt;
    auto live = convert(wire, *mode);
    if (!live) return std::nullopt;
    out.push_back(*live);
  }
  return out;
}

// For effects that keep their stored code in the live stack (glows, gradients, patterns, bevel):
// the code is only checked here, not turned into a BlendMode.
bool blend_ok(std::uint32_t code) { return code < kEffectBlendCodes; }

// Checks the extended entry in place, because layer_effects_from_stored copies its lists unchanged
// afterwards. The size limit holds for each kind by itself, not for their sum.
bool extended_ok(const ExtendedEffectsEntry& e) {
  for (const auto& g : e.inner_glows) {
    if (!blend_ok(g.blend) || !finite_unit(g.opacity)) return false;
  }
  for (const auto& g : e.gradient_overlays) {
    if (!blend_ok(g.blend) || !finite_unit(g.opacity) || g.shape > 4) return false;
  }
  for (const auto& p : e.pattern_overlays) {
    if (!blend_ok(p.blend) || !finite_unit(p.opacity)) return false;
  }
  if (e.bevel) {
    // A bevel holds two shades, each with its own mode and opacity, and both must pass.
    for (const auto* shade : {&e.bevel->highlight, &e.bevel->shadow}) {
      if (!blend_ok(shade->blend) || !finite_unit(shade->opacity)) return false;
    }
  }
  return e.inner_glows.size() <= kMaxEffectsPerKind &&
         e.gradient_overlays.size() <= kMaxEffectsPerKind &&
         e.pattern_overlays.size() <= kMaxEffectsPerKind;
}

}  // namespace

// Codes 0..25 equal the enum's numbers; from 26 on they lie one below, so 26 gives mode 27 and 30
// gives mode 31. Mode number 26 can't come out of a stored code.
std::optional<BlendMode> effect_blend_mode(std::uint32_t stored) {
  if (stored >= kEffectBlendCodes) return std::nullopt;
  return static_cast<BlendMode>(stored <= 25 ? stored : stored + 1);
}

// The reverse of effect_blend_mode: mode 27 is written as 26, mode 31 as 30. PassThrough has no
// code of its own and becomes 0, so it does not survive a round trip.
std::uint32_t effect_blend_code(BlendMode mode) {
  auto m = static_cast<std::uint32_t>(mode);
  if (mode == BlendMode::PassThrough) return 0;
  return m <= 25 ? m : m - 1;
}

std::optional<std::vector<EffectShadow>> convert_stored_shadows(std::vector<EffectShadowWire> list) {
  return convert_all<EffectShadowWire, EffectShadow>(
      std::move(list), [](const EffectShadowWire& w, BlendMode mode) -> std::optional<EffectShadow> {
        const auto& v = w.values;
        // The order of the five values is fixed by what layer_effects_to_stored writes: opacity,
        // angle, distance, spread, size. Changing it on one side alone would swap settings
        // silently wherever the ranges allow it.
        if (!finite_unit(v[0]) || !finite_in_range(v[1], -360.0f, 360.0f) || !finite_in_range(v[2], 0.0f, 1000.0f) ||
            !finite_unit(v[3]) || !finite_in_range(v[4], 0.0f, 1000.0f)) {
          return std::nullopt;
        }
        return EffectShadow{w.color, mode, v[0], v[1], v[2], v[3], v[4]};
      });
}

std::optional<std::vector<EffectStroke>> convert_stored_strokes(std::vector<EffectStrokeWire> list) {
  return convert_all<EffectStrokeWire, EffectStroke>(
      std::move(list), [](const EffectStrokeWire& w, BlendMode mode) -> std::optional<EffectStroke> {
        // Here value_1 is the opacity and value_2 the size, as the writer fills them; position
        // takes 0, 1 or 2.
        if (!finite_unit(w.value_1) || !finite_in_range(w.value_2, 0.0f, 1000.0f) || w.position > 2) {
          return std::nullopt;
        }
        return EffectStroke{w.color, mode, w.value_1, w.value_2, w.position};
      });
}

std::optional<std::vector<EffectColorOverlay>> convert_stored_color_overlays(
    std::vector<EffectOverlayWire> list) {
  return convert_all<EffectOverlayWire, EffectColorOverlay>(
      std::move(list),
      [](const EffectOverlayWire& w, BlendMode mode) -> std::optional<EffectColorOverlay> {
        if (!finite_unit(w.opacity)) return std::nullopt;
        return EffectColorOverlay{w.color, mode, w.opacity};
      });
}

std::optional<LayerEffects> layer_effects_from_stored(LayerEffectEntry row,
                                                      const ExtendedEffectsEntry* extended) {
  auto& w = row.effects;
  // The counts are tested before any list is converted, so an oversized record costs no conversion
  // work.
  for (std::size_t n : {w.drop_shadows.size(), w.inner_shadows.size(), w.strokes.size(),
                        w.overlays.size()}) {
    if (n > kMaxEffectsPerKind) return std::nullopt;
  }
  LayerEffects fx;
  auto drop = convert_stored_shadows(std::move(w.drop_shadows));
  auto inner = convert_stored_shadows(std::move(w.inner_shadows));
  auto strokes = convert_stored_strokes(std::move(w.strokes));
  auto overlays = convert_stored_color_overlays(std::move(w.overlays));
  if (!drop || !inner || !strokes || !overlays) return std::nullopt;
  // The outer glow goes into the live stack in its stored form, so it bypasses convert_all and
  // needs its own check.
  if (w.outer_glow) {
    const auto& g = *w.outer_glow;
    if (!blend_ok(g.blend) || !finite_unit(g.values[0]) || !finite_unit(g.values[1]) || !finite_in_range(g.values[2], 0.0f, 1000.0f)) {
      return std::nullopt;
    }
  }
  fx.drop_shadows = std::move(*drop);
  fx.inner_shadows = std::move(*inner);
  fx.strokes = std::move(*strokes);
  fx.color_overlays = std::move(*overlays);
  fx.outer_glow = w.outer_glow;
  // A null pointer is a normal case: extended_effects_to_stored writes no entry for a layer
  // without such effects, and those lists then stay empty.
  if (extended) {
    if (!extended_ok(*extended)) return std::nullopt;
    fx.inner_glows = extended->inner_glows;
    fx.gradient_overlays = extended->gradient_overlays;
    fx.pattern_overlays = extended->pattern_overlays;
    fx.bevel = extended->bevel;
  }
  fx.outputs = std::move(row.ids);
  return fx;
}

// Counts output slots, not effects: a bevel takes two, any other effect one. Two drop shadows, a
// stroke and a bevel make 2 + 1 + 2 = 5.
std::size_t layer_effect_output_count(const LayerEffects& fx) {
  return fx.drop_shadows.size() + fx.inner_shadows.size() + fx.strokes.size() +
         fx.color_overlays.size() + fx.inner_glows.size() + fx.gradient_overlays.size() +
         fx.pattern_overlays.size() + (fx.outer_glow ? 1 : 0) + (fx.bevel ? 2 : 0);
}

bool layer_effects_empty(const LayerEffects& fx) { return layer_effect_output_count(fx) == 0; }

namespace {

// The record's form of a glow: its contour, range and gradient travel apart
// (`effect_shapes_to_stored`). A build that knows none of them draws a gradient glow in the
// colour the glow holds, which the import sets to the gradient's start.
template <typename Glow>
void plain_glow(Glow& g) {
  g.contour.reset();
  g.range = kGlowRangeDefault;
  g.gradient.clear();
}

}  // namespace

LayerEffectEntry layer_effects_to_stored(std::uint64_t layer_id, const LayerEffects& fx) {
  LayerEffectEntry row;
  row.id = layer_id;
  row.ids = fx.outputs;
  for (const auto& s : fx.drop_shadows) {
    row.effects.drop_shadows.push_back(
        {s.color, effect_blend_code(s.blend_mode), {s.opacity, s.angle, s.distance, s.spread, s.size}});
  }
  for (const auto& s : fx.inner_shadows) {
    row.effects.inner_shadows.push_back(
        {s.color, effect_blend_code(s.blend_mode), {s.opacity, s.angle, s.distance, s.spread, s.size}});
  }
  row.effects.outer_glow = fx.outer_glow;
  if (row.effects.outer_glow) plain_glow(*row.effects.outer_glow);
  for (const auto& s : fx.strokes) {
    row.effects.strokes.push_back(
        {s.color, effect_blend_code(s.blend_mode), s.opacity, s.size, s.position});
  }
  for (const auto& o : fx.color_overlays) {
    row.effects.overlays.push_back({o.color, effect_blend_code(o.blend_mode), o.opacity});
  }
  return row;
}

// None when the layer has nothing of these kinds, so that no empty entry is stored.
std::optional<ExtendedEffectsEntry> extended_effects_to_stored(std::uint64_t layer_id,
                                                               const LayerEffects& fx) {
  if (fx.inner_glows.empty() && fx.gradient_overlays.empty() && fx.pattern_overlays.empty() &&
      !fx.bevel) {
    return std::nullopt;
  }
  ExtendedEffectsEntry out{layer_id, fx.inner_glows, fx.gradient_overlays, fx.pattern_overlays, fx.bevel};
  for (EffectInnerGlowWire& g : out.inner_glows) plain_glow(g);
  return out;
}

// Only shaped glows get an entry, and the index is the glow's place in its full list. With a plain
// inner glow at 0 and a shaped one at 1, the single entry carries index 1.
std::vector<EffectShapeEntry> effect_shapes_to_stored(std::uint64_t layer_id, const LayerEffects& fx) {
  std::vector<EffectShapeEntry> out;
  const auto add = [&](std::uint8_t kind, std::size_t index, const auto& glow) {
    if (glow_is_shaped(glow))
      out.push_back({layer_id, kind, static_cast<std::uint32_t>(index), glow.range, glow.contour, glow.gradient});
  };
  if (fx.outer_glow) add(kShapedOuterGlow, 0, *fx.outer_glow);
  for (std::size_t i = 0; i < fx.inner_glows.size(); ++i) add(kShapedInnerGlow, i, fx.inner_glows[i]);
  return out;
}

// Entries of other layers are passed over, so the whole stored list can be handed in for each
// layer. Glows without an entry keep what they hold, and of two entries for the same glow the
// later one wins.
void attach_effect_shapes(LayerEffects& fx, std::uint64_t layer_id, std::span<const EffectShapeEntry> shapes) {
  for (const EffectShapeEntry& e : shapes) {
    if (e.layer_id != layer_id) continue;
    const auto give = [&](auto& glow) {
      glow.range = e.range;
      glow.contour = e.contour;
      glow.gradient = e.gradient;
    };
    // An entry naming a glow the layer does not have is left aside: the glow it was for is gone.
    if (e.kind == kShapedOuterGlow && e.index == 0 && fx.outer_glow) give(*fx.outer_glow);
    else if (e.kind == kShapedInnerGlow && e.index < fx.inner_glows.size()) give(fx.inner_glows[e.index]);
  }
}

}  // namespace quoril
