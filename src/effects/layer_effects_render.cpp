#include "effects/layer_effects_render.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "color/filters/spatial_filters.h"
#include "effects/effects_model.h"
#include "effects/pattern_fill.h"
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
  std::vector<std::optional<Bounds>> rows(h);
  parallel_row_blocks(h, [&](std::size_t y0, std::size_t y1) {
    for (std::uint64_t y = y0; y < y1; ++y) {
      const std::uint8_t* row = src.data() + y * w * 4;
      std::uint64_t x0 = 0, x1 = w;
      while (x0 < w && row[x0 * 4 + 3] == 0) ++x0;
      if (x0 == w) continue;
      while (row[(x1 - 1) * 4 + 3] == 0) --x1;
      rows[y] = Bounds{x0, x1 - 1, y, y};
    }
  });
  std::optional<Bounds> b;
  for (const auto& r : rows) {
    if (!r) continue;
    if (!b) b = *r;
    b->x0 = std::min(b->x0, r->x0), b->x1 = std::max(b->x1, r->x1);
    b->y0 = std::min(b->y0, r->y0), b->y1 = std::max(b->y1, r->y1);
  }
  return b;
}

// The two squared distance transforms a stroke band reads, shared by every stroke of a layer.
// Inside the shape a stroke measures, as Photoshop does, from each pixel's centre to the
// nearest centre of a pixel less than half covered. Seeding the partly covered edge pixels
// with their sub-pixel offsets instead would put a solid pixel's distance short by most of a
// pixel, since an offset adds across the edge rather than along the way to it, and an inside
// stroke would come out that much wider. An edge pixel itself keeps its own offset, which
// an outside stroke of any width covers it by.
// The outer side of a band, as Photoshop draws it, counts every pixel with any cover at all
// as the shape's: a shape that fades out is stroked round where it ends, not across the
// faded half. `clear` is the squared distance to the nearest wholly transparent pixel, and
// a covered pixel lies that far less half a pixel inside the shape. A pixel right next to a
// transparent one keeps the cover it had: the band is drawn over the layer, so it has to
// cover the edge pixels for no seam to show between the two.
// Beyond the layer the outer side ends as far out as the edge pixels' cover reaches
// (`CoveredReach`): a faint last pixel carries the band a faint pixel further, not a whole
// one, so a soft edge gets a soft outline of the stroke's own width. Over a layer opaque to
// its edge that is the plain distance to its pixels.
struct StrokeDistances {
  CoveragePlane outside, inside, clear;
  const std::vector<std::uint8_t>* alpha = nullptr;
};
StrokeDistances stroke_distances(const std::vector<std::uint8_t>& alpha_bytes, std::uint32_t w, std::uint32_t h,
                                 bool outer_sides) {
  const std::size_t n = alpha_bytes.size();
  StrokeDistances d{CoveragePlane(n), CoveragePlane(n), CoveragePlane(outer_sides ? n : 0), &alpha_bytes};
  parallel_row_blocks(h, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t i = r0 * w; i < r1 * w; ++i) {
      d.outside[i] = outside_seed(alpha_bytes[i]);
      d.inside[i] = alpha_bytes[i] < 128 ? 0.0f : kNoFeature;
      if (outer_sides) d.clear[i] = alpha_bytes[i] == 0 ? 0.0f : kNoFeature;
    }
  });
  squared_distance_transform(d.outside, w, h);
  squared_distance_transform(d.inside, w, h);
  if (outer_sides) squared_distance_transform(d.clear, w, h);
  return d;
}

CoveragePlane stroke_band(const StrokeDistances& d, std::uint32_t w, std::uint32_t h, const EffectStroke& stroke) {
  const float z = std::max(stroke.size, 0.0f);
  float outer = z, inner = 0;
  if (stroke.position == 1) outer = 0, inner = z;
  if (stroke.position == 2) outer = z / 2, inner = z / 2;
  CoveragePlane band(d.outside.size());
  std::optional<CoveredReach> reach;
  if (stroke.position != 1) reach.emplace(*d.alpha, w, h, outer);
  parallel_row_blocks(h, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t i = r0 * w; i < r1 * w; ++i) {
      const int A = (*d.alpha)[i];
      float in = std::sqrt(std::max(d.inside[i], 0.0f));
      if (A >= 128 && A < 255) in = std::min(in, std::sqrt(inside_seed(A)));
      float out = std::sqrt(std::max(d.outside[i], 0.0f));
      if (A == 0 && reach && out + 1 > outer) out = reach->at(i % w, i / w, d.outside[i]);
      // An outside stroke counts every covered pixel as the shape's (see above), on both sides
      // of its band; a centre stroke only on its outer side: its inner side measures from the
      // half-covered pixels, so over a shape that fades out it reaches in across the fade as an
      // inside stroke does.
      float in_outer = in;
      if (stroke.position != 1 && A != 0 && d.clear[i] > 1.0f) in_outer = std::max(in, std::sqrt(d.clear[i]) - 0.5f);
      const float in_inner = stroke.position == 2 ? in : in_outer;
      // An inside stroke is drawn clipped to the layer, whose own cover makes its edge: the band
      // stays whole out to the last covered pixel.
      const float outer_side = stroke.position == 1 ? (A != 0 ? 1.0f : 0.0f)
                                                    : std::clamp(outer + 1 - (out - in_outer), 0.0f, 1.0f);
      band[i] = std::min(outer_side, std::clamp(inner + 1 + (out - in_inner), 0.0f, 1.0f));
    }
  });
  return band;
}

