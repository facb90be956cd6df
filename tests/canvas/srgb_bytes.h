// The sRGB transfer of stored bytes as the compositor's shaders and its CPU reference apply
// it, for tests that work out on the CPU what a GPU pass should leave.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quoril::testing {

inline float decode_srgb_byte(std::uint8_t v) {
  const double c = v / 255.0;
  return float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

inline std::uint8_t encode_srgb_byte(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  const double e = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return std::uint8_t(e * 255.0 + 0.5);
}

}  // namespace quoril::testing
