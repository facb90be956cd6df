#include "canvas/effects/layer_effects_render.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "canvas/effects/pattern_fill.h"
#include "color/paint/gradient_fill.h"
#include "common/numeric.h"

namespace quoril {

namespace {

constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 62;
constexpr const char* kWorkspaceOverflow = "the layer-effects workspace size overflowed";
constexpr const char* kBlurOverflow = "the layer-effects blur work overflowed";

bool mul_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return __builtin_mul_overflow(a, b, &out);
}

BlendMode blend_of(std::uint32_t code) { return effect_blend_mode(code).value_or(BlendMode::Normal); }

std::int32_t shift_component(double v) { return saturating_round<std::int32_t>(v); }

struct Shift {
  std::int32_t dx = 0, dy = 0;
};
Shift shadow_shift(const EffectShadow& s) {
  const double a = double(s.angle) * 3.141592653589793 / 180.0;
  return {shift_component(-double(s.distance) * std::cos(a)), shift_component(double(s.distance) * std::sin(a))};
}

struct Bounds {
  std::uint64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // inclusive
};
std::optional<Bounds> content_bounds(std::span<const std::uint8_t> src, std::uint64_t w, std::uint64_t h) {
  std::optional<Bounds> b;
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      if (src[(y * w + x) * 4 + 3] == 0) continue;
      if (!b) b = Bounds{x, x, y, y};
      b->x0 = std::min(b->x0, x), b->x1 = std::max(b->x1, x);
      b->y0 = std::min(b->y0, y), b->y1 = std::max(b->y1, y);
    }
  }
  return b;
}

CoveragePlane stroke_band(const std::vector<std::uint8_t>& alpha_bytes, std::uint32_t w, std::uint32_t h,
                          const EffectStroke& stroke) {
  const std::size_t n = alpha_bytes.size();
  CoveragePlane out_d(n), in_d(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int A = alpha_bytes[i];
    const float o = 0.5f - float(A) / 255.0f, inv = 0.5f - float(255 - A) / 255.0f;
    out_d[i] = A >= 128 ? 0.0f : A == 0 ? kNoFeature : o * o;
    in_d[i] = A < 128 ? 0.0f : A == 255 ? kNoFeature : inv * inv;
  }
  squared_distance_transform(out_d, w, h);
  squared_distance_transform(in_d, w, h);
  const float z = std::max(stroke.size, 0.0f);
  float outer = z, inner = 0;
  if (stroke.position == 1) outer = 0, inner = z;
  if (stroke.position == 2) outer = z / 2, inner = z / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const float s = std::sqrt(std::max(out_d[i], 0.0f)) - std::sqrt(std::max(in_d[i], 0.0f));
    out_d[i] = std::min(std::clamp(outer + 1 - s, 0.0f, 1.0f), std::clamp(inner + 1 + s, 0.0f, 1.0f));
  }
  return out_d;
}

// A clipped, transparent canvas-sized output for the fills to paint into.
EffectOutput fill_output(const char* name, std::size_t n, float opacity, std::uint32_t blend) {
  EffectOutput o;
  o.pixels.assign(n * 4, 0);
  o.name = name;
  o.opacity = clamp_nan_to_lo(opacity, 0.0f, 1.0f);
  o.clipped = true;
  o.blend_mode = blend_of(blend);
  return o;
}

void name_uniquely(std::vector<EffectOutput>& outputs) {
  std::map<std::string, int> seen;
  for (EffectOutput& o : outputs) {
    const int k = ++seen[o.name];
    if (k >= 2) o.name = fmt::format("{} {}", o.name, k);
  }
}

}  // namespace