// A clipped, transparent canvas-sized output for the fills to paint into.
EffectOutput fill_output(const char* name, std::size_t n, float opacity, std::uint32_t blend) {
  EffectOutput o;
  o.pixels.resize(n * 4);
  parallel_row_blocks((n + 4095) / 4096, [&](std::size_t b0, std::size_t b1) {
    std::fill(o.pixels.begin() + std::ptrdiff_t(b0 * 4096 * 4),
              o.pixels.begin() + std::ptrdiff_t(std::min(n, b1 * 4096) * 4), std::uint8_t{0});
  });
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

std::uint64_t anti_aliased_glows(const LayerEffects& fx) {
  const auto smooth = [](const auto& g) { return g.contour && g.contour->anti_aliased ? 1u : 0u; };
  std::uint64_t n = fx.outer_glow ? smooth(*fx.outer_glow) : 0;
  for (const auto& g : fx.inner_glows) n += smooth(g);
  return n;
}

}  // namespace

std::uint64_t effect_render_buffers(const LayerEffects& fx) {
  return 8 + fx.drop_shadows.size() + fx.inner_shadows.size() + 2 * fx.strokes.size() + fx.color_overlays.size() +
         fx.inner_glows.size() + fx.gradient_overlays.size() + fx.pattern_overlays.size() + (fx.outer_glow ? 1 : 0) +
         (fx.bevel ? (fx.bevel->technique == kBevelSmooth ? 5 : 8) : 0) +  // a chisel's distances take three more
         anti_aliased_glows(fx);  // each keeps its covers while the curve is laid over them
}

std::expected<std::uint64_t, std::string> check_layer_effects_budget(std::uint32_t width, std::uint32_t height,
                                                                     const LayerEffects& fx) {
  const std::uint64_t n = std::uint64_t{width} * height;
  if (n == 0 || n >= kMaxPixels) return std::unexpected(std::string(kWorkspaceOverflow));
  const std::uint64_t b = effect_render_buffers(fx);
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
    const std::uint64_t per_pixel = gaussian_plane_samples_per_pixel(value * kSigmaPerSize);
    std::uint64_t add = 0;
    if (mul_overflows(n, per_pixel, add) || __builtin_add_overflow(samples, add, &samples))
      return std::unexpected(std::string(kBlurOverflow));
  }
  if (samples > kEffectsBlurSampleLimit) {
    return std::unexpected(fmt::format("the layer-effects blur needs {} kernel samples, above the {}-sample safe limit",
                                       samples, kEffectsBlurSampleLimit));
  }
  return bytes;
}

