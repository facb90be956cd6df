// Dab placement along the stroke: the first dab, segment coverage with circular or
// elliptical spacing, dynamics, taper, scatter and jitter, and the fast-lift extension. All
// placement functions append to the dab list; the builder calls clear it.
#include "brush/brush_math.h"
#include "common/numeric.h"
#include "brush/stroke_builder.h"

#include <cmath>
#include <numbers>

namespace quoril {
namespace {


// A null flag means the stroke cannot be interrupted. Relaxed order is enough for the test, since
// only the flag's own value is used.
bool stopped(const StrokeBuilder& b) {
  return b.stop != nullptr && b.stop->load(std::memory_order_relaxed);
}

// Maps the curve value into minimum..1: minimum 0.2 and a curve value of 0.5 give 0.6. Disabled
// dynamics give 1, not the minimum.
float pressure_factor(const Dynamics& d, float p) {
  if (!d.enabled) return 1.0f;
  const float m = clamp01f(d.minimum);
  return m + (1.0f - m) * eval_pressure_curve(d.curve, p);
}

// Faster strokes shrink the value. With speed 0.3 and v at 2000 the factor is 1 - 0.6 * 0.3 =
// 0.82. The negated test also treats NaN as off.
float speed_factor(const Dynamics& d, float v) {
  if (!(d.speed > 0.0f)) return 1.0f;
  return 1.0f - 0.6f * d.speed * smoothstep01(v / 2000.0f);
}

// Length of the tilt vector as a share of 60, capped at 1: a tilt of 30 on one axis gives 0.5.
float lean(const std::array<float, 2>& tilt) {
  return std::fmin(std::sqrt(tilt[0] * tilt[0] + tilt[1] * tilt[1]) / 60.0f, 1.0f);
}

// Size grows with lean, whereas reducing_tilt_factor() shrinks flow and roundness and stops at 0.
float size_tilt_factor(const BrushPreset& p, float l) {
  return p.size_dynamics.tilt > 0.0f ? 1.0f + p.size_dynamics.tilt * l : 1.0f;
}
float reducing_tilt_factor(const Dynamics& d, float l) {
  return d.tilt > 0.0f ? std::fmax(1.0f - d.tilt * l, 0.0f) : 1.0f;
}

float clamped_coefficient(float k) { return std::isfinite(k) ? clampf(k, 0.25f, 2.0f) : 1.0f; }

// The root of a number below 1 is larger than the number, so tiny sizes are used as they are. The
// two branches meet at 1.
float sqrt_below_one(float d) { return d < 1.0f ? d : std::sqrt(d); }

struct EllipseAxes {
  float a, b;
};

EllipseAxes spacing_axes(const BrushPreset& p, float d, float roundness) {
  const float q = clampf(roundness, 0.05f, 1.0f);
  EllipseAxes e;
  if (p.auto_spacing) {
    const float k = clamped_coefficient(p.auto_spacing_coefficient);
    e = {sqrt_below_one(d) * k, sqrt_below_one(d * q) * k};
  } else {
    e = {d * p.spacing, d * q * p.spacing};
  }
  // The floor keeps the squared axes away from zero in the divisions below and makes each step
  // advance. std::fmax also replaces a NaN axis with 0.5.
  e.a = std::fmax(e.a, 0.5f);
  e.b = std::fmax(e.b, 0.5f);
  return e;
}

// Turns by minus angle, from canvas axes into the dab's own axes: (1, 0) with a quarter turn
// becomes (0, -1).
Vec2 rotate_into(Vec2 v, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {v.x * c + v.y * s, -v.x * s + v.y * c};
}

// Flips are hashed from the dab position rather than drawn, so enabling them does not shift the
// random sequence. The position must be set before this call.
void set_flips(const BrushPreset& p, Dab& dab) {
  const uint32_t h = (float_bits(dab.y) >> 17) ^ (float_bits(dab.x) * 0x85EBCA6Bu);
  dab.flip_x = p.random_flip_x ? static_cast<uint8_t>(((h >> 13) ^ h) & 1u) : 0;
  dab.flip_y = p.random_flip_y ? static_cast<uint8_t>(((h >> 1) ^ (h >> 14)) & 1u) : 0;
}

float lerpf(float a, float b, float t) { return a + (b - a) * t; }

// Position is not blended here; sample_at() sets it from the flat piece.
StrokeSample interpolate(const StrokeSample& a, const StrokeSample& b, float t) {
  StrokeSample s;
  s.tilt = {lerpf(a.tilt[0], b.tilt[0], t), lerpf(a.tilt[1], b.tilt[1], t)};
  s.pressure = lerpf(a.pressure, b.pressure, t);
  s.size_factor = lerpf(a.size_factor, b.size_factor, t);
  s.opacity_factor = lerpf(a.opacity_factor, b.opacity_factor, t);
  return s;
}

float tilt_angle_or(const BrushPreset& p, const std::array<float, 2>& tilt, float direction) {
  if (p.angle_mode == AngleMode::Fixed) return 0.0f;
  // A tilt vector shorter than 1 has no dependable direction, so Tilt mode then follows the
  // stroke.
  if (p.angle_mode == AngleMode::Tilt && tilt[0] * tilt[0] + tilt[1] * tilt[1] >= 1.0f) {
    return std::atan2(tilt[1], tilt[0]);
  }
  return direction;
}

float dab_roundness(const BrushPreset& p, const StrokeSample& s) {
  return clampf(p.roundness * pressure_factor(p.roundness_dynamics, s.pressure) *
                    reducing_tilt_factor(p.roundness_dynamics, lean(s.tilt)),
                0.05f, 1.0f);
}

// Values shared by every dab group of one segment.
struct SegmentContext {
  float flow;  // per-dab flow for circular spacing
  float size_speed, flow_speed;
};

// One placement: scatter_count dabs at `point`, with the interpolated sample `s`.
void place_group(StrokeBuilder& b, const BrushPreset& p, const SegmentContext& seg,
                 const StrokeSample& s, Vec2 point, float direction, float into_piece, float flow,
                 std::vector<Dab>& dabs) {
  const float angle_source = tilt_angle_or(p, s.tilt, direction);
  // This diameter holds pressure only. Tilt, speed and taper go into radius_factor instead, so the
  // scatter distance below does not shrink with the taper.
  const float d = pressure_factor(p.size_dynamics, s.pressure) * std::fmax(p.size, 0.0f);
  float taper = 1.0f;
  // travelled covers the finished pieces and into_piece the distance inside the current one. With
  // taper_in 10, a dab 5 units in gets a factor of 0.5.
  if (p.taper_in > 0.0f) taper = smoothstep01((b.travelled + into_piece) / p.taper_in);
  const float l = lean(s.tilt);
  const float radius_factor = size_tilt_factor(p, l) * seg.size_speed * taper * s.size_factor;
  const float flow_value = reducing_tilt_factor(p.flow_dynamics, l) *
                           pressure_factor(p.flow_dynamics, s.pressure) * seg.flow_speed *
                           s.opacity_factor;
  const float roundness = dab_roundness(p, s);
  const bool scattered = p.scatter > 0.0f;
  // A scatter_count of 0 still places one dab.
  const uint32_t count = scattered ? std::max<uint32_t>(p.scatter_count, 1) : 1;
  const float shape_exp = 1.0f + 3.0f * p.scatter_shape;
  for (uint32_t n = 0; n < count; ++n) {
    Vec2 offset;
    if (scattered) {
      // All draws come from one sequence, so adding, dropping or reordering a draw changes each
      // later dab of the stroke. The angle draw below is taken even when its jitter is 0.
      float rx = xorshift_draw(b.random_state);
      float ry = xorshift_draw(b.random_state);
      if (p.scatter_shape > 0.0f) {
        // The power is applied to the magnitude and the sign put back, because std::pow of a
        // negative base with a fractional exponent is NaN.
        rx = std::copysign(std::pow(std::fabs(rx), shape_exp), rx);
        ry = std::copysign(std::pow(std::fabs(ry), shape_exp), ry);
      }
      offset = {rx * p.scatter * d, ry * p.scatter * d};
    }
    const float jitter_angle = xorshift_draw(b.random_state) * p.angle_jitter * kPi;
    float size_jitter = 1.0f, roundness_jitter = 1.0f, flow_jitter = 1.0f;
    if (p.size_dynamics.jitter > 0.0f) {
      size_jitter = std::fmax(1.0f + xorshift_draw(b.random_state) * p.size_dynamics.jitter, 0.05f);
    }
    if (p.roundness_dynamics.jitter > 0.0f) {
      const float r = xorshift_draw(b.random_state);
      // The draw is remapped by r / 2 + 0.5, so a draw of 0 with jitter 0.4 gives 1 - 0.5 * 0.4 =
      // 0.8.
      roundness_jitter = std::fmax(1.0f - (r / 2.0f + 0.5f) * p.roundness_dynamics.jitter, 0.05f);
    }
    if (p.flow_dynamics.jitter > 0.0f) {
      flow_jitter = std::fmax(1.0f + xorshift_draw(b.random_state) * p.flow_dynamics.jitter, 0.0f);
    }
    Dab dab;
    dab.x = point.x + offset.x;
    dab.y = point.y + offset.y;
    // scatter_size counts only while scattering, and the final 0.5 turns diameter into radius: d
    // 100 and scatter_size 0.3 give 15 before the other factors.
    dab.radius = size_jitter * radius_factor * (scattered ? p.scatter_size : 1.0f) * d * 0.5f;
    dab.opacity = std::fmin(flow_jitter * flow_value * flow, 1.0f);
    dab.hardness = p.hardness;
    dab.angle = jitter_angle + angle_source + p.angle;
    dab.roundness = roundness * roundness_jitter;
    dab.edge = p.edge_softness;
    set_flips(p, dab);
    dabs.push_back(dab);
  }
}

}  // namespace

// Finds the flow for one dab so that 1 / exponent overlapping dabs build up to the requested flow.
// Flow 0.5 at spacing 0.05 gives about 0.034, and 20 such dabs reach 0.5 again.
float per_dab_flow(float flow, float exponent) {
  const float f = clampf(flow, 0.001f, 1.0f);
  return 1.0f - std::pow(1.0f - f, clampf(exponent, 0.001f, 4.0f));
}

// Automatic spacing takes the elliptical path even for a round dab.
bool uses_elliptical_spacing(const BrushPreset& p) {
  return !is_ribbon_with_tip(p) && (p.auto_spacing || p.roundness < 1.0f);
}

// Size 20 at full pressure with spacing 0.1 gives a step of 2. Ribbons with a tip return early
// with a floor of 1; the others use 0.5, and a size that is not finite counts as 0 first.
float dab_spacing(const BrushPreset& p, float pressure) {
  float d = std::fmax(p.size, 0.0f) * pressure_factor(p.size_dynamics, pressure);
  if (is_ribbon_with_tip(p)) return std::fmax(d * p.spacing, 1.0f);
  if (!std::isfinite(d)) d = 0.0f;
  const float step = p.auto_spacing ? sqrt_below_one(d) * clamped_coefficient(p.auto_spacing_coefficient)
                                    : d * p.spacing;
  return std::fmax(step, 0.5f);
}

// Tells the flattener how finely to cut. attributes_vary asks for even parametrisation because
// samples are blended by t; shape_varies asks for short spans because the spacing ellipse itself
// changes. Values that are not finite count as unchanged.
SampleChange sample_change_matters(const BrushPreset& p, const StrokeSample& a,
                                   const StrokeSample& b) {
  const bool pressure_changed =
      std::isfinite(a.pressure) && std::isfinite(b.pressure) && a.pressure != b.pressure;
  const bool tilt_finite = std::isfinite(a.tilt[0]) && std::isfinite(a.tilt[1]) &&
                           std::isfinite(b.tilt[0]) && std::isfinite(b.tilt[1]);
  const bool tilt_changed = tilt_finite && (a.tilt[0] != b.tilt[0] || a.tilt[1] != b.tilt[1]);
  const auto differ = [](float x, float y) { return std::isfinite(x) && std::isfinite(y) && x != y; };
  const bool any_enabled =
      p.size_dynamics.enabled || p.flow_dynamics.enabled || p.roundness_dynamics.enabled;
  const bool any_tilt = p.size_dynamics.tilt > 0.0f || p.flow_dynamics.tilt > 0.0f ||
                        p.roundness_dynamics.tilt > 0.0f;
  const bool tilt_mode = p.angle_mode == AngleMode::Tilt;
  SampleChange c;
  c.attributes_vary = (pressure_changed && any_enabled) || (tilt_changed && (tilt_mode || any_tilt)) ||
                      differ(a.size_factor, b.size_factor) ||
                      differ(a.opacity_factor, b.opacity_factor);
  c.shape_varies =
      !is_ribbon_with_tip(p) && (p.roundness < 1.0f || p.auto_spacing) &&
      ((pressure_changed && (p.size_dynamics.enabled || p.roundness_dynamics.enabled)) ||
       (tilt_changed && (tilt_mode || p.roundness_dynamics.tilt > 0.0f)));
  return c;
}

// Solves for the share t of path at which offset + t * path reaches the spacing ellipse. With both
// axes 2, offset (1, 0) and path (4, 0), the result is t = 0.25, since 1 + 4 * 0.25 = 2.
EllipseExit spacing_ellipse_exit(const BrushPreset& preset, Vec2 offset, Vec2 path, float size,
                                 float roundness, float angle) {
  const EllipseAxes e = spacing_axes(preset, size, roundness);
  const Vec2 p = rotate_into(offset, angle);
  const Vec2 w = rotate_into(path, angle);
  const float a2 = e.a * e.a, b2 = e.b * e.b;
  const float G = w.x * w.x / a2 + w.y * w.y / b2;
  // A path of almost no length would make the division by G meaningless.
  if (!std::isfinite(G) || G <= 1e-12f) return {false, 0.0f};
  const float pp = p.x * p.x / a2 + p.y * p.y / b2;
  // The offset is already on or past the ellipse, so a dab is due before moving.
  if (pp >= 1.0f) return {true, 0.0f};
  const float pw = p.x * w.x / a2 + p.y * w.y / b2;
  const float disc = (2.0f * pw) * (2.0f * pw) - 4.0f * G * (pp - 1.0f);
  if (!(disc >= 0.0f) || !std::isfinite(disc)) return {false, 0.0f};
  // The start is inside, so the roots have opposite signs and the larger one is the way out ahead.
  const float t = (std::sqrt(disc) - 2.0f * pw) / (2.0f * G);
  if (std::isfinite(t) && t >= 0.0f && t <= 1.0f) return {true, t};
  return {false, 0.0f};
}

// The step is the radius of the spacing ellipse along the direction. The ratio divides it by the
// dab's extent that way and stands in for spacing in per_dab_flow(): size 20, roundness 0.5 and
// spacing 0.1 give step 2 along and 1 across, both with ratio 0.1.
SpacingStep spacing_step_along(const BrushPreset& preset, Vec2 direction, float size,
                               float roundness, float angle) {
  const EllipseAxes e = spacing_axes(preset, size, roundness);
  const float len = std::sqrt(direction.x * direction.x + direction.y * direction.y);
  // Written as a negation so that a NaN length also takes this branch.
  if (!std::isfinite(angle) || !(len >= 0.000001f)) {
    const float step = std::fmax(e.a, 0.5f);
    return {step, step / std::fmax(size, 0.000001f)};
  }
  const Vec2 u = rotate_into({direction.x / len, direction.y / len}, angle);
  float step = 1.0f / std::sqrt(u.x * u.x / (e.a * e.a) + u.y * u.y / (e.b * e.b));
  // Catches zero, denormal, infinite and NaN steps alike.
  if (!std::isnormal(step)) step = std::fmax(e.a, 0.5f);
  const float q = clampf(roundness, 0.05f, 1.0f);
  const float dq = size * q;
  const float extent = 1.0f / std::sqrt(u.x * u.x / (size * size) + u.y * u.y / (dq * dq));
  float ratio = step / std::fmax(extent, 0.000001f);
  if (!std::isfinite(ratio)) ratio = 1.0f;
  return {step, ratio};
}

// No extension up to a view speed of 150, the full one from 1650. At view scale 1 and taper_out
// 12, a speed of 900 is halfway and gives 6.
float lift_extension_length(float taper_out, float speed, float view_scale) {
  return (taper_out / view_scale) * smoothstep01((speed * view_scale - 150.0f) / 1500.0f);
}

void place_first_dab(StrokeBuilder& b, const BrushPreset& p,
                     std::optional<std::array<float, 2>> hint, std::vector<Dab>& dabs,
                     const StrokeSample& first) {
  b.next_dab_distance = dab_spacing(p, first.pressure);
  b.ellipse_offset = {};
  b.spacing.clear();
  const float x = first.position.x, y = first.position.y;
  // Seeding from the start position makes a stroke with the same start and input draw the same
  // jitter.
  b.random_state = (float_bits(y) * 0x9E3779B1u) ^ float_bits(x) ^ 0x9E3779B9u;
  // A xorshift generator at state 0 stays at 0.
  if (b.random_state == 0) b.random_state = 1;
  // The tapered stroke begins at zero width, so nothing is drawn yet. The return comes after the
  // resets because emit_segment_dabs() needs the spacing and random state either way.
  if (p.taper_in > 0.0f) return;

  const bool have_hint = hint && std::isfinite((*hint)[0]) && std::isfinite((*hint)[1]) &&
                         (*hint)[0] * (*hint)[0] + (*hint)[1] * (*hint)[1] > 0.000001f;
  const float direction = have_hint ? std::atan2((*hint)[1], (*hint)[0]) : 0.0f;
  const float angle = tilt_angle_or(p, first.tilt, direction) + p.angle;
  const float d = std::fmax(p.size, 0.0f) * pressure_factor(p.size_dynamics, first.pressure);
  float flow = per_dab_flow(p.flow, p.spacing);
  if (uses_elliptical_spacing(p)) {
    // Without a usable hint the step is measured along the dab's own axis.
    const Vec2 along = have_hint ? Vec2{(*hint)[0], (*hint)[1]} : Vec2{std::cos(angle), std::sin(angle)};
    const SpacingStep st = spacing_step_along(p, along, d, p.roundness, angle);
    b.spacing.push_back({1, st.step, st.ratio});
    flow = per_dab_flow(p.flow, st.ratio);
  }
  Dab dab;
  dab.x = x;
  dab.y = y;
  dab.radius = first.size_factor * (p.scatter > 0.0f ? p.scatter_size : 1.0f) *
               std::fmax(p.size, 0.0f) * pressure_factor(p.size_dynamics, first.pressure) * 0.5f;
  dab.opacity =
      std::fmin(flow * first.opacity_factor * pressure_factor(p.flow_dynamics, first.pressure), 1.0f);
  dab.hardness = p.hardness;
  dab.angle = angle;
  dab.roundness = p.roundness;
  dab.edge = p.edge_softness;
  set_flips(p, dab);
  dabs.push_back(dab);
}

// Covers the span between the third-last and second-last samples, because the curve needs one
// sample beyond its end. Dabs therefore trail the input by one sample.
void emit_segment_dabs(StrokeBuilder& b, const BrushPreset& p, std::vector<Dab>& dabs) {
  const std::size_t n = b.history.size();
  if (n < 3) return;
  const StrokeSample& s1 = b.history[n - 3];
  const StrokeSample& s2 = b.history[n - 2];
  // With three samples the start point serves twice; the minimum knot gap makes that acceptable.
  const StrokeSample& p0 = n >= 4 ? b.history[n - 4] : b.history[n - 3];
  const StrokeSample& p3 = b.history[n - 1];

  const float v = b.speed * b.view_scale;
  SegmentContext seg{per_dab_flow(p.flow, p.spacing), speed_factor(p.size_dynamics, v),
                     speed_factor(p.flow_dynamics, v)};
  const bool elliptical = uses_elliptical_spacing(p);
  const SampleChange change = sample_change_matters(p, s1, s2);

  FlattenJob job;
  job.stack[0] = catmull_rom_to_bezier_piece(
      catmull_rom_knots(p0.position, s1.position, s2.position, p3.position), p0.position,
      s1.position, s2.position, p3.position);
  job.count = 1;
  job.attributes_vary = change.attributes_vary;
  job.shape_varies = change.shape_varies;

  Vec2 prev = s1.position;
  float t_a = 0.0f;
  while (auto flat = next_flattened_segment(job)) {
    if (stopped(b)) return;
    const Vec2 end = flat->point;
    const float t_b = flat->t;
    const Vec2 vec{end.x - prev.x, end.y - prev.y};
    const float len = std::sqrt(vec.x * vec.x + vec.y * vec.y);
    // A piece without length has no direction. It is skipped, but prev and t_a still advance so
    // that the next piece blends the right samples.
    if (!std::isfinite(len) || len < 0.000001f) {
      prev = end;
      t_a = t_b;
      continue;
    }
    const float direction = std::atan2(vec.y, vec.x);
    const auto sample_at = [&](float share) {
      StrokeSample s = interpolate(s1, s2, t_a + (t_b - t_a) * share);
      s.position = {prev.x + vec.x * share, prev.y + vec.y * share};
      return s;
    };
    if (!elliptical) {
      // The distance carries over between pieces: with 3 left, length 10 and step 4, dabs fall at
      // 3 and 7, and 11 - 10 = 1 is left for the next piece.
      float D = b.next_dab_distance;
      while (D <= len) {
        if (stopped(b)) return;
        const StrokeSample s = sample_at(D / len);
        place_group(b, p, seg, s, s.position, direction, D, seg.flow, dabs);
        const float next = D + dab_spacing(p, s.pressure);
        // A step lost to float rounding far from the origin would never end the piece.
        if (!(next > D)) break;
        D = next;
      }
      b.next_dab_distance = D - len;
    } else {
      // c is the covered share of this piece, and ellipse_offset is the way moved since the last
      // dab, kept across pieces and segments.
      float c = 0.0f;
      while (c < 1.0f) {
        if (stopped(b)) return;
        const StrokeSample here = sample_at(c);
        const float d = std::fmax(p.size, 0.0f) * pressure_factor(p.size_dynamics, here.pressure);
        const float q = dab_roundness(p, here);
        const float angle = tilt_angle_or(p, here.tilt, direction) + p.angle;
        const Vec2 w{vec.x * (1.0f - c), vec.y * (1.0f - c)};
        const EllipseExit exit = spacing_ellipse_exit(p, b.ellipse_offset, w, d, q, angle);
        if (!exit.hit) {
          // The rest of the piece stays inside the ellipse, so it is added to the offset and no
          // dab is placed.
          b.ellipse_offset = {b.ellipse_offset.x + w.x, b.ellipse_offset.y + w.y};
          break;
        }
        const float next_c = c + (1.0f - c) * exit.t;
        // A hit at t 0 is valid once, since clearing the offset lets the next search move on. Any
        // other hit that fails to advance c is lost to rounding and must end the loop.
        const bool progressed = next_c > c || exit.t == 0.0f;
        c = next_c;
        const StrokeSample s = sample_at(c);
        // Size, roundness and angle are taken again at the hit point, because step and flow must
        // fit the dab placed there.
        const float ds = std::fmax(p.size, 0.0f) * pressure_factor(p.size_dynamics, s.pressure);
        const float qs = dab_roundness(p, s);
        const float as = tilt_angle_or(p, s.tilt, direction) + p.angle;
        const SpacingStep st = spacing_step_along(p, vec, ds, qs, as);
        const std::size_t before = dabs.size();
        place_group(b, p, seg, s, s.position, direction, c * len, per_dab_flow(p.flow, st.ratio),
                    dabs);
        // One entry describes the whole group, so its first value is the number of scattered dabs
        // just added.
        b.spacing.push_back({dabs.size() - before, st.step, st.ratio});
        b.ellipse_offset = {};
        if (!progressed) break;
      }
    }
    b.travelled += len;
    prev = end;
    t_a = t_b;
  }
}

void emit_lift_extension(StrokeBuilder& b, const BrushPreset& p, std::vector<Dab>& dabs,
                         float end_pressure) {
  if (!(p.taper_out > 0.0f) || stopped(b) || b.history.empty()) return;
  const float L = lift_extension_length(p.taper_out, b.speed, b.view_scale);
  if (!std::isfinite(L) || !(L >= 0.75f)) return;
  const Vec2 end = b.history.back().position;
  std::optional<Vec2> from;
  // Searches back for a sample more than 0.01 away, since repeated points at the end give no
  // direction. A history of one sample finds none and adds nothing.
  for (std::size_t k = b.history.size() - 1; k-- > 0;) {
    const Vec2 q = b.history[k].position;
    const float dx = end.x - q.x, dy = end.y - q.y;
    if (dx * dx + dy * dy > 0.0001f) {
      from = q;
      break;
    }
  }
  if (!from) return;
  const float ulen = std::sqrt((end.x - from->x) * (end.x - from->x) + (end.y - from->y) * (end.y - from->y));
  const Vec2 u{(end.x - from->x) / ulen, (end.y - from->y) / ulen};
  const float angle = tilt_angle_or(p, b.tilt, std::atan2(u.y, u.x)) + p.angle;
  const float size_base = b.size_factor * pressure_factor(p.size_dynamics, end_pressure) *
                          std::fmax(p.size, 0.0f);
  const float flow_base = b.opacity_factor * pressure_factor(p.flow_dynamics, end_pressure);
  // Draws no random numbers and ignores scatter, so the tail is a plain line of single dabs.
  const auto place = [&](float D, float size_now, float flow) {
    Dab dab;
    dab.x = end.x + D * u.x;
    dab.y = end.y + D * u.y;
    dab.radius = size_now * 0.5f;
    dab.opacity = std::fmin(flow * flow_base, 1.0f);
    dab.hardness = p.hardness;
    dab.angle = angle;
    dab.roundness = p.roundness;
    dab.edge = p.edge_softness;
    set_flips(p, dab);
    dabs.push_back(dab);
  };

  if (!uses_elliptical_spacing(p)) {
    const float flow = per_dab_flow(p.flow, p.spacing);
    // Continues from the distance left by the last segment, so the gap at the join matches the
    // rest of the stroke.
    float D = std::fmax(b.next_dab_distance, 0.0f);
    while (D < L) {
      if (stopped(b)) return;
      // Width falls in a straight line to 0 at L: with size_base 10 and L 20, a dab at 15 is 2.5
      // wide. Below 0.15 the tail ends.
      const float size_now = (1.0f - D / L) * size_base;
      if (size_now < 0.15f) return;
      place(D, size_now, flow);
      // The step follows the shrinking dab, down to 0.5.
      const float next = D + std::fmax(size_now * p.spacing, 0.5f);
      if (!(next > D)) return;
      D = next;
    }
    return;
  }
  float D = 0.0f;
  Vec2 offset = b.ellipse_offset;
  while (D < L) {
    if (stopped(b)) return;
    const float remaining = L - D;
    const Vec2 ray{u.x * remaining, u.y * remaining};
    // The exit is sought with the size at D, but the dab takes the smaller size at the place where
    // it lands.
    const float size_here = (1.0f - D / L) * size_base;
    const EllipseExit exit = spacing_ellipse_exit(p, offset, ray, size_here, p.roundness, angle);
    if (!exit.hit) {
      b.ellipse_offset = {offset.x + ray.x, offset.y + ray.y};
      return;
    }
    const float next = D + exit.t * remaining;
    const float size_now = (1.0f - next / L) * size_base;
    if (size_now < 0.15f) return;
    const SpacingStep st = spacing_step_along(p, u, size_now, p.roundness, angle);
    place(next, size_now, per_dab_flow(p.flow, st.ratio));
    offset = {};
    // As in emit_segment_dabs(), standing still is allowed only for an exit at t 0; otherwise the
    // loop would not end.
    if (!(next > D) && exit.t != 0.0f) return;
    D = next;
  }
}

}  // namespace quoril
