/*
 * Draws a sample stroke along one sine period into coverage and RGBA buffers, then turns the
 * accumulated alpha into light ink on a near-black ground. Dabs are placed by one of two walks:
 * even steps along the wave's parameter, or spacing ellipses followed through 64 straight chords.
 * Both end in the same scatter-and-stamp routine, which advances a single random state, so the
 * order of draws affects the pixels.
 */
#include "brush/brush_preview.h"
#include "common/numeric.h"

#include "brush/brush_math.h"
#include "brush/stroke_builder.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace quoril {
namespace {

constexpr std::array<uint8_t, 3> kPreviewInk{228, 228, 228};

float dynamics_factor(const Dynamics& d, float pressure) {
  if (!d.enabled) return 1.0f;
  const float m = clamp01f(d.minimum);
  return m + eval_pressure_curve(d.curve, pressure) * (1.0f - m);
}

// Stamps the scatter copies of one placement with radius R, opacity and base angle.
void stamp_copies(PreviewState& s, Vec2 point, float R, float opacity, float base_angle,
                  float roundness) {
  const BrushPreset& p = *s.preset;
  const float sigma = p.scatter;
  const uint32_t copies = sigma > 0.0f ? std::max<uint32_t>(p.scatter_count, 1) : 1;
  // The exponent above 1 pulls draws toward the centre, and copysign keeps their side: at
  // scatter_shape 1 the exponent is 4, so -0.5 becomes -0.0625.
  const auto shape = [&](float r) {
    if (p.scatter_shape <= 0.0f) return r;
    return std::copysign(std::pow(std::fabs(r), 1.0f + 3.0f * p.scatter_shape), r);
  };
  for (uint32_t c = 0; c < copies; ++c) {
    Vec2 offset;
    if (sigma > 0.0f) {
      const float r1 = xorshift_draw(s.random_state);
      const float r2 = xorshift_draw(s.random_state);
      offset = {sigma * s.base_radius * shape(r1), sigma * s.base_radius * shape(r2)};
    }
    // Drawn even when angle_jitter is 0, so changing the jitter does not shift the random sequence
    // that later copies see.
    const float r3 = xorshift_draw(s.random_state);
    Dab dab;
    dab.x = point.x + offset.x;
    dab.y = point.y + offset.y;
    dab.radius = R;
    dab.opacity = opacity;
    dab.hardness = p.hardness;
    dab.angle = base_angle + r3 * p.angle_jitter * kPi;
    dab.roundness = roundness;
    dab.edge = p.edge_softness;
    dab.color = kPreviewInk;
    const PreviewDabPick pick = pick_preview_dab(p, dab.x, dab.y);
    dab.flip_x = pick.flip_x ? 1 : 0;
    dab.flip_y = pick.flip_y ? 1 : 0;
    if (const TipImage* tip = pick.tip) {
      stamp_tip_dab(dab, *tip, s.ctx, s.coverage, s.color);
    } else {
      stamp_round_dab(dab, s.ctx, s.coverage, s.color);
    }
  }
}

}  // namespace

PreviewDabPick pick_preview_dab(const BrushPreset& p, float x, float y) {
  const uint32_t bx = float_bits(x), by = float_bits(y);
  const uint32_t h = bx * 0x85EBCA6Bu;
  const uint32_t t = h ^ (by >> 17);
  PreviewDabPick pick;
  pick.flip_x = p.random_flip_x && ((t ^ (t >> 13)) & 1u) != 0;
  pick.flip_y = p.random_flip_y && (((t >> 14) ^ (t >> 1)) & 1u) != 0;
  if (p.extra_tips.empty()) {
    pick.tip = p.tip.get();
    return pick;
  }
  uint32_t v = h ^ std::rotl(by, 15);
  v = (v ^ (v >> 13)) * 0xC2B2AE35u;
  // The main tip, when present, takes slot 0 and the extra tips follow. With a main tip and two
  // extras, k = 2 selects extra_tips[1]. The early return above keeps count from being 0.
  const uint32_t count = static_cast<uint32_t>(p.extra_tips.size()) + (p.tip ? 1u : 0u);
  uint32_t k = v % count;
  if (p.tip) {
    if (k == 0) {
      pick.tip = p.tip.get();
      return pick;
    }
    --k;
  }
  pick.tip = p.extra_tips[k].get();
  return pick;
}

