/*
 * Converts one frame of pointer input into edits of a curve, a Levels set or a list of gradient
 * stops. Each editor pairs a hit test, which maps stored values to graph positions, with a step
 * function that maps the pointer back to values. The item grabbed at the press is held by the
 * caller as an index, so it is valid only while the order of items stands. Curve points and stops
 * are therefore kept sorted, by limiting moves to the space between neighbours and inserting in
 * place.
 */
#include "color/panels/tone_graphs.h"

#include "color/adjustments/tone_tables.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

constexpr float kNeighbourGap = 1.0f / 512.0f;

float distance(GraphPoint a, GraphPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The nearest of `n` centres within `radius` of `at`; the earlier on a tie.
template <class Centre>
std::optional<std::size_t> nearest_within(std::size_t n, GraphPoint at, float radius, Centre centre) {
  std::optional<std::size_t> best;
  float best_d = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float d = distance(centre(i), at);
    if (d <= radius && (!best || d < best_d)) best = i, best_d = d;
  }
  return best;
}

// A value between two neighbours, `gap` away from each; when they are too close for that, the
// middle between them, so that the order never changes.
float between(float v, float lo, float hi) {
  // Neighbours at 0.500 and 0.502 give limits of about 0.50195 and 0.50005, which have crossed, so
  // the result is 0.501. `std::clamp` with crossed limits is undefined behaviour, hence the early
  // return.
  if (lo > hi) return (lo + hi) * 0.5f;
  return std::clamp(v, lo, hi);
}