std::expected<std::uint64_t, std::string> check_layer_effects_budget(std::uint32_t width, std::uint32_t height,
                                                                     const LayerEffects& fx) {
  const std::uint64_t n = std::uint64_t{width} * height;
  if (n == 0 || n >= kMaxPixels) return std::unexpected(std::string(kWorkspaceOverflow));
  const std::uint64_t b = 8 + fx.drop_shadows.size() + fx.inner_shadows.size() + 2 * fx.strokes.size() +
                          fx.color_overlays.size() + fx.inner_glows.size() + fx.gradient_overlays.size() +
                          fx.pattern_overlays.size() + (fx.outer_glow ? 1 : 0) + (fx.bevel ? 5 : 0);
  std::uint64_t bytes = 0;
  if (mul_overflows(4 * n, b, bytes)) return std::unexpected(std::string(kWorkspaceOverflow));
  if (bytes > kEffectsWorkspaceLimit) {
    return std::unexpected(fmt::format("the layer-effects workspace needs {} bytes, above the {}-byte safe limit",
                                       bytes, kEffectsWorkspaceLimit));
  }
  std::vector<float> radii;
  for (const auto& s : fx.drop_shadows) radii.push_back(s.size);
  for (const auto& s : fx.inner_shadows) radii.push_back(s.size);
  if (fx.outer_glow) radii.push_back(fx.outer_glow->values[2]);
  for (const auto& g : fx.inner_glows) radii.push_back(g.size);
  if (fx.bevel) radii.push_back(fx.bevel->soften);
  std::uint64_t samples = 0;
  for (float value : radii) {
    if (!std::isfinite(value) || value < 0 || value > 1000) return std::unexpected(std::string(kBlurOverflow));
    const double sigma = double(value) * double(kSigmaPerSize);
    if (sigma < 0.5) continue;
    const auto r = static_cast<std::uint64_t>(std::ceil(3 * sigma));
    std::uint64_t add = 0;
    if (mul_overflows(2 * n, 2 * r + 1, add) || __builtin_add_overflow(samples, add, &samples))
      return std::unexpected(std::string(kBlurOverflow));
  }
  if (samples > kEffectsBlurSampleLimit) {
    return std::unexpected(fmt::format("the layer-effects blur needs {} kernel samples, above the {}-sample safe limit",
                                       samples, kEffectsBlurSampleLimit));
  }
  return bytes;
}

