// How the Colorize hints are drawn over the canvas: each hint (stored ones first, the one being
// drawn last, so it lies on top) as a dark halo under a body in its colour, a clear hint in
// light grey with every other segment dashed dark, a one-point hint as a dot. The hint being
// drawn is fainter. Pure: it turns the hints, already in window pixels, into shapes to paint.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quoril {

struct HintStrokeOverlay {
  std::vector<std::array<float, 2>> points;  // window pixels
  std::array<std::uint8_t, 3> colour{};
  bool has_colour = false;
  float width = 1;  // window pixels
  bool in_progress = false;
};

struct HintDraw {
  enum class Kind : std::uint8_t { Dot, Segment } kind = Kind::Segment;
  std::array<float, 2> a{}, b{};  // a dot uses `a`
  float width = 1;                // a segment's width, or a dot's radius, in points
  std::array<std::uint8_t, 4> rgba{};  // straight alpha
};

// `points_per_pixel` turns window pixels into points (1 / the pixels-per-point factor).
std::vector<HintDraw> hint_overlay_draws(std::span<const HintStrokeOverlay> items, float points_per_pixel);

}  // namespace quoril
