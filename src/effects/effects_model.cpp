/*
 * Pure queries over a layer effect stack and the layers that carry one; nothing here changes a
 * document. The range checks decide whether a stack may be drawn at all, building from small
 * per-value tests up to one test for the whole stack. The slot list fixes the order in which
 * effects pair with the ids of their generated layers, while the counts by key feed the editor's
 * rows. The two layer lookups at the end go the other way, from a layer id to the stack that owns
 * it.
 */
#include "effects/effects_model.h"
#include "common/numeric.h"

#include <algorithm>
#include <cmath>

#include "document/layers.h"

namespace quoril {

namespace {

bool angle_ok(float v) { return finite_in_range(v, -360.0f, 360.0f); }
bool size_ok(float v) { return finite_in_range(v, 0.0f, 1000.0f); }
// The cast is compared with the mode count because a stored value may lie outside the enum; Pass
// Through is a real mode but is refused for an effect.
bool mode_ok(BlendMode m) { return m != BlendMode::PassThrough && static_cast<std::uint8_t>(m) < kBlendModeCount; }
// Stored effect blend codes never name Pass Through; past the last one is invalid.
bool code_ok(std::uint32_t code) { return effect_blend_mode(code).has_value(); }

bool range_ok(float r) { return finite_in_range(r, 0.01f, 1.0f); }

bool shadow_ok(const EffectShadow& s) {
  return mode_ok(s.blend_mode) && finite_unit(s.opacity) && angle_ok(s.angle) && size_ok(s.distance) &&
         finite_unit(s.spread) && size_ok(s.size);
}

// Two to 16 stops, each inside 0..1, in order.
bool gradient_stops_ok(std::span<const EffectGradientStopWire> stops) {
  if (stops.size() < 2 || stops.size() > 16) return false;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const auto& s = stops[i];
    if (!finite_unit(s.position) || !finite_unit(s.opacity)) return false;
    // Equal positions pass, so stops at 0, 0.5, 0.5 and 1 are accepted; only a step backwards
    // fails.
    if (i > 0 && s.position < stops[i - 1].position) return false;
  }
  return true;
}

// A glow in one colour, or by a gradient of valid stops.
bool glow_gradient_ok(std::span<const EffectGradientStopWire> stops) { return stops.empty() || gradient_stops_ok(stops); }

}  // namespace

// The position in the returned list is what ties a slot to `fx.outputs`, so reordering these calls
// would hand stored layer ids to the wrong effects. Two drop shadows, an outer glow and a bevel
// give five keys: DropShadow 0, DropShadow 1, OuterGlow 0, BevelShadows 0, BevelHighlights 0.
std::vector<EffectSlotKey> effect_slot_keys(const LayerEffects& fx) {
  std::vector<EffectSlotKey> keys;
  auto add = [&](std::size_t n, EffectSlotKind kind) {
    for (std::size_t i = 0; i < n; ++i) keys.push_back({static_cast<std::uint32_t>(i), kind});
  };
  add(fx.drop_shadows.size(), EffectSlotKind::DropShadow);
  add(fx.outer_glow ? 1 : 0, EffectSlotKind::OuterGlow);
  add(fx.pattern_overlays.size(), EffectSlotKind::PatternOverlay);
  add(fx.gradient_overlays.size(), EffectSlotKind::GradientOverlay);
  add(fx.inner_shadows.size(), EffectSlotKind::InnerShadow);
  add(fx.color_overlays.size(), EffectSlotKind::ColorOverlay);
  add(fx.inner_glows.size(), EffectSlotKind::InnerGlow);
  add(fx.strokes.size(), EffectSlotKind::Stroke);
  add(fx.bevel ? 1 : 0, EffectSlotKind::BevelShadows);
  add(fx.bevel ? 1 : 0, EffectSlotKind::BevelHighlights);
  return keys;
}

// Counts entries, not slots: a bevel is 1 here although it fills two places in `effect_slot_keys`.
std::size_t layer_effects_count(const LayerEffects& fx, std::string_view key) {
  if (key == "drop_shadow") return fx.drop_shadows.size();
  if (key == "outer_glow") return fx.outer_glow ? 1 : 0;
  if (key == "pattern_overlay") return fx.pattern_overlays.size();
  if (key == "gradient_overlay") return fx.gradient_overlays.size();
  if (key == "inner_shadow") return fx.inner_shadows.size();
  if (key == "color_overlay") return fx.color_overlays.size();
  if (key == "inner_glow") return fx.inner_glows.size();
  if (key == "stroke") return fx.strokes.size();
  if (key == "bevel") return fx.bevel ? 1 : 0;
  return 0;
}

bool layer_effects_has(const LayerEffects& fx, std::string_view key) { return layer_effects_count(fx, key) > 0; }

// A key that names no kind gets the general limit here, whereas `layer_effects_count` gives 0 for
// it.
std::size_t effect_kind_limit(std::string_view key) {
  return key == "outer_glow" || key == "bevel" ? 1 : kMaxEffectsPerKind;
}

bool bevel_within_limits(const EffectBevelWire& b) {
  return finite_unit(b.highlight.opacity) && code_ok(b.highlight.blend) && finite_unit(b.shadow.opacity) &&
         code_ok(b.shadow.blend) && finite_in_range(b.depth, 0.01f, 10.0f) && size_ok(b.size) &&
         size_ok(b.soften) && angle_ok(b.angle) && finite_in_range(b.altitude, 0.0f, 90.0f) && b.style <= kBevelOuter &&
         b.technique == kBevelSmooth;
}

