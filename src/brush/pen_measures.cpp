/*
 * Turns pen samples and drawn points into small numeric answers: a curve suggested from sample
 * percentiles, summed distances to an outline, the index of the smallest error, and a direction
 * rounded to a step. Apart from the text table, the functions keep nothing between calls. That
 * table is shared by the whole process, and both functions that touch it hold its mutex
 * throughout.
 */
#include "brush/pen_measures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

namespace quoril {
namespace {

constexpr std::size_t kFitMaxSamples = 4000;
constexpr std::size_t kFitMinSamples = 50;

// Interpolates between the two nearest ranks. The input must be sorted and non-empty, as size() -
// 1 would wrap on zero. With 50 samples and f = 0.5, p is 24.5, halfway between v[24] and v[25].
float percentile(const std::vector<float>& v, float f) {
  const float p = static_cast<float>(v.size() - 1) * f;
  const auto lo = static_cast<std::size_t>(std::floor(p));
  const auto hi = static_cast<std::size_t>(std::ceil(p));
  return v[lo] + (v[hi] - v[lo]) * (p - static_cast<float>(lo));
}

float edge_distance(Vec2 p, Vec2 a, Vec2 b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float dd = dx * dx + dy * dy;
  float t = 0.0f;
  if (dd > 0.0f) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / dd, 0.0f, 1.0f);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Maps f32 bits to a signed key that orders like the IEEE total order.
int32_t total_order_key(float v) {
  // Negative floats grow in magnitude as their bits grow, so flipping the low 31 bits reverses
  // them. -0.0 becomes -1, just below +0.0 at 0.
  const auto bits = std::bit_cast<int32_t>(v);
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

struct InternedTable {
  std::mutex mutex;
  std::vector<std::string> entries;  // entry i under id i + 1; never removed
};
InternedTable& interned_table() {
  static InternedTable table;
  return table;
}

}  // namespace

std::optional<PressureFit> fit_pressure_curve(std::span<const float> values,
                                              std::vector<float>& scratch) {
  scratch.clear();
  for (float v : values) {
    // The negated test also drops NaN, which would break the ordering std::sort relies on.
    if (!(v > 0.0f) || !std::isfinite(v)) continue;
    scratch.push_back(std::fmin(v, 1.0f));
    if (scratch.size() == kFitMaxSamples) break;
  }
  if (scratch.size() < kFitMinSamples) return std::nullopt;
  std::sort(scratch.begin(), scratch.end());
  PressureFit fit;
  fit.samples = scratch.size();
  fit.low = percentile(scratch, 0.02f);
  fit.median = percentile(scratch, 0.5f);
  fit.high = percentile(scratch, 0.95f);
  constexpr float kSpread = 1.0f / 1024.0f;
  // The three points need clearly separate x values. A pen that reports one constant pressure has
  // no spread and gets the linear gamma.
  if (fit.median - fit.low > kSpread && fit.high - fit.median > kSpread) {
    fit.curve = PressurePoints{{{fit.low, 0.0f}, {fit.median, 0.5f}, {fit.high, 1.0f}}};
  } else {
    fit.curve = PressureGamma{1.0f};
  }
  return fit;
}

std::optional<std::string> interned_text(uint16_t id) {
  if (id == 0) return std::nullopt;
  InternedTable& table = interned_table();
  std::lock_guard lock(table.mutex);
  if (id - 1u >= table.entries.size()) return std::nullopt;
  // Returns a copy, since a later insert may reallocate the vector once the lock is released.
  return table.entries[id - 1u];
}

uint16_t intern_text(std::string_view text) {
  if (text.empty()) return 0;
  InternedTable& table = interned_table();
  std::lock_guard lock(table.mutex);
  const auto found = std::find(table.entries.begin(), table.entries.end(), text);
  if (found != table.entries.end()) return static_cast<uint16_t>(found - table.entries.begin() + 1);
  // Checked after the search, so known texts keep their ids when the table is full. The last id,
  // 65535, still fits 16 bits.
  if (table.entries.size() >= kInternedTextMax) return 0;
  table.entries.emplace_back(text);
  return static_cast<uint16_t>(table.entries.size());
}

float ellipse_fit_error(std::span<const Vec2> points, const EllipseShape& e) {
  float sum = 0.0f;
  for (Vec2 p : points) {
    const float u = (p.x - e.cx) / e.rx, v = (p.y - e.cy) / e.ry;
    sum += std::fabs(std::sqrt(u * u + v * v) - 1.0f);
  }
  return sum;
}

float rectangle_fit_error(std::span<const Vec2> points, const RectangleShape& r) {
  const Vec2 c00{r.x0, r.y0}, c10{r.x1, r.y0}, c11{r.x1, r.y1}, c01{r.x0, r.y1};
  float sum = 0.0f;
  for (Vec2 p : points) {
    // std::fmin ignores a NaN operand, so a NaN distance counts as the largest float.
    float best = std::fmin(edge_distance(p, c00, c10), std::numeric_limits<float>::max());
    best = std::fmin(best, edge_distance(p, c10, c11));
    best = std::fmin(best, edge_distance(p, c11, c01));
    best = std::fmin(best, edge_distance(p, c01, c00));
    sum += best;
  }
  return sum;
}

std::optional<std::size_t> best_shape_fit(std::span<const float> errors) {
  if (errors.empty()) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t i = 1; i < errors.size(); ++i) {
    if (total_order_key(errors[i]) < total_order_key(errors[best])) best = i;
  }
  return best;
}

Vec2 snap_to_angle_step(Vec2 anchor, Vec2 point) {
  const float dx = point.x - anchor.x, dy = point.y - anchor.y;
  const float dist = std::hypot(dx, dy);
  if (dist < 0.001f) return point;
  constexpr float kStep = std::numbers::pi_v<float> / 12.0f;
  // An offset of (10, 3) lies at 16.7 degrees and turns to 15, keeping its length of 10.44.
  const float a = std::round(std::atan2(dy, dx) / kStep) * kStep;
  return {anchor.x + dist * std::cos(a), anchor.y + dist * std::sin(a)};
}

}  // namespace quoril