namespace {

bool is_fill(EffectSlotKind k) {
  return k == EffectSlotKind::PatternOverlay || k == EffectSlotKind::GradientOverlay || k == EffectSlotKind::ColorOverlay;
}

// Slots whose coverage is exactly 0 wherever the layer's content is farther than the reach:
// they start from the layer's alpha, never from its inverse.
bool zero_far_from_content(const LayerEffects& fx, EffectSlotKey key) {
  switch (key.kind) {
    case EffectSlotKind::DropShadow:
    case EffectSlotKind::OuterGlow:
    case EffectSlotKind::Stroke:
    case EffectSlotKind::BevelShadows:
    case EffectSlotKind::BevelHighlights: return true;
    case EffectSlotKind::InnerGlow: return fx.inner_glows[key.index].source == 1;
    default: return false;
  }
}

std::uint64_t blur_reach(float size) {
  const double sigma = double(std::max(size, 0.0f)) * double(kSigmaPerSize);
  return sigma < 0.5 ? 0 : static_cast<std::uint64_t>(std::ceil(3 * sigma)) + 1;
}
std::uint64_t spread_reach(float spread, float size) {
  return static_cast<std::uint64_t>(std::ceil(spread_radius(spread, size))) + 2;
}
std::uint64_t pixels_reach(float v) { return static_cast<std::uint64_t>(std::ceil(std::max(v, 0.0f))) + 2; }

// Coverage planes over a window of w x h pixels (its alpha bytes given), for the slots that
// `wanted` picks, in slot order; the others stay empty. A window that holds every pixel a
// plane value depends on gives the values of the whole-canvas render.
std::vector<CoveragePlane> coverage_planes(const std::vector<std::uint8_t>& alpha_bytes, std::uint32_t w,
                                           std::uint32_t h, const LayerEffects& fx,
                                           const std::vector<EffectSlotKey>& keys, const std::vector<bool>& wanted) {
  std::vector<CoveragePlane> planes(keys.size());
  const std::size_t n = alpha_bytes.size();
  auto want = [&](EffectSlotKind kind) {
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (wanted[i] && keys[i].kind == kind) return true;
    return false;
  };
  auto rows = [&](auto&& body) {
    parallel_row_blocks(h, [&](std::size_t r0, std::size_t r1) {
      for (std::size_t i = r0 * w; i < r1 * w; ++i) body(i);
    });
  };
  CoveragePlane alpha(n);
  rows([&](std::size_t i) { alpha[i] = float(alpha_bytes[i]) / 255.0f; });
  // The alpha plane's outside distance serves the strokes and, since a / 255 x 255 gives the
  // byte back for every byte, the outer glow's spread as well.
  const bool strokes = want(EffectSlotKind::Stroke) || (want(EffectSlotKind::DropShadow) && !fx.strokes.empty());
  const bool glow_spreads = want(EffectSlotKind::OuterGlow) &&
                            spread_radius(fx.outer_glow->values[1], fx.outer_glow->values[2]) >= 0.5f;
  std::optional<StrokeDistances> distances;
  const bool outer_sides = strokes && std::ranges::any_of(fx.strokes, [](const EffectStroke& s) { return s.position != 1; });
  if (strokes || glow_spreads) distances = stroke_distances(alpha_bytes, w, h, outer_sides);
  std::vector<CoveragePlane> bands;
  if (strokes)
    for (const auto& s : fx.strokes) bands.push_back(stroke_band(*distances, w, h, s));
  for (std::size_t slot = 0; slot < keys.size(); ++slot) {
    if (!wanted[slot]) continue;
    const EffectSlotKey key = keys[slot];
    CoveragePlane& plane = planes[slot];
    switch (key.kind) {
      case EffectSlotKind::DropShadow: {
        const EffectShadow& s = fx.drop_shadows[key.index];
        const Shift d = shadow_shift(s);
        plane = shift_plane(alpha, w, h, d.dx, d.dy);
        spread_and_blur_alpha(plane, w, h, s.spread, s.size);
        // The layer and its outside strokes knock the shadow out.
        rows([&](std::size_t i) {
          float foot = alpha[i];
          for (std::size_t k = 0; k < bands.size(); ++k)
            if (fx.strokes[k].position != 1) foot = std::max(foot, bands[k][i]);
          plane[i] *= 1.0f - foot;
        });
        break;
      }
      case EffectSlotKind::OuterGlow:
        plane = alpha;
        spread_and_blur_alpha(plane, w, h, fx.outer_glow->values[1], fx.outer_glow->values[2],
                              distances ? &distances->outside : nullptr);
        shape_glow_plane(plane, w, h, fx.outer_glow->contour, fx.outer_glow->range);
        break;
      case EffectSlotKind::InnerShadow: {
        const EffectShadow& s = fx.inner_shadows[key.index];
        CoveragePlane inverse(n);
        rows([&](std::size_t i) { inverse[i] = 1.0f - alpha[i]; });
        const Shift d = shadow_shift(s);
        plane = shift_plane(inverse, w, h, d.dx, d.dy);
        spread_and_blur_alpha(plane, w, h, s.spread, s.size);
        break;
      }
      case EffectSlotKind::InnerGlow: {
        const EffectInnerGlowWire& g = fx.inner_glows[key.index];
        plane.resize(n);
        rows([&](std::size_t i) { plane[i] = g.source == 1 ? alpha[i] : 1.0f - alpha[i]; });
        spread_and_blur_alpha(plane, w, h, g.choke, g.size);
        shape_glow_plane(plane, w, h, g.contour, g.range);
        break;
      }
      case EffectSlotKind::Stroke: plane = std::move(bands[key.index]); break;
      case EffectSlotKind::BevelShadows: {
        BevelPlanes bevel = render_bevel_shading(alpha, w, h, *fx.bevel);
        plane = std::move(bevel.shadow);
        if (slot + 1 < keys.size() && wanted[slot + 1]) planes[slot + 1] = std::move(bevel.highlight);
        break;
      }
      default: break;  // the fills and the highlights (made with the shadows)
    }
  }
  return planes;
}

Frame widen(Frame f, std::uint64_t by, std::uint32_t cw, std::uint32_t ch) {
  const std::uint64_t x0 = f.x > by ? f.x - by : 0, y0 = f.y > by ? f.y - by : 0;
  const std::uint64_t x1 = std::min<std::uint64_t>(cw, std::uint64_t{f.x} + f.w + by);
  const std::uint64_t y1 = std::min<std::uint64_t>(ch, std::uint64_t{f.y} + f.h + by);
  return Frame{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
}

bool contains(Frame outer, Frame inner) {
  return inner.x >= outer.x && inner.y >= outer.y && std::uint64_t{inner.x} + inner.w <= std::uint64_t{outer.x} + outer.w &&
         std::uint64_t{inner.y} + inner.h <= std::uint64_t{outer.y} + outer.h;
}

std::vector<std::uint8_t> window_alpha(std::span<const std::uint8_t> rgba, std::uint32_t stride, Frame at) {
  std::vector<std::uint8_t> out(std::size_t{at.w} * at.h);
  parallel_row_blocks(at.h, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t y = r0; y < r1; ++y) {
      const std::uint8_t* row = rgba.data() + ((at.y + y) * std::size_t{stride} + at.x) * 4;
      for (std::size_t x = 0; x < at.w; ++x) out[y * at.w + x] = row[x * 4 + 3];
    }
  });
  return out;
}

