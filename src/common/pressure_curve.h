// A pen pressure response: a gamma exponent or a short list of control points, mapping a
// pressure in 0..1 to a response in 0..1. Curves are sanitised once when read or edited and
// evaluated for every sample and dab, so evaluation allocates nothing and accepts any curve.
//
// A sanitised curve is a Gamma with a finite exponent in 0.25..4, or 2 to 8 points whose
// coordinates are finite and in 0..1, x rising by more than 0.000001 from point to point,
// y never falling, the first y 0 and the last y 1.
#pragma once

#include <optional>
#include <variant>
#include <vector>

namespace quoril {

struct CurvePoint {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const CurvePoint&) const = default;
};

struct PressureGamma {
  float exponent = 1.0f;
  bool operator==(const PressureGamma&) const = default;
};

struct PressurePoints {
  std::vector<CurvePoint> points;
  bool operator==(const PressurePoints&) const = default;
};

using PressureCurve = std::variant<PressureGamma, PressurePoints>;

inline constexpr float kPressureGammaMin = 0.25f;
inline constexpr float kPressureGammaMax = 4.0f;
inline constexpr std::size_t kPressurePointsMax = 8;

// The curve unchanged (a gamma clamped to 0.25..4) when it meets the invariants above, else
// none; the caller picks its fallback.
std::optional<PressureCurve> sanitize_pressure_curve(PressureCurve curve);

// True when the point list meets the invariants of a sanitised point curve.
bool is_valid_pressure_points(const std::vector<CurvePoint>& points);

// Response at the pressure clamped to 0..1. Gamma: pressure ^ clamp(exponent, 0.25, 4)
// (exactly the pressure at 1). Points: a monotone cubic Hermite curve through the first 8
// points, flat outside them; a non-finite point gives the pressure back unchanged.
float eval_pressure_curve(const PressureCurve& curve, float pressure);

}  // namespace quoril