std::expected<std::vector<EffectOutput>, std::string> apply_layer_effects(std::span<const std::uint8_t> source,
                                                                          std::uint64_t width, std::uint64_t height,
                                                                          const LayerEffects& fx, KeepEmpty keep_empty) {
  std::uint64_t n = 0;
  if (mul_overflows(width, height, n) || n >= kMaxPixels) {
    return std::unexpected(std::string("the layer-effects RGBA size overflowed"));
  }
  if (n == 0 || source.size() != 4 * n) {
    return std::unexpected(fmt::format("the layer-effects source has {} bytes; expected {}", source.size(), 4 * n));
  }
  std::vector<EffectOutput> outputs;
  if (layer_effect_output_count(fx) == 0) return outputs;
  if (width > 0xffffffffu || height > 0xffffffffu) return std::unexpected(std::string(kWorkspaceOverflow));
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  if (auto budget = check_layer_effects_budget(w, h, fx); !budget) return std::unexpected(budget.error());

  std::vector<std::uint8_t> alpha_bytes(n);
  CoveragePlane alpha(n);
  for (std::size_t i = 0; i < n; ++i) {
    alpha_bytes[i] = source[i * 4 + 3];
    alpha[i] = float(alpha_bytes[i]) / 255.0f;
  }
  std::vector<CoveragePlane> bands;
  bands.reserve(fx.strokes.size());
  for (const auto& s : fx.strokes) bands.push_back(stroke_band(alpha_bytes, w, h, s));
  CoveragePlane footprint = alpha;
  for (std::size_t k = 0; k < fx.strokes.size(); ++k) {
    if (fx.strokes[k].position == 1) continue;
    for (std::size_t i = 0; i < n; ++i) footprint[i] = std::max(footprint[i], bands[k][i]);
  }

  for (const auto& s : fx.drop_shadows) {
    const Shift d = shadow_shift(s);
    CoveragePlane plane = shift_plane(alpha, w, h, d.dx, d.dy);
    spread_and_blur_alpha(plane, w, h, s.spread, s.size);
    for (std::size_t i = 0; i < n; ++i) plane[i] *= 1.0f - footprint[i];
    outputs.push_back(make_effect_output(plane, s.color, "Drop Shadow", s.opacity, s.blend_mode, false, true));
  }
  if (fx.outer_glow) {
    const auto& g = *fx.outer_glow;
    CoveragePlane plane = alpha;
    spread_and_blur_alpha(plane, w, h, g.values[1], g.values[2]);
    outputs.push_back(make_effect_output(plane, g.color, "Outer Glow", g.values[0], blend_of(g.blend), false, true));
  }
  const std::optional<Bounds> bounds = content_bounds(source, width, height);
  for (const auto& p : fx.pattern_overlays) {
    EffectOutput o = fill_output("Pattern Fill", n, p.opacity, p.blend);
    fill_with_pattern_tile(o.pixels, w, h, PatternTile{p.pattern.width, p.pattern.height, p.pattern.pixels},
                           PatternPlacement{p.pattern.scale, p.pattern.phase[0], p.pattern.phase[1]});
    outputs.push_back(std::move(o));
  }
  for (const auto& g : fx.gradient_overlays) {
    std::vector<ToolGradientStop> stops;
    for (const auto& s : g.stops) {
      const float a = std::isnan(s.opacity) ? 0.0f : std::clamp(s.opacity, 0.0f, 1.0f);
      stops.push_back({s.position, s.color, static_cast<std::uint8_t>(std::round(a * 255.0f)), false});
    }
    const GradientRamp ramp = build_gradient_ramp(stops, Rgb8{}, g.reverse);
    Bounds box{0, width - 1, 0, height - 1};
    if (g.align && bounds) box = *bounds;
    const float cx = float(box.x0 + box.x1 + 1) / 2.0f, cy = float(box.y0 + box.y1 + 1) / 2.0f;
    const float bw = float(box.x1 - box.x0 + 1), bh = float(box.y1 - box.y0 + 1);
    const float theta = g.angle * 3.14159265f / 180.0f;
    const float half = (std::abs(std::cos(theta)) * bw + std::abs(std::sin(theta)) * bh) / 2.0f;
    const float scale = std::isnan(g.scale) ? 0.01f : std::clamp(g.scale, 0.01f, 10.0f);
    const float len = std::max(scale * half, 1.0f);
    const float vx = std::cos(theta) * len, vy = -std::sin(theta) * len;
    GradientGeometry geometry;
    geometry.shape = static_cast<ToolGradientShape>(std::min<std::uint8_t>(g.shape, 4));
    geometry.x0 = g.shape == 0 ? cx - vx : cx;
    geometry.y0 = g.shape == 0 ? cy - vy : cy;
    geometry.x1 = cx + vx;
    geometry.y1 = cy + vy;
    EffectOutput o = fill_output("Gradient Fill", n, g.opacity, g.blend);
    fill_gradient(o.pixels, w, h, geometry, ramp, false);  // a degenerate span leaves it transparent
    outputs.push_back(std::move(o));
  }
  for (const auto& s : fx.inner_shadows) {
    CoveragePlane inverse(n);
    for (std::size_t i = 0; i < n; ++i) inverse[i] = 1.0f - alpha[i];
    const Shift d = shadow_shift(s);
    CoveragePlane plane = shift_plane(inverse, w, h, d.dx, d.dy);
    spread_and_blur_alpha(plane, w, h, s.spread, s.size);
    outputs.push_back(make_effect_output(plane, s.color, "Inner Shadow", s.opacity, s.blend_mode, true, false));
  }
  for (const auto& o : fx.color_overlays) {
    outputs.push_back(make_effect_output(CoveragePlane(n, 1.0f), o.color, "Color Fill", o.opacity, o.blend_mode, true, false));
  }
  for (const auto& g : fx.inner_glows) {
    CoveragePlane plane(n);
    for (std::size_t i = 0; i < n; ++i) plane[i] = g.source == 1 ? alpha[i] : 1.0f - alpha[i];
    spread_and_blur_alpha(plane, w, h, g.choke, g.size);
    outputs.push_back(make_effect_output(plane, g.color, "Inner Glow", g.opacity, blend_of(g.blend), true, false));
  }
  for (std::size_t k = 0; k < fx.strokes.size(); ++k) {
    const auto& s = fx.strokes[k];
    outputs.push_back(make_effect_output(bands[k], s.color, "Stroke", s.opacity, s.blend_mode, s.position == 1, false));
  }
  if (fx.bevel) {
    const auto& b = *fx.bevel;
    BevelPlanes planes = render_bevel_shading(alpha, w, h, b);
    const bool clipped = b.style == 0;
    outputs.push_back(make_effect_output(planes.shadow, b.shadow.color, "Bevel Shadows", b.shadow.opacity,
                                         blend_of(b.shadow.blend), clipped, false));
    outputs.push_back(make_effect_output(planes.highlight, b.highlight.color, "Bevel Highlights", b.highlight.opacity,
                                         blend_of(b.highlight.blend), clipped, false));
  }
  if (keep_empty == KeepEmpty::No) drop_empty_effect_outputs(outputs);
  name_uniquely(outputs);
  return outputs;
}

}  // namespace quoril