std::vector<ToolGradientStop> tool_gradient_stops(const std::vector<EffectGradientStopWire>& list) {
  std::vector<ToolGradientStop> stops;
  for (const auto& s : list) {
    const float a = std::isnan(s.opacity) ? 0.0f : std::clamp(s.opacity, 0.0f, 1.0f);
    stops.push_back({s.position, s.color, static_cast<std::uint8_t>(std::round(a * 255.0f)), false});
  }
  return stops;
}

struct SlotLook {
  Rgb8 color{};
  const char* name = "";
  float opacity = 1;
  BlendMode blend = BlendMode::Normal;
  bool clipped = false, below = false;
  const std::vector<EffectGradientStopWire>* gradient = nullptr;  // a glow's, in place of its colour
};

const std::vector<EffectGradientStopWire>* glow_gradient(const std::vector<EffectGradientStopWire>& stops) {
  return stops.empty() ? nullptr : &stops;
}
SlotLook slot_look(const LayerEffects& fx, EffectSlotKey key) {
  const std::size_t i = key.index;
  switch (key.kind) {
    case EffectSlotKind::DropShadow: {
      const auto& s = fx.drop_shadows[i];
      return {s.color, "Drop Shadow", s.opacity, s.blend_mode, false, true};
    }
    case EffectSlotKind::OuterGlow: {
      const auto& g = *fx.outer_glow;
      return {g.color, "Outer Glow", g.values[0], blend_of(g.blend), false, true, glow_gradient(g.gradient)};
    }
    case EffectSlotKind::InnerShadow: {
      const auto& s = fx.inner_shadows[i];
      return {s.color, "Inner Shadow", s.opacity, s.blend_mode, true, false};
    }
    case EffectSlotKind::ColorOverlay: {
      const auto& o = fx.color_overlays[i];
      return {o.color, "Color Fill", o.opacity, o.blend_mode, true, false};
    }
    case EffectSlotKind::InnerGlow: {
      const auto& g = fx.inner_glows[i];
      return {g.color, "Inner Glow", g.opacity, blend_of(g.blend), true, false, glow_gradient(g.gradient)};
    }
    case EffectSlotKind::Stroke: {
      const auto& s = fx.strokes[i];
      return {s.color, "Stroke", s.opacity, s.blend_mode, s.position == 1, false};
    }
    case EffectSlotKind::BevelShadows: {
      const auto& b = *fx.bevel;
      return {b.shadow.color, "Bevel Shadows", b.shadow.opacity, blend_of(b.shadow.blend), b.style == 0, false};
    }
    case EffectSlotKind::BevelHighlights: {
      const auto& b = *fx.bevel;
      return {b.highlight.color, "Bevel Highlights", b.highlight.opacity, blend_of(b.highlight.blend), b.style == 0,
              false};
    }
    default: return {};
  }
}

