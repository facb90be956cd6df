#include "ui/effects/effects_editor_model.h"

#include <algorithm>
#include <cmath>

#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace {

std::vector<std::optional<std::uint32_t>>& target_of(EffectTargets& targets, std::string_view key) {
  auto it = std::ranges::find(targets, key, &EffectTarget::kind_key);
  if (it == targets.end()) {
    targets.push_back({std::string(key), {}});
    return targets.back().previous;
  }
  return it->previous;
}

template <class T>
bool erase_at(std::vector<T>& list, std::uint32_t index) {
  if (index >= list.size()) return false;
  list.erase(list.begin() + index);
  return true;
}

// A total order on floats: -0 before +0 and NaN after every number.
bool stop_before(const EffectGradientStopWire& a, const EffectGradientStopWire& b) {
  const bool an = std::isnan(a.position), bn = std::isnan(b.position);
  if (an || bn) return !an && bn;
  if (a.position != b.position) return a.position < b.position;
  return std::signbit(a.position) && !std::signbit(b.position);
}

}  // namespace

LayerEffectsEditorState make_effects_editor_state(std::uint64_t layer_id, std::string owner_name,
                                                  const LayerEffects& stack) {
  LayerEffectsEditorState s;
  s.layer_id = layer_id;
  s.owner_name = std::move(owner_name);
  s.stack = stack;
  s.expand_all = editable_row_count(stack) < 4;
  for (std::string_view key : kEffectKindKeys) {
    EffectTarget t{std::string(key), {}};
    const std::size_t n = layer_effects_count(stack, key);
    for (std::size_t i = 0; i < n; ++i) t.previous.emplace_back(static_cast<std::uint32_t>(i));
    s.targets.push_back(std::move(t));
  }
  return s;
}

std::optional<std::string> unsupported_effects_note(const LayerEffects& fx) {
  if (fx.unsupported_effects.empty()) return std::nullopt;
  // The names come from the reader in English: each is read in the interface's language.
  std::vector<std::string> names;
  for (const std::string& name : fx.unsupported_effects) names.push_back(tr_error_text(name, "effect_name."));
  return tr_args("layer_effects.unsupported_note", {{"names", tr_list(names)}});
}

bool effects_read_only(const LayerEffects& fx) { return !fx.unsupported_effects.empty(); }

std::size_t editable_row_count(const LayerEffects& fx) {
  return fx.drop_shadows.size() + fx.inner_shadows.size() + fx.strokes.size() + fx.color_overlays.size() +
         fx.inner_glows.size() + fx.gradient_overlays.size() + fx.pattern_overlays.size() +
         (fx.outer_glow ? 1 : 0) + (fx.bevel ? 2 : 0);
}

float effects_list_max_height(float screen_height) {
  return std::clamp(std::isfinite(screen_height) ? screen_height - 220.0f : 0.0f, 220.0f, 620.0f);
}

std::string effects_summary_text(std::size_t editable) {
  if (editable == 0) return std::string(tr("layer_effects.no_effects_yet"));
  if (editable == 1) return std::string(tr("layer_effects.summary_one"));
  return tr_args("layer_effects.summary_many", {{"count", std::to_string(editable)}});
}

std::array<AddEffectEntry, 8> add_effect_entries(const LayerEffects& fx) {
  std::array<AddEffectEntry, 8> entries{{{"drop_shadow"}, {"outer_glow"}, {"inner_shadow"}, {"color_overlay"},
                                         {"stroke"}, {"inner_glow"}, {"gradient_overlay"}, {"bevel"}}};
  for (AddEffectEntry& e : entries) e.enabled = layer_effects_count(fx, e.kind_key) < effect_kind_limit(e.kind_key);
  return entries;
}