bool inner_glows_valid(std::span<const EffectInnerGlowWire> list) {
  return std::ranges::all_of(list, [](const EffectInnerGlowWire& g) {
    return finite_unit(g.opacity) && finite_unit(g.choke) && size_ok(g.size) && code_ok(g.blend) && g.source <= 1 &&
           range_ok(g.range) && glow_gradient_ok(g.gradient);
  });
}

// An empty list passes, but an overlay with no stops does not: unlike a glow, it has no single
// colour to fall back on.
bool gradient_overlays_valid(std::span<const EffectGradientOverlayWire> list) {
  return std::ranges::all_of(list, [](const EffectGradientOverlayWire& g) {
    if (!gradient_stops_ok(g.stops)) return false;
    return finite_unit(g.opacity) && angle_ok(g.angle) && finite_in_range(g.scale, 0.1f, 1.5f) && g.shape <= 4 &&
           code_ok(g.blend);
  });
}

bool pattern_overlays_valid(std::span<const EffectPatternOverlayWire> list) {
  return std::ranges::all_of(list, [](const EffectPatternOverlayWire& p) {
    const auto& f = p.pattern;
    const bool offsets = std::isfinite(f.phase[0]) && std::isfinite(f.phase[1]) &&
                         std::abs(f.phase[0]) <= 1e6 && std::abs(f.phase[1]) <= 1e6;
    // The sides are bounded before the product is formed, and the widening to size_t keeps 8192 x
    // 8192 x 4 = 268435456 from being worked out in a narrower type. The pixel bytes must match
    // exactly: a 64 x 32 pattern needs 8192 of them.
    return f.width >= 1 && f.width <= 8192 && f.height >= 1 && f.height <= 8192 &&
           f.pixels.size() == std::size_t{f.width} * f.height * 4 && std::isfinite(f.scale) &&
           f.scale >= 1.0 && f.scale <= 1000.0 && offsets && finite_unit(p.opacity) && code_ok(p.blend);
  });
}

bool layer_effects_within_limits(const LayerEffects& fx) {
  if (layer_effect_output_count(fx) == 0 || !fx.unsupported_effects.empty()) return false;
  // The outer glow and the bevel are missing from this list because each is a single optional
  // value and can't exceed its count.
  for (std::size_t n : {fx.drop_shadows.size(), fx.inner_shadows.size(), fx.strokes.size(),
                        fx.color_overlays.size(), fx.inner_glows.size(), fx.gradient_overlays.size(),
                        fx.pattern_overlays.size()}) {
    if (n > kMaxEffectsPerKind) return false;
  }
  if (!std::ranges::all_of(fx.drop_shadows, shadow_ok) || !std::ranges::all_of(fx.inner_shadows, shadow_ok))
    return false;
  if (fx.outer_glow) {
    // The three values share no common range: the first, which `effect_slot_style_as_stored` reads
    // as the opacity, and the second lie in 0..1, and the third is checked as a size.
    const auto& g = *fx.outer_glow;
    if (!code_ok(g.blend) || !finite_unit(g.values[0]) || !finite_unit(g.values[1]) || !size_ok(g.values[2]) ||
        !range_ok(g.range) || !glow_gradient_ok(g.gradient))
      return false;
  }
  for (const auto& s : fx.strokes) {
    if (!mode_ok(s.blend_mode) || !finite_unit(s.opacity) || !size_ok(s.size) || s.position > 2) return false;
  }
  for (const auto& o : fx.color_overlays) {
    if (!mode_ok(o.blend_mode) || !finite_unit(o.opacity)) return false;
  }
  if (fx.bevel && !bevel_within_limits(*fx.bevel)) return false;
  return inner_glows_valid(fx.inner_glows) && gradient_overlays_valid(fx.gradient_overlays) &&
         pattern_overlays_valid(fx.pattern_overlays);
}

// Comparing whole stacks after levelling the ids means a field added to the stack counts as a
// setting without a change here, provided the stack's equality covers it.
bool layer_effects_settings_eq(const LayerEffects& a, const LayerEffects& b) {
  LayerEffects x = a;
  x.outputs = b.outputs;
  return x == b;
}

// A kind without entries still gets its row, with no instances, so the editor can show it and
// `add_effect_row_instance` finds it.
EffectRows layer_effect_rows(const LayerEffects& fx) {
  EffectRows rows;
  for (std::string_view key : kEffectKindKeys) {
    EffectRow row{std::string(key), {}};
    const std::size_t n = layer_effects_count(fx, key);
    for (std::size_t i = 0; i < n; ++i) row.instances.emplace_back(static_cast<std::uint32_t>(i));
    rows.push_back(std::move(row));
  }
  return rows;
}

void add_effect_row_instance(EffectRows& rows, std::string_view key) {
  for (EffectRow& row : rows) {
    if (row.kind_key == key) {
      row.instances.emplace_back(std::nullopt);
      return;
    }
  }
  // Reached only when the rows lack the kind; the new row goes last, whatever its place in the key
  // order.
  rows.push_back(EffectRow{std::string(key), {std::nullopt}});
}

// An owner is recognised directly; any other id, even one that no layer has, is looked up among
// the generated layers.
bool layer_in_live_effect(std::span<const Layer> layers, std::uint64_t id) {
  for (const Layer& l : layers) {
    if (l.id == id) {
      if (l.live_effects) return true;
      break;
    }
  }
  return generated_layer_owner(layers, id).has_value();
}

// If two owners list the same id, the one earlier in the layer order is returned.
std::optional<std::uint64_t> generated_layer_owner(std::span<const Layer> layers, std::uint64_t id) {
  for (const Layer& l : layers) {
    if (l.live_effects && std::ranges::find(l.live_effects->outputs, id) != l.live_effects->outputs.end())
      return l.id;
  }
  return std::nullopt;
}

}  // namespace quoril