// The coverage of an inverse-alpha slot far from the layer's content and the canvas edges:
// the spread and blur of a plane of 1, run through the same kernels (a 1 x 1 plane sums the
// same taps in the same order as any pixel of a larger one).
float empty_area_coverage(const LayerEffects& fx, EffectSlotKey key) {
  CoveragePlane one{1.0f};
  if (key.kind == EffectSlotKind::InnerShadow) {
    const EffectShadow& s = fx.inner_shadows[key.index];
    spread_and_blur_alpha(one, 1, 1, s.spread, s.size);
  } else if (key.kind == EffectSlotKind::InnerGlow) {
    const EffectInnerGlowWire& g = fx.inner_glows[key.index];
    spread_and_blur_alpha(one, 1, 1, g.choke, g.size);
    one[0] = shape_glow_value(one[0], g.contour, g.range);
  }
  return one[0];
}

// Coverage worked out over `window` (canvas pixels), exact inside `inside`.
struct PlanePiece {
  const CoveragePlane* plane = nullptr;
  Frame window, inside;
};

// An output over `frame` (canvas pixels): each piece's coverage inside its `inside` (pieces
// that overlap agree there), `elsewhere` everywhere else; every pixel carries the colour.
EffectOutput framed_output(std::span<const PlanePiece> pieces, Frame frame, float elsewhere, const SlotLook& look) {
  EffectOutput out;
  out.pixels.resize(std::size_t{frame.w} * frame.h * 4);
  // A gradient glow takes its colour and opacity from its gradient at the glow's fall-off, the
  // gradient's start where the glow is full and its end where it dies away, so an opaque
  // gradient draws solid bands. The glow still ends where its fall-off does, softened over
  // the fall-off's faintest levels (up to 1 / kGradientGlowReach) so its rim is not cut hard.
  constexpr float kGradientGlowReach = 128.0f;
  std::optional<GradientRamp> ramp;
  if (look.gradient) {
    const std::vector<ToolGradientStop> stops = tool_gradient_stops(*look.gradient);
    ramp = build_gradient_ramp(stops, Rgb8{}, true);
  }
  auto pixel = [&](float v) {
    v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    if (ramp) {
      const Rgba8Bytes& e = (*ramp)[std::size_t(std::lround(v * 255.0f))];
      const float a = float(e[3]) / 255.0f * std::min(1.0f, v * kGradientGlowReach);
      return std::array<std::uint8_t, 4>{e[0], e[1], e[2], static_cast<std::uint8_t>(a * 255.0f + 0.5f)};
    }
    return std::array<std::uint8_t, 4>{look.color[0], look.color[1], look.color[2],
                                       static_cast<std::uint8_t>(v * 255.0f + 0.5f)};
  };
  const std::array<std::uint8_t, 4> constant = pixel(elsewhere);
  const std::uint64_t fx1 = std::uint64_t{frame.x} + frame.w;
  parallel_row_blocks(frame.h, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t y = r0; y < r1; ++y) {
      std::uint8_t* row = out.pixels.data() + y * frame.w * 4;
      for (std::uint64_t x = 0; x < frame.w; ++x) std::memcpy(row + x * 4, constant.data(), 4);
      const std::uint64_t cy = frame.y + y;
      for (const PlanePiece& piece : pieces) {
        const Frame& inside = piece.inside;
        if (!piece.plane || cy < inside.y || cy >= std::uint64_t{inside.y} + inside.h) continue;
        // The columns of the frame that lie inside the piece, as offsets into a row.
        const std::uint64_t x0 = std::clamp<std::uint64_t>(inside.x, frame.x, fx1) - frame.x;
        const std::uint64_t x1 = std::clamp<std::uint64_t>(std::uint64_t{inside.x} + inside.w, frame.x, fx1) - frame.x;
        const float* src =
            piece.plane->data() + (cy - piece.window.y) * piece.window.w + (frame.x + x0 - piece.window.x);
        for (std::uint64_t x = x0; x < x1; ++x) {
          const std::array<std::uint8_t, 4> p = pixel(src[x - x0]);
          std::memcpy(row + x * 4, p.data(), 4);
        }
      }
    }
  });
  out.name = look.name;
  out.opacity = clamp_nan_to_lo(look.opacity, 0.0f, 1.0f);
  out.clipped = look.clipped;
  out.below = look.below;
  out.blend_mode = look.blend;
  return out;
}

EffectOutput pattern_output(const EffectPatternOverlayWire& p, std::uint32_t w, std::uint32_t h) {
  EffectOutput o = fill_output("Pattern Fill", std::size_t{w} * h, p.opacity, p.blend);
  fill_with_pattern_tile(o.pixels, w, h, PatternTile{p.pattern.width, p.pattern.height, p.pattern.pixels},
                         PatternPlacement{p.pattern.scale, p.pattern.phase[0], p.pattern.phase[1]});
  return o;
}

