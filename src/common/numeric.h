// Number conversions that behave the same on every input: float-to-int conversions
// saturate and map NaN to 0 (a bare cast is undefined out of range), and min/max variants
// that keep the current value when the other one is NaN.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <numbers>

namespace quoril {

inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr float kTwoPi = 2.0f * kPi;

// Converts with truncation toward zero, clamping to I's range; NaN gives 0.
template <std::integral I, std::floating_point F>
constexpr I saturating_cast(F value) {
  if (value != value) return 0;
  // Compare in F against bounds that F can represent exactly: the lowest value is a power
  // of two (or 0), and the bound just past the highest value is one as well.
  constexpr F lo = static_cast<F>(std::numeric_limits<I>::lowest());
  constexpr F past_hi = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);
  if (value <= lo) return std::numeric_limits<I>::lowest();
  if (value >= past_hi) return std::numeric_limits<I>::max();
  return static_cast<I>(value);
}

// Rounds to nearest (halves away from zero), then saturates as saturating_cast does.
template <std::integral I, std::floating_point F>
I saturating_round(F value) {
  return saturating_cast<I>(std::round(value));
}

// max(current, other) that keeps `current` when `other` is NaN (and takes `other` when
// only `current` is NaN), like a float max that ignores NaN.
template <std::floating_point F>
constexpr F max_keep_nan(F current, F other) {
  if (other != other) return current;
  if (current != current) return other;
  return other > current ? other : current;
}

template <std::floating_point F>
constexpr F min_keep_nan(F current, F other) {
  if (other != other) return current;
  if (current != current) return other;
  return other < current ? other : current;
}

// Clamp that maps NaN to `lo` rather than passing it through.
template <std::floating_point F>
constexpr F clamp_nan_to_lo(F value, F lo, F hi) {
  if (value != value) return lo;
  return value < lo ? lo : (value > hi ? hi : value);
}

// A stored value is usable when it is a finite number inside [lo, hi]; zero of either sign
// passes a range starting at 0, NaN never does.
inline bool finite_in_range(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }
inline bool finite_unit(float v) { return finite_in_range(v, 0.0f, 1.0f); }

// Byte counts add up to the largest value instead of wrapping round to a small one.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace quoril
