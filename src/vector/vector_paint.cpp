#include "vector/vector_paint.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

template <std::size_t N>
bool floats_eq(const std::array<float, N>& a, const std::array<float, N>& b) {
  for (std::size_t i = 0; i < N; ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

bool stop_eq(const ToolGradientStop& a, const ToolGradientStop& b) {
  return a.pos == b.pos && a.alpha == b.alpha && a.use_main == b.use_main && a.color == b.color;
}

bool solid_eq(const SolidPaint& a, const SolidPaint& b) {
  return a.tint == b.tint && a.rgba == b.rgba && a.swatch == b.swatch;
}

bool pattern_eq(const PatternPaint& a, const PatternPaint& b) {
  return a.opacity == b.opacity && a.symbol == b.symbol && floats_eq(a.origin, b.origin) && floats_eq(a.size, b.size) &&
         floats_eq(a.xform, b.xform);
}

}  // namespace

float clamped_focal_radius(float radius) { return std::isfinite(radius) ? std::clamp(radius, 0.0f, 0.999f) : 0.0f; }

std::array<float, 2> drawn_focal(const GradientPaint& gradient) {
  // Far enough that the cone reads as drawn from afar, near enough for a float's precision.
  constexpr float kConeFocalMax = 1e6f;
  std::array<float, 2> f{};
  for (int i = 0; i < 2; ++i) f[i] = std::isfinite(gradient.focal[i]) ? gradient.focal[i] : 0.0f;
  if (gradient.cone) {
    for (float& v : f) v = std::clamp(v, -kConeFocalMax, kConeFocalMax);
    return f;
  }
  for (float& v : f) v = std::clamp(v, -0.999f, 0.999f);
  const float d = std::hypot(f[0], f[1]);
  if (d >= 0.999f) f = {f[0] * 0.999f / d, f[1] * 0.999f / d};
  return f;
}

VectorPaint clone_paint(const VectorPaint& paint) { return paint; }

bool gradient_paint_eq(const GradientPaint& a, const GradientPaint& b) {
  if (a.ramp.shape != b.ramp.shape || a.ramp.reverse != b.ramp.reverse || a.ramp.dither != b.ramp.dither ||
      a.kind != b.kind || a.spread != b.spread || a.ramp.stops.size() != b.ramp.stops.size())
    return false;
  for (std::size_t i = 0; i < a.ramp.stops.size(); ++i)
    if (!stop_eq(a.ramp.stops[i], b.ramp.stops[i])) return false;
  return floats_eq(a.xform, b.xform) && floats_eq(a.focal, b.focal) && a.focal_radius == b.focal_radius &&
         a.cone == b.cone && a.link == b.link;
}

bool paint_eq(const VectorPaint& a, const VectorPaint& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&b](const auto& pa) {
        using P = std::decay_t<decltype(pa)>;
        const P& pb = std::get<P>(b);
        if constexpr (std::is_same_v<P, NoPaint>) return true;
        else if constexpr (std::is_same_v<P, SolidPaint>) return solid_eq(pa, pb);
        else if constexpr (std::is_same_v<P, GradientPaint>) return gradient_paint_eq(pa, pb);
        else return pattern_eq(pa, pb);
      },
      a);
}

bool appearance_item_eq(const AppearanceItem& a, const AppearanceItem& b) {
  auto floats = [](const std::vector<float>& x, const std::vector<float>& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!(x[i] == y[i])) return false;
    return true;
  };
  auto profile = [](const auto& x, const auto& y) {
    if (x.has_value() != y.has_value()) return false;
    if (!x) return true;
    if (x->size() != y->size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i)
      if (!floats_eq((*x)[i], (*y)[i])) return false;
    return true;
  };
  return a.kind == b.kind && paint_eq(a.paint, b.paint) && a.visible == b.visible && a.fill_rule == b.fill_rule &&
         a.width == b.width && a.cap == b.cap && a.join == b.join && a.miter_limit == b.miter_limit &&
         a.align == b.align && floats(a.dash, b.dash) && a.dash_offset == b.dash_offset &&
         profile(a.width_profile, b.width_profile) && a.start_marker == b.start_marker && a.end_marker == b.end_marker;
}

}  // namespace quoril