EffectOutput gradient_output(const EffectGradientOverlayWire& g, std::uint32_t width, std::uint32_t height,
                             const std::optional<Bounds>& bounds, std::array<float, 2> offset_percent = {}) {
  const std::vector<ToolGradientStop> stops = tool_gradient_stops(g.stops);
  const GradientRamp ramp = build_gradient_ramp(stops, Rgb8{}, g.reverse);
  Bounds box{0, std::uint64_t{width} - 1, 0, std::uint64_t{height} - 1};
  if (g.align && bounds) box = *bounds;
  const float bw = float(box.x1 - box.x0 + 1), bh = float(box.y1 - box.y0 + 1);
  const auto moved = [](float percent) { return std::isfinite(percent) ? std::clamp(percent, -1000.0f, 1000.0f) / 100.0f : 0.0f; };
  const float cx = float(box.x0 + box.x1 + 1) / 2.0f + moved(offset_percent[0]) * bw;
  const float cy = float(box.y0 + box.y1 + 1) / 2.0f + moved(offset_percent[1]) * bh;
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
  EffectOutput o = fill_output("Gradient Fill", std::size_t{width} * height, g.opacity, g.blend);
  fill_gradient(o.pixels, width, height, geometry, ramp, false);  // a degenerate span leaves it transparent
  return o;
}

std::expected<void, std::string> check_source(std::size_t bytes, std::uint64_t width, std::uint64_t height) {
  std::uint64_t n = 0;
  if (mul_overflows(width, height, n) || n >= kMaxPixels) {
    return std::unexpected(std::string("the layer-effects RGBA size overflowed"));
  }
  if (n == 0 || bytes != 4 * n) {
    return std::unexpected(fmt::format("the layer-effects source has {} bytes; expected {}", bytes, 4 * n));
  }
  return {};
}

}  // namespace

std::uint64_t layer_effects_reach(const LayerEffects& fx) {
  std::uint64_t stroke = 0;
  for (const auto& s : fx.strokes) stroke = std::max(stroke, pixels_reach(s.size));
  std::uint64_t r = stroke;
  auto shadow = [&](const EffectShadow& s) {
    const Shift d = shadow_shift(s);
    const std::uint64_t shift = std::max(std::uint64_t(std::abs(std::int64_t{d.dx})), std::uint64_t(std::abs(std::int64_t{d.dy})));
    return shift + spread_reach(s.spread, s.size) + blur_reach(s.size);
  };
  for (const auto& s : fx.drop_shadows) r = std::max(r, shadow(s) + stroke);
  for (const auto& s : fx.inner_shadows) r = std::max(r, shadow(s));
  if (fx.outer_glow)
    r = std::max(r, spread_reach(fx.outer_glow->values[1], fx.outer_glow->values[2]) + blur_reach(fx.outer_glow->values[2]));
  for (const auto& g : fx.inner_glows) r = std::max(r, spread_reach(g.choke, g.size) + blur_reach(g.size));
  if (fx.bevel) {
    const double sigma = double(std::max(fx.bevel->size, 0.5f)) * double(kBevelSigmaPerSize);
    const std::uint64_t height_reach = sigma < 0.5 ? 0 : static_cast<std::uint64_t>(std::ceil(3 * sigma)) + 1;
    r = std::max(r, height_reach + blur_reach(fx.bevel->soften) + 2);
  }
  return r;
}

