// Stroke input conditioning: the dead zone, the jump filter and the arc-length Gaussian
// stabiliser, feeding the conditioned history that dab placement covers.
#include "brush/stroke_builder.h"

#include "brush/brush_math.h"

#include <cmath>

namespace quoril {
namespace {

bool conditioning_stopped(const StrokeBuilder& b) {
  return b.stop != nullptr && b.stop->load(std::memory_order_relaxed);
}

float distance(Vec2 a, Vec2 b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

StrokeSample current_sample(const StrokeBuilder& b, float x, float y, float pressure) {
  return StrokeSample{b.tilt, {x, y}, pressure, b.size_factor, b.opacity_factor};
}

// Keeps the four newest samples, because emit_segment_dabs covers the stretch between the third-
// and second-newest. Drawn segments therefore trail the pen by one sample until
// end_stroke_geometry catches up.
void push_history(StrokeBuilder& b, const StrokeSample& s) {
  b.history.push_back(s);
  if (b.history.size() > 4) b.history.erase(b.history.begin());
}

// At kOutlineMax the whole outline is dropped, not cut short, and the empty optional then makes
// later calls return at once. begin_stroke_geometry only clears an outline that exists, so the
// owner has to set it again for a later stroke.
void append_outline(StrokeBuilder& b, const StrokeSample& s) {
  if (!b.outline) return;
  if (b.outline->size() >= kOutlineMax) {
    b.outline.reset();
    return;
  }
  b.outline->push_back(OutlineSample{s.tilt, b.time, s.position, s.pressure});
}

float clamped_stabilization(float s) { return clampf(s, 0.0f, 0.95f); }

// The stabiliser's Gaussian width in canvas pixels for the current speed.
float stabilizer_width(const StrokeBuilder& b, const BrushPreset& p) {
  const float s = clamped_stabilization(p.stabilization);
  if (!(s > 0.0f)) return 0.0f;
  const float v = b.speed * b.view_scale;
  float k = 1.0f;
  if (p.stabilizer_speed_mode == 1) {
    k = 1.0f - 0.6f * smoothstep01(clamp01f((v - 500.0f) / 2500.0f));
  } else if (p.stabilizer_speed_mode == 2) {
    k = 1.0f + 1.2f * smoothstep01(clamp01f((300.0f - v) / 300.0f));
  }
  // Dividing by the view scale keeps the width constant on screen. With stabilization 0.5, speed
  // mode 0 and scale 1 it is 0.25 * 130 = 32.5 canvas pixels; mode 1 shrinks that to 13 for fast
  // strokes, and mode 2 widens it to 71.5 at rest.
  return s * s * 130.0f * k / b.view_scale;
}

// Averages every field of the window's samples, walking from newest to oldest. Each weight is a
// Gaussian of the arc length back to the newest sample times the stretch of path the sample stands
// for.
StrokeSample smoothed_sample(const StrokeBuilder& b, const BrushPreset& p) {
  const StrokeSample& newest = b.window.back().sample;
  const float o = stabilizer_width(b, p);
  if (!(o > 0.25f)) return newest;
  const float sigma = o / 3.0f;
  const float two_sigma2 = 2.0f * sigma * sigma;
  const float tail = clamp01f(p.tail_aggressiveness);
  const float newest_len = b.window.back().length;
  float sum[7] = {};
  float total = 0.0f;
  float extra = 0.0f;
  const std::size_t n = b.window.size();
  for (std::size_t k = n; k-- > 0;) {
    const auto& e = b.window[k];
    if (k + 1 < n && tail > 0.0f) {
      const float p_new = b.window[k + 1].sample.pressure;
      const float p_old = e.sample.pressure;
      if (std::isfinite(p_new) && std::isfinite(p_old)) {
        // Falling pressure adds virtual distance, so heavier, older samples lose weight and a
        // lifting tail follows the pen more closely. With tail 1, sigma 10 and pressure going from
        // 0.5 to 0.2, the older sample moves 0.8 * 0.3 * 12 * 10 = 28.8 pixels further away.
        extra += (1.0f - clamp01f(p_new)) * std::fmax(p_old - p_new, 0.0f) * tail * 12.0f * sigma;
      }
    }
    const float D = (newest_len - e.length) + extra;
    const float gauss = std::exp(-(D * D) / two_sigma2);
    // D only grows towards older samples, so the rest would weigh even less. The cut falls at
    // about three sigma, which is the full stabiliser width.
    if (gauss < 0.01f) break;
    const float older_gap = k > 0 ? e.length - b.window[k - 1].length : 0.0f;
    const float newer_gap = k + 1 < n ? b.window[k + 1].length - e.length : 0.0f;
    // Half the gap on both sides keeps densely reported samples from outweighing sparse ones:
    // lengths 0, 2 and 10 give factors 1, 5 and 4.
    const float w = gauss * ((older_gap + newer_gap) / 2.0f);
    const StrokeSample& s = e.sample;
    const float fields[7] = {s.tilt[0], s.tilt[1], s.position.x, s.position.y,
                             s.pressure, s.size_factor, s.opacity_factor};
    for (int f = 0; f < 7; ++f) sum[f] += fields[f] * w;
    total += w;
  }
  // A window with one entry has no gaps and a total of zero, so the newest sample is returned as
  // it is.
  if (!(total > 1.1920929e-7f)) return newest;
  const float inv = 1.0f / total;
  StrokeSample out;
  out.tilt = {sum[0] * inv, sum[1] * inv};
  out.position = {sum[2] * inv, sum[3] * inv};
  out.pressure = sum[4] * inv;
  out.size_factor = sum[5] * inv;
  out.opacity_factor = sum[6] * inv;
  return out;
}

// Advances previous_time, so call it once per sample. A step that is zero, negative, not finite or
// at least half a second becomes 1/120 s, which keeps the speed divisions finite.
float time_step(StrokeBuilder& b) {
  const double raw = b.time - b.previous_time;
  b.previous_time = b.time;
  const float dt = static_cast<float>(raw);
  return std::isfinite(dt) && dt > 0.00001f && dt < 0.5f ? dt : 1.0f / 120.0f;
}

}  // namespace

void push_stabilizer_sample(StrokeBuilder& b, uint8_t speed_mode, float stabilization,
                            const StrokeSample& sample, float dt) {
  float d = 0.0f;
  if (!b.window.empty()) {
    const Vec2 newest = b.window.back().sample.position;
    d = distance(newest, sample.position);
    // Moves 30% of the way to the new speed: from rest, two samples at 1000 pixels per second give
    // 300, then 510.
    b.speed = b.speed + 0.3f * (d / dt - b.speed);
    if (b.view_scale * d >= 2.0f) {
      const Vec2 u{(sample.position.x - newest.x) / d, (sample.position.y - newest.y) / d};
      // A dot product below 0.26 is a turn of more than about 75 degrees. Restarting from the
      // newest entry keeps the average from rounding off the corner. That entry retains its
      // length, which is harmless because only differences of lengths are used.
      if (b.has_direction && u.x * b.direction.x + u.y * b.direction.y < 0.26f) {
        const auto keep = b.window.back();
        b.window.clear();
        b.window.push_back(keep);
      }
      b.has_direction = true;
      b.direction = u;
    }
    // A pen at rest replaces the newest entry, so pressure and tilt stay current without adding
    // zero-length gaps.
    if (d <= 0.0001f) {
      b.window.back().sample = sample;
      return;
    }
  }
  const float len = b.window.empty() ? 0.0f : b.window.back().length + d;
  b.window.push_back({sample, len});
  const float s = clamped_stabilization(stabilization);
  // The kept length has to exceed the widest Gaussian: 2.4 covers the factor of up to 2.2 in speed
  // mode 2, and 1.25 covers the other modes.
  const float keep = std::fmax(s * s * 130.0f / b.view_scale, 4.0f) * (speed_mode == 2 ? 2.4f : 1.25f);
  while (b.window.size() > kStabilizerWindowMax ||
         (b.window.size() >= 3 && b.window.back().length - b.window[1].length > keep)) {
    b.window.pop_front();
  }
}

void begin_stroke_geometry(StrokeBuilder& b, const BrushPreset& preset,
                           std::optional<std::array<float, 2>> direction_hint,
                           std::vector<Dab>& dabs, float x, float y, float pressure) {
  dabs.clear();
  b.spacing.clear();
  if (conditioning_stopped(b)) return;
  b.history.clear();
  b.window.clear();
  b.has_anchor = true;
  b.anchor = {x, y};
  b.speed = 0.0f;
  b.travelled = 0.0f;
  b.has_direction = false;
  b.jump_pending = false;
  b.previous_time = b.time;
  if (b.outline) b.outline->clear();
  const StrokeSample first = current_sample(b, x, y, pressure);
  b.window.push_back({first, 0.0f});
  b.history.push_back(first);
  append_outline(b, first);
  place_first_dab(b, preset, direction_hint, dabs, first);
}

void add_stroke_sample(StrokeBuilder& b, const BrushPreset& preset, std::vector<Dab>& dabs,
                       float x, float y, float pressure) {
  dabs.clear();
  b.spacing.clear();
  if (conditioning_stopped(b)) return;
  StrokeSample sample = current_sample(b, x, y, pressure);

  const float w = std::fmax(preset.stabilizer_delay, 0.0f) / std::fmax(b.view_scale, 0.000001f);
  if (std::isfinite(w) && w != 0.0f) {
    if (!b.has_anchor) {
      b.has_anchor = true;
      b.anchor = sample.position;
    }
    const float d = distance(b.anchor, sample.position);
    // Inside the dead zone the position stays on the anchor, but the sample goes on, so its
    // pressure and tilt still count.
    if (!(w < d)) {
      sample.position = b.anchor;
    } else {
      // Pulls the anchor until it trails the pen by exactly w: with w = 5 and the pen 20 away, f
      // is 0.75 and the anchor moves 15.
      const float f = (d - w) / d;
      b.anchor = {b.anchor.x + (sample.position.x - b.anchor.x) * f,
                  b.anchor.y + (sample.position.y - b.anchor.y) * f};
      sample.position = b.anchor;
    }
  }

  if (b.window.empty()) {
    b.window.push_back({sample, 0.0f});
  } else {
    const float dt = time_step(b);
    if (b.jump_filter) {
      const float J = distance(b.window.back().sample.position, sample.position) * b.view_scale;
      // A jump must be both longer than 200 screen pixels and faster than 25000 per second to be
      // held back. A sample that passes here also discards a held one as a stray.
      if (J <= 200.0f || J / dt <= 25000.0f) {
        b.jump_pending = false;
      } else if (b.jump_pending &&
                 std::fmax(0.35f * J, 150.0f) >=
                     b.view_scale * distance(b.pending.position, sample.position)) {
        // The new sample landed near the held one, so the jump was real. The held sample goes in
        // first, with its own time step, to keep the path in order.
        b.jump_pending = false;
        push_stabilizer_sample(b, preset.stabilizer_speed_mode, preset.stabilization, b.pending,
                               b.pending_dt);
      } else {
        b.jump_pending = true;
        b.pending = sample;
        b.pending_dt = dt;
        return;
      }
    }
    push_stabilizer_sample(b, preset.stabilizer_speed_mode, preset.stabilization, sample, dt);
  }

  const StrokeSample smooth = smoothed_sample(b, preset);
  push_history(b, smooth);
  append_outline(b, smooth);
  emit_segment_dabs(b, preset, dabs);
}

void end_stroke_geometry(StrokeBuilder& b, const BrushPreset& preset, std::vector<Dab>& dabs,
                         float x, float y, float pressure) {
  dabs.clear();
  b.spacing.clear();
  if (conditioning_stopped(b)) return;
  Vec2 end{x, y};
  // With the jump filter on, the stroke ends at the last accepted position, so a jump at pen-up is
  // not drawn.
  if (b.jump_filter && !b.window.empty()) end = b.window.back().sample.position;
  push_history(b, current_sample(b, end.x, end.y, pressure));
  emit_segment_dabs(b, preset, dabs);
  // The last sample again draws the final segment up to the end point.
  const StrokeSample last = b.history.back();
  push_history(b, last);
  emit_segment_dabs(b, preset, dabs);
  if (conditioning_stopped(b)) return;
  emit_lift_extension(b, preset, dabs, pressure);
}

}  // namespace quoril
