/*
 * Prepares dash patterns and measures the outlines they run along. The raw lengths are sanitised
 * first, since the fitting step takes its list as it comes and only checks the sum. The measured
 * outline length can then serve as the length to fill.
 */
#include "vector/geometry/stroke_dashes.h"

#include <algorithm>
#include <cmath>

namespace quoril {

std::vector<double> stroke_dash_lengths(const std::vector<float>& dash) {
  std::vector<double> out;
  out.reserve(dash.size() * 2);
  double sum = 0;
  for (float d : dash) {
    out.push_back(std::isfinite(d) && d > 0 ? double(d) : 0.0);
    sum += out.back();
  }
  if (!(sum > 0) || !std::isfinite(sum)) return {};
  if (out.size() % 2 == 1) out.insert(out.end(), out.begin(), out.end());
  return out;
}

std::optional<std::vector<double>> fit_dash_cycles(const std::vector<double>& dash, double length) {
  double sum = 0;
  for (double d : dash) sum += d;
  if (dash.empty() || !std::isfinite(length) || !(sum > 0) || !std::isfinite(sum) || sum > length) return std::nullopt;
  // For a pattern of 10 and 5 on a length of 100, 100 / 15 rounds to 7 cycles, so the factor is
  // 100 / 105 and the dashes become about 9.52 and 4.76.
  const double f = length / (std::max(std::round(length / sum), 1.0) * sum);
  if (!(f > 0) || !std::isfinite(f)) return std::nullopt;
  std::vector<double> out;
  // Each length is rounded to 32 bits, so the cycles can miss the full length by a rounding error.
  for (double d : dash) out.push_back(double(float(d * f)));
  return out;
}

double dash_outline_length(const SubPath& subpath, const VectorTransform& t) {
  const auto& a = subpath.anchors;
  if (a.size() < 2) return 0;
  double length = 0;
  // A closed sub-path has one more segment, from the last anchor back to the first.
  const std::size_t segments = subpath.closed ? a.size() : a.size() - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const Anchor& p = a[i];
    const Anchor& q = a[(i + 1) % a.size()];
    const VectorPoint c[4] = {apply_transform(t, p.pos), apply_transform(t, p.out_handle), apply_transform(t, q.in_handle),
                              apply_transform(t, q.pos)};
    constexpr int kSteps = 32;
    double px = c[0][0], py = c[0][1];
    for (int s = 1; s <= kSteps; ++s) {
      const double u = double(s) / kSteps, v = 1 - u;
      const double x = v * v * v * c[0][0] + 3 * v * v * u * c[1][0] + 3 * v * u * u * c[2][0] + u * u * u * c[3][0];
      const double y = v * v * v * c[0][1] + 3 * v * v * u * c[1][1] + 3 * v * u * u * c[2][1] + u * u * u * c[3][1];
      length += std::hypot(x - px, y - py);
      px = x, py = y;
    }
  }
  return length;
}

}  // namespace quoril