std::expected<std::vector<EffectOutput>, std::string> apply_layer_effects(std::span<const std::uint8_t> source,
                                                                          std::uint64_t width, std::uint64_t height,
                                                                          const LayerEffects& fx, KeepEmpty keep_empty) {
  if (auto ok = check_source(source.size(), width, height); !ok) return std::unexpected(ok.error());
  std::vector<EffectOutput> outputs;
  if (layer_effect_output_count(fx) == 0) return outputs;
  if (width > 0xffffffffu || height > 0xffffffffu) return std::unexpected(std::string(kWorkspaceOverflow));
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  if (auto budget = check_layer_effects_budget(w, h, fx); !budget) return std::unexpected(budget.error());

  const std::vector<EffectSlotKey> keys = effect_slot_keys(fx);
  const Frame canvas{0, 0, w, h};
  const std::optional<Bounds> bounds = content_bounds(source, width, height);
  // Slots that vanish away from the content (`near`) are 0 beyond the content's bounds widened
  // by the reach. The others (inner shadows, edge-sourced inner glows) start from the inverse
  // alpha: away from the content they hold one constant, except along the canvas edges where
  // a shifted inner shadow takes in 0 from outside the canvas. So planes are worked out only
  // over the content's bounds and, for a shifted inner shadow, edge strips, each widened by
  // the reach again so that its inside is exact; most of the canvas gives the whole canvas.
  std::vector<bool> near(keys.size()), whole(keys.size()), planes_wanted(keys.size());
  bool shifted = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (is_fill(keys[i].kind)) continue;
    (zero_far_from_content(fx, keys[i]) ? near : whole)[i] = true;
    planes_wanted[i] = true;
    if (keys[i].kind == EffectSlotKind::InnerShadow) {
      const Shift d = shadow_shift(fx.inner_shadows[keys[i].index]);
      shifted = shifted || d.dx != 0 || d.dy != 0;
    }
  }
  const bool any_near = std::ranges::find(near, true) != near.end();
  const bool any_whole = std::ranges::find(whole, true) != whole.end();
  const std::uint64_t reach = layer_effects_reach(fx);
  struct Area {
    Frame inside, window;
    const std::vector<bool>* wanted;
    std::vector<CoveragePlane> planes;
  };
  std::vector<Area> areas;
  if (bounds && (any_near || any_whole)) {
    const Frame content{std::uint32_t(bounds->x0), std::uint32_t(bounds->y0), std::uint32_t(bounds->x1 - bounds->x0 + 1),
                        std::uint32_t(bounds->y1 - bounds->y0 + 1)};
    const Frame inside = widen(content, reach, w, h);
    areas.push_back({inside, widen(inside, reach, w, h), &planes_wanted, {}});
  }
  if (any_whole && shifted) {
    const auto across = static_cast<std::uint32_t>(std::min<std::uint64_t>(reach, h));
    const auto down = static_cast<std::uint32_t>(std::min<std::uint64_t>(reach, w));
    for (const Frame strip : {Frame{0, 0, w, across}, Frame{0, h - across, w, across}, Frame{0, 0, down, h},
                              Frame{w - down, 0, down, h}})
      if (strip.w > 0 && strip.h > 0) areas.push_back({strip, widen(strip, reach, w, h), &whole, {}});
  }
  std::uint64_t worked = 0;
  for (const Area& a : areas) worked += std::uint64_t{a.window.w} * a.window.h;
  if (worked * 10 > std::uint64_t{w} * h * 6) areas = {Area{canvas, canvas, &planes_wanted, {}}};
  for (Area& a : areas) a.planes = coverage_planes(window_alpha(source, w, a.window), a.window.w, a.window.h, fx, keys, *a.wanted);

  for (std::size_t i = 0; i < keys.size(); ++i) {
    const EffectSlotKey key = keys[i];
    if (key.kind == EffectSlotKind::PatternOverlay) {
      outputs.push_back(pattern_output(fx.pattern_overlays[key.index], w, h));
    } else if (key.kind == EffectSlotKind::GradientOverlay) {
      outputs.push_back(gradient_output(fx.gradient_overlays[key.index], w, h, bounds));
    } else {
      std::vector<PlanePiece> pieces;
      for (const Area& a : areas)
        if ((*a.wanted)[i]) pieces.push_back({&a.planes[i], a.window, a.inside});
      float elsewhere = 0.0f;
      if (key.kind == EffectSlotKind::ColorOverlay) elsewhere = 1.0f;  // coverage 1 everywhere
      if (whole[i]) elsewhere = empty_area_coverage(fx, key);
      outputs.push_back(framed_output(pieces, canvas, elsewhere, slot_look(fx, key)));
    }
  }
  if (keep_empty == KeepEmpty::No) drop_empty_effect_outputs(outputs);
  name_uniquely(outputs);
  return outputs;
}

EffectOutput moved_gradient_overlay(std::span<const std::uint8_t> source, std::uint32_t width, std::uint32_t height,
                                    const EffectGradientOverlayWire& g, std::array<float, 2> offset_percent) {
  const bool sized = source.size() == std::uint64_t{width} * height * 4;
  return gradient_output(g, width, height, sized ? content_bounds(source, width, height) : std::nullopt, offset_percent);
}