bool add_default_effect(LayerEffectsEditorState& state, std::string_view key) {
  LayerEffects& fx = state.stack;
  if (layer_effects_count(fx, key) >= effect_kind_limit(key)) return false;
  const std::uint32_t normal = effect_blend_code(BlendMode::Normal);
  if (key == "drop_shadow") {
    fx.drop_shadows.push_back({{0, 0, 0}, BlendMode::Multiply, 0.75f, 120, 5, 0, 5});
  } else if (key == "inner_shadow") {
    fx.inner_shadows.push_back({{0, 0, 0}, BlendMode::Multiply, 0.75f, 120, 5, 0, 5});
  } else if (key == "outer_glow") {
    fx.outer_glow = EffectGlowWire{{255, 255, 190}, effect_blend_code(BlendMode::Screen), {0.75f, 0, 5}};
  } else if (key == "inner_glow") {
    fx.inner_glows.push_back({{255, 255, 190}, effect_blend_code(BlendMode::Screen), 0.75f, 0, 5, 0});
  } else if (key == "color_overlay") {
    fx.color_overlays.push_back({{255, 0, 0}, BlendMode::Normal, 1});
  } else if (key == "stroke") {
    fx.strokes.push_back({{0, 0, 0}, BlendMode::Normal, 1, 3, 0});
  } else if (key == "gradient_overlay") {
    EffectGradientOverlayWire g;
    g.stops = {{0, {0, 0, 0}, 1}, {1, {255, 255, 255}, 1}};
    g.angle = 90;
    g.blend = normal;
    fx.gradient_overlays.push_back(std::move(g));
  } else if (key == "pattern_overlay") {
    EffectPatternOverlayWire p;
    p.pattern.name = "Checker";
    p.pattern.width = p.pattern.height = 8;
    for (std::uint32_t y = 0; y < 8; ++y)
      for (std::uint32_t x = 0; x < 8; ++x) {
        const std::uint8_t v = ((x / 4 + y / 4) % 2) ? 200 : 90;
        p.pattern.pixels.insert(p.pattern.pixels.end(), {v, v, v, 255});
      }
    p.blend = normal;
    fx.pattern_overlays.push_back(std::move(p));
  } else if (key == "bevel") {
    fx.bevel = EffectBevelWire{0, 1, 5, 0, 120, 30, true,
                               {{255, 255, 255}, effect_blend_code(BlendMode::Screen), 0.75f},
                               {{0, 0, 0}, effect_blend_code(BlendMode::Multiply), 0.75f}};
  } else {
    return false;
  }
  if (key == "outer_glow" || key == "bevel") {
    auto& t = target_of(state.targets, key);
    t.assign(1, std::nullopt);
  } else {
    target_of(state.targets, key).push_back(std::nullopt);
  }
  const std::size_t count = layer_effects_count(fx, key);
  state.just_added = PendingEffectRemoval{std::string(key), static_cast<std::uint32_t>(count > 0 ? count - 1 : 0)};
  return true;
}

bool remove_effect(LayerEffectsEditorState& state, std::string_view key, std::uint32_t index) {
  LayerEffects& fx = state.stack;
  bool removed = false;
  if (key == "drop_shadow") removed = erase_at(fx.drop_shadows, index);
  else if (key == "inner_shadow") removed = erase_at(fx.inner_shadows, index);
  else if (key == "stroke") removed = erase_at(fx.strokes, index);
  else if (key == "color_overlay") removed = erase_at(fx.color_overlays, index);
  else if (key == "inner_glow") removed = erase_at(fx.inner_glows, index);
  else if (key == "gradient_overlay") removed = erase_at(fx.gradient_overlays, index);
  else if (key == "pattern_overlay") removed = erase_at(fx.pattern_overlays, index);
  else if (key == "outer_glow" && fx.outer_glow) fx.outer_glow.reset(), removed = true;
  else if (key == "bevel" && fx.bevel) fx.bevel.reset(), removed = true;
  if (!removed) return false;
  auto& t = target_of(state.targets, key);
  if (index < t.size()) t.erase(t.begin() + index);
  return true;
}

void add_gradient_stop(EffectGradientOverlayWire& g) {
  auto& stops = g.stops;
  if (stops.size() >= 16) return;
  if (stops.size() < 2) {
    stops.push_back({0.5f, {255, 255, 255}, 1});
    return;
  }
  std::size_t best = 0;
  float widest = -INFINITY;
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    const float gap = stops[i + 1].position - stops[i].position;
    if (!(gap < widest)) {  // equal gaps: the later pair wins
      widest = gap;
      best = i;
    }
  }
  const auto& a = stops[best];
  const auto& b = stops[best + 1];
  EffectGradientStopWire mid;
  mid.position = (a.position + b.position) / 2;
  mid.opacity = (a.opacity + b.opacity) / 2;
  for (int c = 0; c < 3; ++c) mid.color[c] = static_cast<std::uint8_t>((a.color[c] + b.color[c]) / 2);
  stops.insert(stops.begin() + std::ptrdiff_t(best) + 1, mid);
}

bool remove_gradient_stop(EffectGradientOverlayWire& g, std::size_t index) {
  if (g.stops.size() <= 2 || index >= g.stops.size()) return false;
  g.stops.erase(g.stops.begin() + std::ptrdiff_t(index));
  return true;
}

void sort_gradient_stops(EffectGradientOverlayWire& g) {
  if (g.stops.size() > 1) std::ranges::stable_sort(g.stops, stop_before);
}

EditorVerdict settle_editor_verdict(const VerdictInputs& in) {
  if (in.from_body != EditorVerdict::None) return in.from_body;
  if (!in.window_open) return EditorVerdict::Cancel;
  if (in.notice_pending) return EditorVerdict::None;
  if (in.escape) return EditorVerdict::Cancel;
  if (in.enter && !in.widget_focused) return EditorVerdict::Apply;
  return EditorVerdict::None;
}

}  // namespace quoril