template <class T>
bool set_changed(T& field, T value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

// ---- Curves ---------------------------------------------------------------------------------

AdjCurve& shown_curve(CurvesData& curves) { return curves.curves[curves.channel < 4 ? curves.channel : 0]; }

// Screen y grows downward and curve y upward, so y is flipped: on a side of 200 the point (0.25,
// 0.75) sits at (50, 50).
std::optional<std::size_t> curve_point_near(const AdjCurve& curve, float side, GraphPoint at) {
  const std::size_t n = std::min<std::size_t>(curve.count, kMaxCurvePoints);
  return nearest_within(n, at, kGraphHitRadius, [&](std::size_t i) {
    return GraphPoint{curve.points[i].x * side, side - curve.points[i].y * side};
  });
}

std::optional<std::size_t> add_curve_point_at(AdjCurve& curve, float side, GraphPoint at) {
  const std::size_t n = std::min<std::size_t>(curve.count, kMaxCurvePoints);
  if (n >= kMaxCurvePoints || !(side > 0)) return std::nullopt;
  const float x = std::clamp(at.x / side, 0.0f, 1.0f);
  const float y = std::clamp((side - at.y) / side, 0.0f, 1.0f);
  // Two points at nearly the same x would make an almost vertical step and leave no room to drag
  // between them.
  for (std::size_t i = 0; i < n; ++i)
    if (std::fabs(curve.points[i].x - x) <= 1.0f / 255.0f) return std::nullopt;
  std::size_t at_index = n;
  for (std::size_t i = 0; i < n; ++i)
    if (curve.points[i].x > x) {
      at_index = i;
      break;
    }
  // Shifts from the end backwards so that no point is overwritten before it has been copied.
  for (std::size_t i = n; i > at_index; --i) curve.points[i] = curve.points[i - 1];
  curve.points[at_index] = AdjCurvePoint{x, y};
  curve.count = static_cast<std::uint8_t>(n + 1);
  return at_index;
}

bool remove_inner_curve_point(AdjCurve& curve, std::size_t index) {
  const std::size_t n = std::min<std::size_t>(curve.count, kMaxCurvePoints);
  // The first and last points are never removed, so a curve of two or more points keeps both its
  // ends.
  if (n < 3 || index == 0 || index + 1 >= n) return false;
  for (std::size_t i = index; i + 1 < n; ++i) curve.points[i] = curve.points[i + 1];
  curve.points[n - 1] = AdjCurvePoint{};
  curve.count = static_cast<std::uint8_t>(n - 1);
  return true;
}

// The order within a frame matters: a press picks or adds a point, the drag moves it, the release
// forgets it, and removal comes last. A point added by the press can thus follow the pointer in
// that same frame.
bool curves_graph_step(CurvesData& curves, float side, const GraphInput& in, std::optional<std::size_t>& dragged) {
  if (!(side > 0)) {
    dragged.reset();
    return false;
  }
  AdjCurve& curve = shown_curve(curves);
  bool changed = false;
  if (in.pointer && in.drag_started) {
    dragged = curve_point_near(curve, side, *in.pointer);
    if (!dragged) {
      dragged = add_curve_point_at(curve, side, *in.pointer);
      changed |= dragged.has_value();
    }
  } else if (in.pointer && in.clicked && !curve_point_near(curve, side, *in.pointer)) {
    changed |= add_curve_point_at(curve, side, *in.pointer).has_value();
  }

  // Counted only now, because the press above may have added a point.
  const std::size_t n = std::min<std::size_t>(curve.count, kMaxCurvePoints);
  if (in.dragging && dragged && in.pointer) {
    const std::size_t i = *dragged;
    const GraphPoint p = *in.pointer;
    const bool inner = i > 0 && i + 1 < n;
    // The caller's index may be stale if the curve was shortened or the channel switched during
    // the drag.
    if (i >= n) {
      dragged.reset();
    } else if (inner && (p.y < -16.0f || p.y > side + 16.0f)) {
      if (remove_inner_curve_point(curve, i)) changed = true;
      // Forgetting the index is essential: the next point has moved into its slot and would
      // otherwise be dragged by the same gesture.
      dragged.reset();
    } else {
      AdjCurvePoint moved = curve.points[i];
      // End points move only vertically. An inner point stays between its neighbours however far
      // the pointer goes sideways.
      if (inner)
        moved.x = between(p.x / side, curve.points[i - 1].x + kNeighbourGap, curve.points[i + 1].x - kNeighbourGap);
      moved.y = std::clamp((side - p.y) / side, 0.0f, 1.0f);
      changed |= set_changed(curve.points[i], moved);
    }
  }
  // Comes after the move, so the position of the release frame still counts.
  if (in.drag_ended) dragged.reset();
  if (in.pointer && (in.secondary_clicked || in.double_clicked)) {
    if (auto hit = curve_point_near(curve, side, *in.pointer); hit && remove_inner_curve_point(curve, *hit)) {
      changed = true;
      dragged.reset();
    }
  }
  return changed;
}

// ---- Levels ---------------------------------------------------------------------------------

float levels_graph_transfer(const LevelsData& l, float x) {
  const float g = std::clamp(l.gamma, 0.01f, 9.99f);
  // The floor of 0.001 avoids dividing by zero when the inputs meet. Black 0.2, white 0.6, gamma 2
  // and x 0.3 give p = 0.25, whose square root 0.5 is the result for outputs 0 and 1.
  const float p = std::clamp((x - l.input_black) / std::max(l.input_white - l.input_black, 0.001f), 0.0f, 1.0f);
  return std::clamp(l.output_black + (l.output_white - l.output_black) * std::pow(p, 1.0f / g), 0.0f, 1.0f);
}

std::array<GraphPoint, 5> levels_handle_centres(const LevelsData& l, float width) {
  auto x = [width](float v) { return std::clamp(v, 0.0f, 1.0f) * width; };
  // The gamma handle marks the input that comes out halfway between the output limits. That needs
  // p^(1/g) = 0.5, so p = 2^-g: the middle of the input range at gamma 1, a quarter of the way at
  // gamma 2.
  const float gamma_at =
      l.input_black + (l.input_white - l.input_black) * std::exp2(-std::clamp(l.gamma, 0.1f, 9.99f));
  return {{{x(l.input_black), kLevelsInputY},
           {x(l.input_white), kLevelsInputY},
           {x(gamma_at), kLevelsInputY},
           {x(l.output_black), kLevelsOutputY},
           {x(l.output_white), kLevelsOutputY}}};
}

// The answer indexes `levels_handle_centres`, and the cases and field arrays in
// `levels_graph_step` share that numbering. Input and output handles are 30 points apart
// vertically, so the 9 point radius cannot reach both rows.
std::optional<int> levels_handle_near(const LevelsData& levels, float width, GraphPoint at) {
  const auto centres = levels_handle_centres(levels, width);
  const auto hit = nearest_within(centres.size(), at, kGraphHitRadius, [&](std::size_t i) { return centres[i]; });
  return hit ? std::optional<int>(static_cast<int>(*hit)) : std::nullopt;
}

bool levels_graph_step(LevelsData& l, float width, const GraphInput& in, std::optional<int>& grabbed) {
  if (!(width > 0)) {
    grabbed.reset();
    return false;
  }
  bool changed = false;
  if (in.pointer && in.drag_started) grabbed = levels_handle_near(l, width, *in.pointer);
  if (in.dragging && grabbed && in.pointer) {
    const float t = std::clamp(in.pointer->x / width, 0.0f, 1.0f);
    switch (*grabbed) {
      // Dragging stops 0.001 short of the partner handle, so a pair cannot cross. The outer limit
      // is applied last and wins: with white at 0, black becomes 0.
      case 0: changed |= set_changed(l.input_black, std::max(0.0f, std::min(t, l.input_white - 0.001f))); break;
      case 1: changed |= set_changed(l.input_white, std::min(1.0f, std::max(t, l.input_black + 0.001f))); break;
      case 2: {
        // Inverts the handle formula: gamma = -log2(q), so q = 0.25 gives 2. Keeping q within 0.01
        // to 0.99 avoids the logarithm of zero and limits dragging to gammas from 0.1 to about
        // 6.64.
        const float q = std::clamp((t - l.input_black) / std::max(l.input_white - l.input_black, 0.001f), 0.01f, 0.99f);
        changed |= set_changed(l.gamma, std::clamp(std::log(q) / -std::log(2.0f), 0.1f, 9.99f));
        break;
      }
      case 3: changed |= set_changed(l.output_black, std::max(0.0f, std::min(t, l.output_white - 0.001f))); break;
      case 4: changed |= set_changed(l.output_white, std::min(1.0f, std::max(t, l.output_black + 0.001f))); break;
      default: break;
    }
  }
  if (in.drag_ended) grabbed.reset();
  if (in.pointer && in.double_clicked) {
    if (auto hit = levels_handle_near(l, width, *in.pointer)) {
      // Both arrays follow the handle numbering, so a double click restores just the handle under
      // the pointer.
      float* fields[5] = {&l.input_black, &l.input_white, &l.gamma, &l.output_black, &l.output_white};
      constexpr float kDefaults[5] = {0, 1, 1, 0, 1};
      changed |= set_changed(*fields[*hit], kDefaults[*hit]);
    }
  }
  return changed;
}

// ---- Gradient Map bar -----------------------------------------------------------------------

std::optional<std::size_t> gradient_stop_near(const GradientMapData& map, float width, float x) {
  const std::size_t n = std::min<std::size_t>(map.stop_count, kMaxGradientMapStops);
  // Both y values are 0, so only the horizontal distance counts and a stop can be picked at any
  // height of the bar.
  return nearest_within(n, GraphPoint{x, 0}, 7.0f, [&](std::size_t i) {
    return GraphPoint{width * std::clamp(map.stops[i].position, 0.0f, 1.0f), 0};
  });
}

bool gradient_bar_step(GradientMapData& map, float width, const GraphInput& in, std::optional<std::size_t>& dragged) {
  if (!(width > 0) || !in.pointer) return false;
  const float t = std::clamp(in.pointer->x / std::max(width, 1.0f), 0.0f, 1.0f);
  bool changed = false;
  const bool pressed = in.drag_started || in.clicked;
  if (pressed) {
    if (auto hit = gradient_stop_near(map, width, in.pointer->x)) {
      map.selected_stop = static_cast<std::uint8_t>(*hit);
      dragged = hit;
    } else {
      // A press on an empty spot lets go of the old stop. Only a click adds one, so a drag that
      // starts there moves nothing.
      dragged.reset();
      const std::size_t n = std::min<std::size_t>(map.stop_count, kMaxGradientMapStops);
      if (in.clicked && n < kMaxGradientMapStops) {
        // The stored map's colour under the new marker, so the map itself does not change.
        GradientMapData stored = map;
        stored.reverse = false;
        const Rgb8 color = sample_gradient_map(stored, t);
        std::size_t at = n;
        // Finds the first stop to the right of the click: with stops at 0, 0.5 and 1, a click at
        // 0.3 inserts at index 1 and the later ones shift up.
        for (std::size_t i = 0; i < n; ++i)
          if (map.stops[i].position > t) {
            at = i;
            break;
          }
        for (std::size_t i = n; i > at; --i) map.stops[i] = map.stops[i - 1];
        map.stops[at] = GradientMapStop{t, color};
        map.stop_count = static_cast<std::uint8_t>(n + 1);
        map.selected_stop = static_cast<std::uint8_t>(at);
        changed = true;
      }
    }
  } else if (in.dragging && dragged && *dragged < std::min<std::size_t>(map.stop_count, kMaxGradientMapStops)) {
    const std::size_t i = *dragged, n = std::min<std::size_t>(map.stop_count, kMaxGradientMapStops);
    // Unlike the ends of a curve, the outer stops can move too, the first down to 0 and the last
    // up to 1. A middle stop pushed against a neighbour at 1 halts at 511/512.
    const float lo = i == 0 ? 0.0f : map.stops[i - 1].position + kNeighbourGap;
    const float hi = i + 1 == n ? 1.0f : map.stops[i + 1].position - kNeighbourGap;
    changed |= set_changed(map.stops[i].position, between(t, lo, hi));
  }
  if (in.drag_ended) dragged.reset();
  return changed;
}

}  // namespace quoril