std::expected<EffectOutput, std::string> uncut_drop_shadow(std::span<const std::uint8_t> source, std::uint32_t width,
                                                           std::uint32_t height, const EffectShadow& s) {
  if (auto ok = check_source(source.size(), width, height); !ok) return std::unexpected(ok.error());
  LayerEffects alone;
  alone.drop_shadows = {s};
  if (auto budget = check_layer_effects_budget(width, height, alone); !budget) return std::unexpected(budget.error());
  const std::size_t n = std::size_t{width} * height;
  CoveragePlane alpha(n);
  for (std::size_t i = 0; i < n; ++i) alpha[i] = float(source[i * 4 + 3]) / 255.0f;
  const Shift d = shadow_shift(s);
  CoveragePlane plane = shift_plane(alpha, width, height, d.dx, d.dy);
  spread_and_blur_alpha(plane, width, height, s.spread, s.size);
  const Frame canvas{0, 0, width, height};
  const PlanePiece whole{&plane, canvas, canvas};
  return framed_output(std::span<const PlanePiece>(&whole, 1), canvas, 0.0f,
                       slot_look(alone, EffectSlotKey{0, EffectSlotKind::DropShadow}));
}

std::expected<EffectOutput, std::string> satin_output(std::span<const std::uint8_t> source, std::uint32_t width,
                                                      std::uint32_t height, const EffectSatin& s) {
  if (auto ok = check_source(source.size(), width, height); !ok) return std::unexpected(ok.error());
  // The same working memory and blur as two drop shadows of its size.
  LayerEffects alike;
  alike.drop_shadows = {EffectShadow{.distance = s.distance, .size = s.size}, EffectShadow{.size = s.size}};
  if (auto budget = check_layer_effects_budget(width, height, alike); !budget) return std::unexpected(budget.error());
  const std::size_t n = std::size_t{width} * height;
  CoveragePlane alpha(n);
  parallel_row_blocks(height, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t i = r0 * width; i < r1 * width; ++i) alpha[i] = float(source[i * 4 + 3]) / 255.0f;
  });
  const Shift d = shadow_shift(EffectShadow{.angle = s.angle, .distance = s.distance});
  CoveragePlane one = shift_plane(alpha, width, height, d.dx, d.dy);
  CoveragePlane other = shift_plane(alpha, width, height, -d.dx, -d.dy);
  spread_and_blur_alpha(one, width, height, 0.0f, s.size);
  spread_and_blur_alpha(other, width, height, 0.0f, s.size);
  parallel_row_blocks(height, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t i = r0 * width; i < r1 * width; ++i) {
      const float apart = std::clamp(std::abs(one[i] - other[i]), 0.0f, 1.0f);
      const float shaped = s.contour[std::size_t(std::lround(apart * 255.0f))] / 255.0f;
      one[i] = s.invert ? 1.0f - shaped : shaped;
    }
  });
  const Frame canvas{0, 0, width, height};
  const PlanePiece whole{&one, canvas, canvas};
  return framed_output(std::span<const PlanePiece>(&whole, 1), canvas, 0.0f,
                       SlotLook{s.color, "Satin", s.opacity, s.blend_mode, true, false});
}

bool layer_effects_refresh_by_region(const LayerEffects& fx) {
  return std::ranges::none_of(fx.gradient_overlays, [](const EffectGradientOverlayWire& g) { return g.align; });
}

Frame layer_effects_region_window(const LayerEffects& fx, Frame region, std::uint32_t width, std::uint32_t height) {
  return widen(region, layer_effects_reach(fx), width, height);
}

std::expected<std::vector<std::optional<EffectOutput>>, std::string> apply_layer_effects_region(
    std::span<const std::uint8_t> window_pixels, Frame window, std::uint32_t width, std::uint32_t height,
    const LayerEffects& fx, Frame region) {
  if (auto ok = check_source(window_pixels.size(), window.w, window.h); !ok) return std::unexpected(ok.error());
  if (!contains(Frame{0, 0, width, height}, window) || !contains(window, region) ||
      !contains(window, layer_effects_region_window(fx, region, width, height)) || !layer_effects_refresh_by_region(fx))
    return std::unexpected(std::string("the layer-effects window does not hold the region's reach"));
  if (auto budget = check_layer_effects_budget(width, height, fx); !budget) return std::unexpected(budget.error());
  const std::vector<EffectSlotKey> keys = effect_slot_keys(fx);
  std::vector<bool> wanted(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) wanted[i] = !is_fill(keys[i].kind);
  std::vector<CoveragePlane> planes;
  if (std::ranges::find(wanted, true) != wanted.end())
    planes = coverage_planes(window_alpha(window_pixels, window.w, Frame{0, 0, window.w, window.h}), window.w,
                             window.h, fx, keys, wanted);
  std::vector<std::optional<EffectOutput>> outputs(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!wanted[i]) continue;
    const PlanePiece piece{&planes[i], window, region};
    outputs[i] = framed_output(std::span(&piece, 1), region, 0.0f, slot_look(fx, keys[i]));
  }
  return outputs;
}

}  // namespace quoril
