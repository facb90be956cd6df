/*
 * Samples smooth 2-D value noise one row at a time. Preparing a row fixes its lattice row and
 * vertical blend weight, and each sample then blends four hashed corners horizontally and
 * vertically. Preparation must come first, and sampling rewrites the corner cache inside the row
 * state, so concurrent samplers need separate states.
 */
#include "brush/brush_math.h"

namespace quoril {
namespace {

float value_noise_corner(int32_t i, int32_t j) {
  uint32_t h = static_cast<uint32_t>(j) * 668265263u + static_cast<uint32_t>(i) * 374761393u;
  h ^= h >> 13;
  h *= 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFFu) / 65535.0f;
}

}  // namespace

ValueNoiseRow prepare_value_noise_row(float cell, float row_in_cells) {
  ValueNoiseRow gen;
  gen.cell = cell;
  gen.row_cell = floor_to_i32(row_in_cells);
  gen.fy = smoothstep01(row_in_cells - static_cast<float>(gen.row_cell));
  return gen;
}

float value_noise_2d(ValueNoiseRow& gen, float x) {
  const float xc = x / gen.cell;
  const int32_t i = floor_to_i32(xc);
  if (i != gen.cached_cell) {
    gen.cached_cell = i;
    const int32_t j = gen.row_cell;
    gen.v00 = value_noise_corner(i, j);
    // The + 1 runs in unsigned arithmetic because floor_to_i32 can saturate at the largest
    // int32_t, where a signed increment would overflow.
    gen.v10 = value_noise_corner(static_cast<int32_t>(static_cast<uint32_t>(i) + 1u), j);
    gen.v01 = value_noise_corner(i, static_cast<int32_t>(static_cast<uint32_t>(j) + 1u));
    gen.v11 = value_noise_corner(static_cast<int32_t>(static_cast<uint32_t>(i) + 1u),
                                 static_cast<int32_t>(static_cast<uint32_t>(j) + 1u));
  }
  const float fx = smoothstep01(xc - static_cast<float>(i));
  const float top = gen.v00 + (gen.v10 - gen.v00) * fx;
  const float bottom = gen.v01 + (gen.v11 - gen.v01) * fx;
  return top + (bottom - top) * gen.fy;
}

}  // namespace quoril