void preview_dab(PreviewState& s, const PreviewSample& sample) {
  const BrushPreset& p = *s.preset;
  const float size_factor = dynamics_factor(p.size_dynamics, sample.pressure);
  const float flow = clamp01f(p.flow);
  // Flow compounds over the spacing step, so closely spaced dabs each deposit less: flow 0.5 at
  // ratio 0.5 gives 1 - 0.5^0.5, about 0.29.
  const float alpha = 1.0f - std::pow(1.0f - flow, std::fmin(sample.ratio, 4.0f));
  const float opacity = alpha * dynamics_factor(p.flow_dynamics, sample.pressure);
  const float roundness =
      std::fmax(p.roundness * dynamics_factor(p.roundness_dynamics, sample.pressure), 0.05f);
  const float R = std::fmax(0.7f, std::fmax(s.dab_size, 0.0f) * size_factor * 0.5f);
  stamp_copies(s, sample.position, R, opacity, sample.angle, roundness);
}

std::vector<uint8_t> render_brush_preview(const BrushPreset& p, uint32_t w, uint32_t h) {
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  PreviewState s;
  s.preset = &p;
  s.ctx.width = w;
  s.ctx.height = h;
  s.ctx.grain = p.grain;
  s.ctx.dual_tip = p.dual_tip;
  s.ctx.grain_rotation = p.grain_rotation;
  s.ctx.tooth_amount = p.tooth_amount;
  s.ctx.darken_overlap = p.darken_overlap ? 1 : 0;
  s.ctx.fixed_color = kPreviewInk;
  s.coverage.assign(static_cast<std::size_t>(w) * h, 0.0f);
  s.color.assign(static_cast<std::size_t>(w) * h * 4, 0);
  uint32_t seed = 0x9E3779B9u;
  for (unsigned char b : p.name) seed = seed * 31u + b;
  // Xorshift never leaves state 0, so a name that hashes to 0 starts from 1 instead.
  s.random_state = seed == 0 ? 1 : seed;

  const float margin = std::fmax(0.05f * fh, 1.0f);
  const float size = std::fmax(p.size, 2.0f);
  const float spacing = std::fmax(p.spacing, 0.001f);
  const float flow = std::fmax(p.flow, 0.0f);
  const float opacity = std::fmax(p.opacity, 0.05f);
  // Brushes below size 90 shrink by a square root, which keeps small ones visible. At size 22.5 k
  // is 0.5, so with height 44 the radius is 2.2 + 0.5 * (14.96 - 2.2) = 8.58.
  const float k = size <= 90.0f ? std::sqrt(size / 90.0f) : 1.0f;
  const float r0 = std::fmax(margin + k * (0.34f * fh - margin), 1.0f);
  s.base_radius = r0;
  const float D = 2.0f * r0;
  s.dab_size = D;
  const float step = std::fmax(D * p.spacing, 1.0f);
  const float base = flow > 1.0f ? 0.0f : 1.0f - flow;
  const float F = 1.0f - std::pow(base, spacing > 4.0f ? 4.0f : spacing);
  // Stroke opacity is applied once in the final pass, not per dab, so overlapping dabs cannot
  // build up past it.
  const float G = opacity <= 1.0f ? opacity : 1.0f;
  const float q = p.scatter > 0.0f ? r0 * clampf(p.scatter_size, 0.05f, 1.0f) : r0;
  const float pad = r0 * (1.0f + std::fmax(p.scatter, 0.0f));
  const float x0 = pad + 2.0f;
  // Keeps the end at least a pixel right of x0 when the padding uses up the width, so L stays
  // positive.
  float x1 = std::fmax(fw - pad - 2.0f, pad + 3.0f);
  if (x1 != x1) x1 = fw - pad - 2.0f;
  const float L = x1 - x0;
  // The amplitude gives up room for scatter reach and dab radius; when nothing is left it is 0 and
  // the wave becomes a straight line.
  const float A = std::fmax(0.38f * fh - std::fmax(p.scatter, 0.0f) * r0 - q, 0.0f);
  const auto point = [&](float t) {
    return Vec2{x0 + t * L, fh / 2.0f + A * std::sin(2.0f * kPi * t)};
  };
  const auto pressure = [&](float t) {
    return p.size_dynamics.enabled ? 0.35f + 0.65f * std::sin(kPi * t) : 1.0f;
  };
  const bool fixed_angle = p.angle_mode == AngleMode::Fixed;

  // Even steps suit a ribbon with a tip, or a non-ribbon brush with full roundness and no auto
  // spacing. Other brushes need a step that depends on direction, so they take the chord walk.
  const bool uniform = p.ribbon ? (p.tip || !p.extra_tips.empty())
                                : !(p.auto_spacing || p.roundness < 1.0f);
  if (uniform) {
    // Rounding up makes the dabs land exactly on both ends: L = 160 with step 7 gives 23 intervals
    // and 24 dabs. The minimum of 1 keeps the division below valid.
    const auto n = static_cast<uint32_t>(std::fmax(std::ceil(L / step), 1.0f));
    for (uint32_t d = 0; d <= n; ++d) {
      const float t = static_cast<float>(d) / static_cast<float>(n);
      float R = std::fmax(pressure(t) * r0, 0.7f);
      if (p.scatter > 0.0f) R *= p.scatter_size;
      const float dab_opacity = p.flow_dynamics.enabled ? pressure(t) * F : F;
      float angle = p.angle;
      // The tangent of point(): its derivative in t is L across and 2 pi A cos(2 pi t) down.
      if (!fixed_angle) angle += std::atan2(2.0f * kPi * A * std::cos(2.0f * kPi * t), L);
      stamp_copies(s, point(t), R, dab_opacity, angle, p.roundness);
    }
  } else {
    const auto direction_of = [&](Vec2 v) { return fixed_angle ? p.angle : std::atan2(v.y, v.x) + p.angle; };
    const auto spacing_size = [&](float pr) {
      return D * dynamics_factor(p.size_dynamics, pr);
    };
    const auto spacing_roundness = [&](float pr) {
      return std::fmax(p.roundness * dynamics_factor(p.roundness_dynamics, pr), 0.05f);
    };
    Vec2 prev = point(0.0f);
    const Vec2 first_dir{point(1.0f / 64.0f).x - prev.x, point(1.0f / 64.0f).y - prev.y};
    const float first_angle = direction_of(first_dir);
    const SpacingStep first = spacing_step_along(p, first_dir, spacing_size(pressure(0.0f)),
                                                 spacing_roundness(pressure(0.0f)), first_angle);
    preview_dab(s, {prev, pressure(0.0f), first_angle, first.ratio});
    // Travel since the last dab. It carries over from chord to chord, so spacing does not restart
    // at each joint.
    Vec2 offset;
    for (int i = 1; i <= 64; ++i) {
      const float ta = static_cast<float>(i - 1) / 64.0f, tb = static_cast<float>(i) / 64.0f;
      const Vec2 end = point(tb);
      const Vec2 vec{end.x - prev.x, end.y - prev.y};
      const float angle = direction_of(vec);
      float c = 0.0f;
      while (c < 1.0f) {
        const float pr = pressure(ta + (tb - ta) * c);
        // The rest of the chord beyond c. The exit's t is a fraction of this rest, so c = 0.5 with
        // t = 0.5 moves to 0.75.
        const Vec2 w{vec.x * (1.0f - c), vec.y * (1.0f - c)};
        const EllipseExit exit = spacing_ellipse_exit(p, offset, w, spacing_size(pr), spacing_roundness(pr), angle);
        if (!exit.hit) {
          offset = {offset.x + w.x, offset.y + w.y};
          break;
        }
        const float next = c + (1.0f - c) * exit.t;
        // Ends the chord when rounding or a NaN stops c from advancing, which would otherwise loop
        // forever. An exact t of 0 may pass, because the dab placed there resets offset.
        if (!(next > c) && exit.t != 0.0f) break;
        c = next;
        const float pc = pressure(ta + (tb - ta) * c);
        const SpacingStep st = spacing_step_along(p, vec, spacing_size(pc), spacing_roundness(pc), angle);
        preview_dab(s, {{prev.x + vec.x * c, prev.y + vec.y * c}, pc, angle, st.ratio});
        offset = {};
      }
      prev = end;
    }
  }

  std::vector<uint8_t> out(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
    // Only the alpha of the stamped buffer is used: 0 gives the ground 3, 3, 4 and full alpha at G
    // = 1 gives 232, 235, 242.
    const float a = static_cast<float>(s.color[4 * i + 3]) / 255.0f * G;
    out[4 * i + 0] = clamp_to_byte(std::round(3.0f + 229.0f * a));
    out[4 * i + 1] = clamp_to_byte(std::round(3.0f + 232.0f * a));
    out[4 * i + 2] = clamp_to_byte(std::round(4.0f + 238.0f * a));
    out[4 * i + 3] = 255;
  }
  return out;
}

}  // namespace quoril
