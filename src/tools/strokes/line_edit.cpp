/*
 * Picks and reshapes recorded lines without modifying its inputs: the edits return fresh lines or
 * samples for the caller to store. Work that needs the smoothed or painted form goes through
 * line_geometry, and its StrokePoint results come back as VPoint samples through line_samples.
 * Cuts pass through line_run_samples to restore a lost end sample, and line_from_piece then
 * decides which end flags a piece may keep. The one state changed in place is the tap that
 * completes_double_tap is handed.
 */
#include "tools/strokes/line_edit.h"

#include <algorithm>
#include <cmath>

#include "tools/strokes/recorded_lines.h"
#include "brush/strokes/stroke_edits.h"

namespace quoril {

namespace {

// The field names differ between the two types: strength travels in `sample_5` and time in
// `distance`. A field missing here is lost in every edit that goes through the geometry.
VPoint line_sample(const StrokePoint& p) {
  VPoint v;
  v.x = p.x;
  v.y = p.y;
  v.pressure = p.pressure;
  v.size_factor = p.width_factor;
  v.sample_5 = p.strength_factor;
  v.tilt = Vec2f{p.tilt_x, p.tilt_y};
  v.distance = p.time;
  return v;
}

std::vector<VPoint> line_samples(std::span<const StrokePoint> points) {
  std::vector<VPoint> out;
  out.reserve(points.size());
  for (const StrokePoint& p : points) out.push_back(line_sample(p));
  return out;
}

float distance(Vec2 a, float x, float y) { return std::hypot(a.x - x, a.y - y); }

// Smoothstep: 0 at 0, 1 at 1, flat at both.
float smooth(float x) { return (3.0f - 2.0f * x) * x * x; }

}  // namespace

bool line_edit_mode_drags(LineEditMode mode) {
  return mode == LineEditMode::MovePoint || mode == LineEditMode::AdjustWidth || mode == LineEditMode::AdjustOpacity ||
         mode == LineEditMode::Pinch;
}

bool line_edit_mode_picks_point(LineEditMode mode) {
  return mode == LineEditMode::MovePoint || mode == LineEditMode::DeletePoint || mode == LineEditMode::AdjustWidth ||
         mode == LineEditMode::AdjustOpacity;
}

// std::clamp would hand a NaN straight back, so non-finite values take the default; that includes
// infinity, which gives 60 and not 500.
float clamp_pinch_range(float range) { return std::isfinite(range) ? std::clamp(range, 5.0f, 500.0f) : kDefaultPinchRange; }

float clamp_simplify_tolerance(float tolerance) {
  return std::isfinite(tolerance) ? std::clamp(tolerance, 0.2f, 20.0f) : kDefaultSimplifyTolerance;
}

// The line must have at least one sample, as front() and back() are undefined on an empty vector.
Vec2 line_end_position(const VStrokeData& line, bool first) {
  const VPoint& p = first ? line.points.front() : line.points.back();
  return Vec2{p.x, p.y};
}

std::optional<LineEnd> nearest_line_end(std::span<const VStrokeData> lines, Vec2 at, std::optional<std::uint32_t> skip,
                                        float radius) {
  std::optional<LineEnd> best;
  float best_distance = 0;
  for (std::uint32_t i = 0; i < lines.size(); ++i) {
    if ((skip && *skip == i) || lines[i].points.size() < 2) continue;
    for (const bool first : {true, false}) {
      const Vec2 end = line_end_position(lines[i], first);
      const float d = distance(at, end.x, end.y);
      // Written as a negation so that a NaN distance is rejected too.
      if (!(d <= radius)) continue;
      if (!best || d < best_distance) {
        best = LineEnd{i, first};
        best_distance = d;
      }
    }
  }
  return best;
}

std::optional<LinePointPick> nearest_line_point(std::span<const VStrokeData> lines, std::span<const std::uint32_t> eligible,
                                                Vec2 at, float radius) {
  std::optional<LinePointPick> best;
  float best_distance = 0;
  for (std::uint32_t i : eligible) {
    if (i >= lines.size()) continue;
    const auto& points = lines[i].points;
    std::optional<std::uint32_t> nearest;
    float nearest_distance = 0;
    for (std::uint32_t k = 0; k < points.size(); ++k) {
      const float d = distance(at, points[k].x, points[k].y);
      if (!nearest || d < nearest_distance) {
        nearest = k;
        nearest_distance = d;
      }
    }
    // The radius is tested once per line, after its nearest sample is known. With radius 8, a line
    // whose samples lie 12 and 5 away offers the one at 5, and a later line at 5 doesn't replace
    // it.
    if (!nearest || !(nearest_distance <= radius)) continue;
    if (!best || nearest_distance < best_distance) {
      best = LinePointPick{i, *nearest};
      best_distance = nearest_distance;
    }
  }
  return best;
}

std::optional<LinePlacePick> nearest_line_place(std::span<const VStrokeData> lines, std::span<const std::uint32_t> eligible,
                                                std::span<const BrushPreset> brushes, Vec2 at, float radius) {
  std::optional<LinePlacePick> best;
  float best_distance = 0;
  for (std::uint32_t i : eligible) {
    if (i >= lines.size() || lines[i].points.empty()) continue;
    const VectorStroke geometry = line_geometry(lines[i], brushes, i);
    // Reach and rank use different measures: the circle has to touch the painted body, but lines
    // compete by distance to their centre line. On a wide line the chosen place can therefore be
    // farther away than `radius`.
    if (!stroke_touches_circle(geometry, at, radius)) continue;
    const StrokeNearest near = nearest_stroke_param(geometry, at);
    if (!near.found) continue;
    if (!best || near.distance < best_distance) {
      best = LinePlacePick{i, near.param};
      best_distance = near.distance;
    }
  }
  return best;
}

std::optional<std::uint32_t> line_edit_focus_hit(std::span<const VStrokeData> lines, std::span<const BrushPreset> brushes,
                                                 Vec2 at, float line_radius, float point_radius) {
  // Runs from the last line to the first and returns at the first hit, so a higher line wins even
  // when a lower one is closer. The test happens before the decrement, which keeps the unsigned
  // index from wrapping at 0.
  for (std::size_t i = lines.size(); i-- > 0;) {
    const VStrokeData& line = lines[i];
    if (line.points.empty()) continue;
    const bool near_sample = std::any_of(line.points.begin(), line.points.end(),
                                         [&](const VPoint& p) { return distance(at, p.x, p.y) <= point_radius; });
    // The geometry is built only when no sample was near enough.
    if (near_sample || stroke_touches_circle(line_geometry(line, brushes, i), at, line_radius))
      return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

VStrokeData dragged_line(const VStrokeData& at_press, std::span<const BrushPreset> brushes, const LineEditDragStart& drag,
                         Vec2 pointer, float zoom, std::optional<Vec2> snap) {
  VStrokeData out = at_press;
  auto& points = out.points;
  const float z = std::max(zoom, 0.05f);
  // The horizontal run since the press, in view pixels, so width and opacity drags feel the same
  // at any zoom. At zoom 2, a pointer 60 canvas pixels to the right gives 120.
  const float run = z * (pointer.x - drag.press.x);
  switch (drag.mode) {
    case LineEditMode::MovePoint:
      if (drag.sample < points.size()) {
        const Vec2 target = snap.value_or(pointer);
        points[drag.sample].x = target.x;
        points[drag.sample].y = target.y;
      }
      break;
    case LineEditMode::AdjustWidth:
      if (drag.sample < points.size()) {
        // A run of 120 doubles the factor and -120 halves it, so 0.5 becomes 1.0 or 0.25. The
        // exponential makes equal moves left and right cancel out, until a clamp cuts in.
        const float f = std::clamp(std::exp2(run / 120.0f), 0.02f, 50.0f);
        points[drag.sample].size_factor = std::clamp(points[drag.sample].size_factor * f, 0.02f, 20.0f);
      }
      break;
    case LineEditMode::AdjustOpacity:
      // The change is added, not multiplied: a run of -60 takes 0.8 to 0.55.
      if (drag.sample < points.size())
        points[drag.sample].sample_5 = std::clamp(points[drag.sample].sample_5 + run / 240.0f, 0.0f, 1.0f);
      break;
    case LineEditMode::Pinch: {
      const std::size_t n = points.size();
      if (n == 0) break;
      // Arc length from the first sample to each sample, measured along straight segments.
      std::vector<float> along(n, 0.0f);
      for (std::size_t i = 1; i < n; ++i)
        along[i] = along[i - 1] + std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
      // The floor keeps `ease` above zero when all samples coincide, so the division below stays
      // defined.
      const float total = std::max(along.back(), 0.001f);
      const float g = std::isfinite(drag.grab) ? drag.grab : 0.0f;
      // `grab` is a fractional sample index, clamped before the cast so it always names a real
      // sample. For 2.25 with lengths 40 and 60 at samples 2 and 3, `grabbed` becomes 45.
      const std::size_t i = std::size_t(std::clamp(std::floor(g), 0.0f, float(n - 1)));
      const float grabbed =
          i + 1 < n ? along[i] + std::clamp(g - float(i), 0.0f, 1.0f) * (along[i + 1] - along[i]) : along[i];
      // The offset is taken from the grabbed place on the line as it was at the press, not from
      // the press point or an already pulled line.
      const StrokePoint held = stroke_point_at(line_geometry(at_press, brushes, 0), g);
      const float dx = pointer.x - held.x, dy = pointer.y - held.y;
      const float reach = std::max(drag.pinch_range, 1.0f);
      const float ease = std::min(0.5f * total, reach);
      for (std::size_t k = 0; k < n; ++k) {
        // `a` rises from 0 at either end, which pins both ends; `b` falls from 1 at the grab to 0
        // at `reach`. With total 200, reach 60 and the grab at 100, a sample at 70 has a = 1 and b
        // = 0.5, so it moves half the offset. A grab close to an end follows the pointer only
        // partly, because `a` is still small there.
        const float a = std::clamp(std::min(along[k], total - along[k]) / ease, 0.0f, 1.0f);
        const float b = 1.0f - std::min(std::abs(along[k] - grabbed) / reach, 1.0f);
        const float w = smooth(a) * smooth(b);
        points[k].x += dx * w;
        points[k].y += dy * w;
      }
      break;
    }
    // The click modes leave the copy unchanged.
    default: break;
  }
  return out;
}

VStrokeData line_from_piece(const VStrokeData& source, std::vector<VPoint> points) {
  const auto same = [](const VPoint& a, const VPoint& b) { return std::abs(a.x - b.x) < 0.001f && std::abs(a.y - b.y) < 0.001f; };
  VStrokeData out = source;
  const bool open = !source.closed && !source.points.empty() && !points.empty();
  out.starts_at_first = open && source.starts_at_first && same(source.points.front(), points.front());
  out.ends_at_last = open && source.ends_at_last && same(source.points.back(), points.back());
  out.closed = false;
  // The move comes last because both flags above are worked out from `points`.
  out.points = std::move(points);
  return out;
}

std::vector<VPoint> line_run_samples(const VStrokeData& source, std::span<const StrokePoint> run) {
  std::vector<VPoint> out = line_samples(run);
  if (source.closed || source.points.empty() || out.empty()) return out;
  const VPoint& last = source.points.back();
  // All conditions must hold: the run stops exactly on the source's second-to-last sample, and the
  // last one sits at the same place but differs in some other value. If the source ends with two
  // samples at (50, 20) with pressures 0.6 and 0.1, a run ending on the 0.6 one gets the 0.1 one
  // back; a run cut earlier gets nothing.
  if (!(out.back() == last) && std::abs(out.back().x - last.x) < 0.001f && std::abs(out.back().y - last.y) < 0.001f &&
      source.points.size() >= 2 && out.back() == source.points[source.points.size() - 2])
    out.push_back(last);
  return out;
}

std::vector<VPoint> line_with_point_added(const VStrokeData& line, std::span<const BrushPreset> brushes, float param) {
  return line_samples(insert_stroke_point(line_geometry(line, brushes, 0), param).points);
}

// An index past the end returns the samples unchanged, not none.
std::optional<std::vector<VPoint>> line_without_point(const VStrokeData& line, std::uint32_t index) {
  if (line.points.size() < 3) return std::nullopt;
  std::vector<VPoint> out = line.points;
  if (index < out.size()) out.erase(out.begin() + index);
  return out;
}

std::optional<std::array<std::vector<VPoint>, 2>> line_split(const VStrokeData& line, std::span<const BrushPreset> brushes,
                                                             float param) {
  auto halves = split_stroke_at(line_geometry(line, brushes, 0), param);
  if (!halves) return std::nullopt;
  // Both halves go through line_run_samples, as the second normally reaches the source's end and
  // may need its last sample restored.
  return std::array<std::vector<VPoint>, 2>{line_run_samples(line, halves->first), line_run_samples(line, halves->second)};
}

std::optional<std::vector<VPoint>> line_simplified(const VStrokeData& line, float tolerance) {
  const std::vector<StrokePoint> points = line_geometry(line, {}, 0).points;
  std::vector<StrokePoint> kept = simplify_stroke_points(points, clamp_simplify_tolerance(tolerance));
  // Compared with the geometry's own samples, not `line.points`, so a sample already dropped in
  // building the geometry doesn't count as simplifying.
  if (kept.size() >= points.size()) return std::nullopt;
  return line_samples(kept);
}

std::optional<std::vector<VStrokeData>> lines_connected(std::span<const VStrokeData> lines, LineEnd a, LineEnd b) {
  if (a.line == b.line || a.line >= lines.size() || b.line >= lines.size()) return std::nullopt;
  std::vector<VPoint> joined = lines[a.line].points;
  if (a.first) std::reverse(joined.begin(), joined.end());  // the dragged end comes last
  std::vector<VPoint> tail = lines[b.line].points;
  if (!b.first) std::reverse(tail.begin(), tail.end());  // the found end comes first
  joined.insert(joined.end(), tail.begin(), tail.end());
  std::vector<VStrokeData> out;
  out.reserve(lines.size() - 1);
  for (std::uint32_t i = 0; i < lines.size(); ++i) {
    if (i == b.line) continue;
    // The joined line takes its properties from `a`, and line_from_piece checks the end flags
    // against a's old ends. If a's last end was dragged, its start flag can survive; if its first
    // was, the reversed samples normally clear both. Where `b` came before `a` in the list, a's
    // index drops by one.
    out.push_back(i == a.line ? line_from_piece(lines[a.line], joined) : lines[i]);
  }
  return out;
}

bool completes_double_tap(std::optional<LineTap>& last, double now, Vec2 view) {
  // Taking the stored tap out first means a completed pair leaves nothing behind. Presses on one
  // spot at 1.0, 1.2 and 1.4 s return false, true, false, and the third is stored. A press too
  // late or too far away replaces the old one.
  const std::optional<LineTap> before = std::exchange(last, std::nullopt);
  if (before && now - before->time < 0.35 && distance(view, before->view.x, before->view.y) < 8.0f) return true;
  last = LineTap{now, view};
  return false;
}

// Earlier lines are served first and the one that exhausts the budget is cut short: shown lines of
// 3000, 2000 and 500 samples get 3000, 1000 and 0. Hidden lines cost nothing, and a line beyond
// the end of `shown` counts as hidden.
std::vector<std::size_t> line_edit_point_counts(std::span<const std::size_t> sample_counts, std::span<const bool> shown) {
  std::vector<std::size_t> out(sample_counts.size(), 0);
  std::size_t budget = kLineEditPointBudget;
  for (std::size_t i = 0; i < sample_counts.size() && budget > 0; ++i) {
    if (i >= shown.size() || !shown[i]) continue;
    out[i] = std::min(sample_counts[i], budget);
    budget -= out[i];
  }
  return out;
}

}  // namespace quoril
