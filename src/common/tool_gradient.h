// The tool gradient: colour stops (position, colour, alpha, follow-the-main-colour flag), a
// shape and two switches. A sanitised gradient has 2 to 16 stops with finite positions in
// 0..1, sorted by position; stops of equal position keep their order.
#pragma once

#include "common/rgb8.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quoril {

enum class ToolGradientShape : std::uint8_t { Linear, Radial, Reflected, Conical, Diamond };

struct ToolGradientStop {
  float pos = 0.0f;
  Rgb8 color{};
  std::uint8_t alpha = 0;
  bool use_main = false;  // take the current main colour; `alpha` still applies
  bool operator==(const ToolGradientStop&) const = default;
};

struct ToolGradient {
  std::vector<ToolGradientStop> stops;
  ToolGradientShape shape = ToolGradientShape::Linear;
  bool reverse = false;
  bool dither = true;
  bool operator==(const ToolGradient&) const = default;
};

inline constexpr std::size_t kGradientStopsMax = 16;

// Non-finite positions become 0, the others are clamped to 0..1; two or more stops are
// sorted stably by position (-0 before 0) and cut to 16; fewer than two become the ramp from
// the opaque main colour at 0 to the transparent main colour at 1.
void sanitize_gradient_stops(std::vector<ToolGradientStop>& stops);

}  // namespace quoril
