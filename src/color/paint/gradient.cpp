/*
 * Turns lists of gradient stops into colours. A single sampler finds the two stops around a
 * position and blends them, and the ramp builder calls it 256 times so that fills can look colours
 * up instead of searching stops per pixel. Stops marked to follow the main colour are resolved
 * during sampling, so a finished ramp holds fixed colours and must be rebuilt when the main colour
 * changes. The presets and the Gradient Map stops are built here as plain data.
 */
#include "color/paint/gradient.h"
#include "color/paint/gradient_map.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

Rgb8 effective_rgb(const ToolGradientStop& s, Rgb8 main) { return s.use_main ? main : s.color; }

Rgba8Bytes stop_color(const ToolGradientStop& s, Rgb8 main) {
  const Rgb8 c = effective_rgb(s, main);
  return {c[0], c[1], c[2], s.alpha};
}

// Works in float so a falling channel does not wrap, and clamps before the narrowing cast. From 0
// to 255 at t = 0.5 the value 127.5 becomes 128.
std::uint8_t lerp_byte(std::uint8_t a, std::uint8_t b, float t) {
  const float v = std::round(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

ToolGradientStop stop(float pos, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha = 255) {
  return ToolGradientStop{pos, {r, g, b}, alpha, false};
}

}  // namespace

Rgba8Bytes sample_gradient(std::span<const ToolGradientStop> stops, Rgb8 main, float x) {
  if (stops.empty()) return {main[0], main[1], main[2], 255};
  if (x <= stops.front().pos) return stop_color(stops.front(), main);
  if (x >= stops.back().pos) return stop_color(stops.back(), main);
  // Takes the first stop at or after x. With stops at 0, 0.5, 0.5 and 1, x = 0.5 gives the first
  // of the pair and anything just above blends from the second, which makes a hard edge.
  for (std::size_t i = 1; i < stops.size(); ++i) {
    const ToolGradientStop& b = stops[i];
    if (!(x <= b.pos)) continue;
    const ToolGradientStop& a = stops[i - 1];
    // For stops at 0.2 and 0.6, x = 0.3 gives t = 0.25. The floor of 2^-23 keeps the divisor above
    // zero.
    const float t = std::clamp((x - a.pos) / std::max(b.pos - a.pos, 0x1p-23f), 0.0f, 1.0f);
    const Rgba8Bytes ca = stop_color(a, main), cb = stop_color(b, main);
    return {lerp_byte(ca[0], cb[0], t), lerp_byte(ca[1], cb[1], t), lerp_byte(ca[2], cb[2], t),
            lerp_byte(ca[3], cb[3], t)};
  }
  return stop_color(stops.back(), main);  // x is NaN
}

GradientRamp build_gradient_ramp(std::span<const ToolGradientStop> stops, Rgb8 main, bool reverse) {
  GradientRamp ramp;
  for (int i = 0; i < 256; ++i) {
    // Dividing by 255, not 256, puts the first and last entries exactly on 0 and 1, so both end
    // stops appear unblended.
    const float x = static_cast<float>(i) / 255.0f;
    ramp[i] = sample_gradient(stops, main, reverse ? 1.0f - x : x);
  }
  return ramp;
}

std::vector<GradientPreset> builtin_gradient_presets() {
  auto preset = [](std::string name, std::vector<ToolGradientStop> stops, bool sanitize) {
    if (sanitize) sanitize_gradient_stops(stops);
    return GradientPreset{std::move(name), ToolGradient{std::move(stops), ToolGradientShape::Linear, false, true}};
  };
  std::vector<GradientPreset> out;
  // Both stops follow the main colour, so only alpha changes along the gradient and the white
  // stored in them is not sampled.
  out.push_back(preset("Color to clear",
                       {ToolGradientStop{0.0f, {255, 255, 255}, 255, true},
                        ToolGradientStop{1.0f, {255, 255, 255}, 0, true}},
                       false));
  out.push_back(preset("Black to white", {stop(0, 0, 0, 0), stop(1, 255, 255, 255)}, true));
  out.push_back(preset("Sunset",
                       {stop(0, 43, 24, 84), stop(0.45f, 217, 78, 84), stop(0.78f, 255, 150, 64),
                        stop(1, 255, 220, 128)},
                       true));
  out.push_back(preset("Sky", {stop(0, 22, 60, 130), stop(0.6f, 86, 150, 219), stop(1, 196, 230, 247)}, true));
  out.push_back(preset("Neon", {stop(0, 255, 0, 180), stop(0.5f, 120, 40, 255), stop(1, 0, 220, 255)}, true));
  out.push_back(preset("Rainbow",
                       {stop(0, 255, 40, 40), stop(0.2f, 255, 200, 0), stop(0.4f, 40, 200, 90),
                        stop(0.6f, 0, 180, 255), stop(0.8f, 110, 70, 255), stop(1, 255, 60, 200)},
                       true));
  out.push_back(preset("Gold",
                       {stop(0, 120, 70, 15), stop(0.35f, 255, 215, 120), stop(0.55f, 255, 246, 200),
                        stop(0.75f, 230, 170, 60), stop(1, 140, 90, 25)},
                       true));
  // Colours are unmultiplied, so the transparent end is given black as well; the RGB then stays
  // black all along and only alpha rises.
  out.push_back(preset("Fade to black", {stop(0, 0, 0, 0, 0), stop(1, 0, 0, 0, 255)}, true));
  return out;
}

GradientMapData gradient_map_stops_from(std::span<const GradientMapStop> stops) {
  GradientMapData out{};
  // These defaults fill whatever the input leaves out: an empty list yields black to white, and a
  // single stop replaces the black one and keeps white at 1.
  out.stops[0] = GradientMapStop{0.0f, {0, 0, 0}};
  out.stops[1] = GradientMapStop{1.0f, {255, 255, 255}};
  const std::size_t n = std::min<std::size_t>(stops.size(), out.stops.size());
  for (std::size_t i = 0; i < n; ++i) {
    const float p = stops[i].position;
    // NaN is tested apart because std::clamp would pass it through. Stops keep their input order;
    // nothing is sorted here.
    out.stops[i] = GradientMapStop{std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 1.0f), stops[i].color};
  }
  out.stop_count = static_cast<std::uint8_t>(std::clamp<std::size_t>(stops.size(), 2, 8));
  out.reverse = false;
  out.selected_stop = 0;
  return out;
}

bool stops_overlap(std::span<const ToolGradientStop> stops) {
  // The negated less-than also catches equal positions and NaN, for which a plain >= would miss
  // the NaN case.
  for (std::size_t i = 1; i < stops.size(); ++i)
    if (!(stops[i - 1].pos < stops[i].pos)) return true;
  return false;
}

}  // namespace quoril
