// Small deterministic helpers shared by the brush engine: easing, the xorshift32 generator,
// bit patterns of floats and the integer lattice hashes behind every procedural noise. All
// hash arithmetic is wrapping u32; all float arithmetic is f32 in the order written, so the
// same inputs give the same bytes on every machine.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quoril {

// t^2 (3 - 2t) on t clamped to 0..1.
inline float smoothstep01(float t) {
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  return t * t * (3.0f - 2.0f * t);
}

inline float clamp01f(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline uint32_t float_bits(float v) { return std::bit_cast<uint32_t>(v); }

// One xorshift32 step on a state that is never 0, mapped to [-1, 1).
inline float xorshift_draw(uint32_t& state) {
  uint32_t x = state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state = x;
  return static_cast<float>(x) * 2.3283064365386963e-10f * 2.0f - 1.0f;
}

// truncate(clamp(v * 255 + 0.5, 0, 255)); NaN gives 0.
inline uint8_t unit_to_byte(float v) {
  const float s = v * 255.0f + 0.5f;
  if (!(s > 0.0f)) return 0;
  return s >= 255.0f ? 255 : static_cast<uint8_t>(s);
}

// truncate(clamp(v, 0, 255)) for a value already in byte units; NaN gives 0.
inline uint8_t clamp_to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// Floor to i32 saturating, NaN to 0.
inline int32_t floor_to_i32(float v) {
  const float f = std::floor(v);
  if (f != f) return 0;
  if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(f);
}

// The integer lattice hash of the procedural brush images, in 0..1.
inline float lattice_value(uint32_t seed, int32_t x, int32_t y) {
  uint32_t v = seed + static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
  uint32_t h = (v ^ (v >> 13)) * 1274126177u;
  return static_cast<float>((h >> 16) ^ (h & 0xFFFFu)) / 65535.0f;
}

// Row-prepared 2-D value noise along one row (the paper tooth). The cell of the last column
// is cached, so neighbouring pixels reuse its four corner hashes.
struct ValueNoiseRow {
  float cell = 1.0f;
  int32_t row_cell = 0;
  float fy = 0.0f;
  int32_t cached_cell = std::numeric_limits<int32_t>::min();
  float v00 = 0.0f, v10 = 0.0f, v01 = 0.0f, v11 = 0.0f;
};

// Prepares the generator for a row whose coordinate in cells is `row_in_cells`.
ValueNoiseRow prepare_value_noise_row(float cell, float row_in_cells);

// Noise at column x (pixels), in 0..1.
float value_noise_2d(ValueNoiseRow& gen, float x);

}  // namespace quoril
